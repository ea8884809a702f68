// lumo-config: the desktop tool.
#include <QApplication>
#include <QCommandLineParser>
#include <memory>

#include "errors.h"
#include "main_window/main_window.h"
#include "message_text.h"
#include "paths.h"
#include "sfunc.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumo-config"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Configures a network print server."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("Read and write settings in FILE."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QStringLiteral("Connect to the print server at ADDRESS over the network at start-up, "
                       "without the connection dialogs."),
        QStringLiteral("ADDRESS"));
    parser.addOption(configOption);
    parser.addOption(connectOption);
    parser.process(app);

    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);

    std::unique_ptr<Tmain> window;
    try {
        window = std::make_unique<Tmain>(Tmain::Options{
            parser.isSet(configOption) ? parser.value(configOption) : lumo::configFilePath(),
            lumo::dataDir(), std::nullopt, parser.value(connectOption)});
    } catch (const lumo::SettingError& e) {
        // A config.ini that cannot be read is not replaced by defaults the user did not choose.
        SFunc::MSGDLG(SFunc::kError, QString(), errorText(e));
        return 2;
    }
    window->show();
    return app.exec();
}
