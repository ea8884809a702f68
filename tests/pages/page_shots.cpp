// Pictures of the System and Network pages in the main window, filled from a print server:
// page_shots --port N --language ENG|CHS --out DIR. Used by scripts/screenshots-pages.sh.
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "main_window/main_window.h"
#include "paths.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font = QApplication::font();
    font.setPixelSize(12);  // as lumo-config sets it
    QApplication::setFont(font);

    QCommandLineParser p;
    const QCommandLineOption port("port", "Command port of the print server.", "N");
    const QCommandLineOption language("language", "ENG or CHS.", "CODE", "ENG");
    const QCommandLineOption out("out", "Folder for the pictures.", "DIR", ".");
    p.addOptions({port, language, out});
    p.addHelpOption();
    p.process(app);

    QTemporaryDir dir;
    const QString config = dir.filePath("config.ini");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(QStringLiteral("[system]\nlanguage=%1\nremote=1\n[network]\ncommand_port=%2\n")
                .arg(p.value(language), p.value(port))
                .toUtf8());
    f.close();

    Tmain window({config, lumo::dataDir(), quint16(0), QString()});
    window.connectTo("127.0.0.1");
    if (!window.isReady()) {
        std::fprintf(stderr, "page_shots: no print server on port %s\n", qPrintable(p.value(port)));
        return 1;
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    QDir().mkpath(p.value(out));
    auto shoot = [&](int page, const QString& name) {
        window.showPage(page);
        QCoreApplication::processEvents();
        const QString file =
            QDir(p.value(out)).filePath(QStringLiteral("%1-%2.png").arg(name, p.value(language)));
        if (!window.grab().save(file)) return false;
        std::printf("%s\n", qPrintable(file));
        return true;
    };
    bool ok = shoot(Tmain::kSystem, "system");
    window.showPage(Tmain::kNetwork);
    window.findChild<QPushButton*>("btn5")->click();
    window.findChild<QComboBox*>("cbb_wlan_ap")->hidePopup();
    ok = shoot(Tmain::kNetwork, "network") && ok;
    return ok ? 0 : 1;
}
