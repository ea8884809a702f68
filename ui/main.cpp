// lumo-config: the desktop tool.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "errors.h"
#include "main_window/main_window.h"
#include "pages/home_page/home_page.h"
#include "message_text.h"
#include "paths.h"
#include "sfunc.h"

namespace {

constexpr int kQuitWhenFilledLimitMs = 60000;

// A check of a set-up: the first filled Home page is reported on standard output and ends the
// program; any message box, or no filled page within the limit, ends it with status 1. No box
// is shown, so the check never waits for a person.
void failOnMessageBoxes() {
    SFunc::setMessageResponder([](const SFunc::MessageRecord& box) {
        std::fprintf(stderr, "lumo-config: %s\n", qPrintable(box.text));
        if (box.kind == SFunc::kPlain || box.kind == SFunc::kInfo) return 1;
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return 2;
    });
    QTimer::singleShot(kQuitWhenFilledLimitMs, qApp, [] {
        std::fprintf(stderr, "lumo-config: the Home page was not filled within %d s\n",
                     kQuitWhenFilledLimitMs / 1000);
        QCoreApplication::exit(1);
    });
}

void quitWhenFilled(Tmain& window, const QElapsedTimer& sinceStart) {
    QObject::connect(window.homePage(), &HomePage::filled, &window,
                     [&sinceStart](const QString& name) {
                         std::printf("Home page filled in %lld ms: %s\n",
                                     static_cast<long long>(sinceStart.elapsed()),
                                     qPrintable(name));
                         std::fflush(stdout);
                         QCoreApplication::exit(0);
                     });
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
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
    const QCommandLineOption quitWhenFilledOption(
        QStringLiteral("quit-when-filled"),
        QStringLiteral("With --connect: quit once the Home page shows the print server, printing "
                       "its name and the time since start; quit with status 1 on an error."));
    parser.addOption(configOption);
    parser.addOption(connectOption);
    parser.addOption(quitWhenFilledOption);
    parser.process(app);
    const bool quitWhenFilledSet = parser.isSet(quitWhenFilledOption);
    if (quitWhenFilledSet && !parser.isSet(connectOption)) {
        std::fputs("lumo-config: --quit-when-filled needs --connect ADDRESS\n", stderr);
        return 2;
    }

    QFont font = QApplication::font();
    font.setPixelSize(12);
    QApplication::setFont(font);

    if (quitWhenFilledSet) failOnMessageBoxes();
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
    if (quitWhenFilledSet) quitWhenFilled(*window, sinceStart);
    window->show();
    return app.exec();
}
