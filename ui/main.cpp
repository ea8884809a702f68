// lumo-config: the desktop tool.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "errors.h"
#include "main_window/main_window.h"
#include "message_text.h"
#include "pages/home_page/home_page.h"
#include "paths.h"
#include "sfunc.h"

namespace {

constexpr int kQuitWhenFilledLimitMs = 60000;

// A check of a set-up: the first filled Home page is reported on standard output and ends the
// program; any message box, a fill without a reply, or no filled page within the limit, ends it
// with status 1. No box
// is shown, so the check never waits for a person.
void failOnMessageBoxes() {
    SFunc::setMessageResponder([](const SFunc::MessageRecord& box) {
        std::fprintf(stderr, "lumo-config: %s\n", qPrintable(box.text));
        if (box.kind == SFunc::kPlain || box.kind == SFunc::kInfo) return 1;
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return 2;
    });
    QTimer::singleShot(kQuitWhenFilledLimitMs, qApp, [] {
        std::fprintf(stderr, "lumo-config: the Home page was not filled within %d s\n",
                     kQuitWhenFilledLimitMs / 1000);
        QCoreApplication::exit(1);
    });
}

void quitWhenFilled(Tmain& window, const QElapsedTimer& sinceStart) {
    QObject::connect(window.homePage(), &HomePage::unanswered, &window, [&window] {
        std::fprintf(stderr, "lumo-config: no reply from the print server at %s\n",
                     qPrintable(window.deviceAddress()));
        QCoreApplication::exit(1);
    });
    QObject::connect(
        window.homePage(), &HomePage::filled, &window, [&sinceStart](const QString& name) {
            std::printf("Home page filled in %lld ms: %s\n",
                        static_cast<long long>(sinceStart.elapsed()), qPrintable(name));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
}

// The program's options. --help and --version are answered before a window system is needed,
// so both work at a terminal without a display.
struct Options {
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Read and write settings in FILE."),
                              QStringLiteral("FILE")};
    QCommandLineOption connect{
        QStringLiteral("connect"),
        QStringLiteral("Connect to the print server at ADDRESS over the network at start-up, "
                       "without the connection dialogs."),
        QStringLiteral("ADDRESS")};
    QCommandLineOption quitWhenFilled{
        QStringLiteral("quit-when-filled"),
        QStringLiteral("With --connect: quit once the Home page shows the print server, printing "
                       "its name and the time since start; quit with status 1 on an error.")};

    void addTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(QStringLiteral("Configures a network print server."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({config, connect, quitWhenFilled});
    }
};

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("lumo-config"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
}

bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--") break;
        if (a == "-h" || a == "-?" || a == "--help" || a == "--help-all" || a == "-v" ||
            a == "--version")
            return true;
    }
    return false;
}

// Prints the help or the version (or a usage error) and exits, without a window system.
[[noreturn]] void answerWithoutWindows(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    nameApplication();
    QCommandLineParser parser;
    Options().addTo(parser);
    parser.process(app);
    std::exit(0);  // not reached: process() exits after help or version
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (asksForHelpOrVersion(argc, argv)) answerWithoutWindows(argc, argv);
    QApplication app(argc, argv);
    nameApplication();

    QCommandLineParser parser;
    const Options options;
    options.addTo(parser);
    parser.process(app);
    const bool quitWhenFilledSet = parser.isSet(options.quitWhenFilled);
    if (quitWhenFilledSet && !parser.isSet(options.connect)) {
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
            parser.isSet(options.config) ? parser.value(options.config) : lumo::configFilePath(),
            lumo::dataDir(), std::nullopt, parser.value(options.connect)});
    } catch (const lumo::SettingError& e) {
        // A config.ini that cannot be read is not replaced by defaults the user did not choose.
        SFunc::MSGDLG(SFunc::kError, QString(), errorText(e));
        return 2;
    }
    if (quitWhenFilledSet) quitWhenFilled(*window, sinceStart);
    window->show();
    return app.exec();
}
