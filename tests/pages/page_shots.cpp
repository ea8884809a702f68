// Pictures of the System, Network and Reboot pages in the main window, filled from a print
// server, of the remote printing parameters dialog and the printer installation wizard, of the
// error box a bad entry brings up, and of the Update page halfway through a 16 MiB upload and
// after an online update:
// page_shots --port N --language ENG|CHS [--switch-to ENG|CHS] [--update-port N] --out DIR.
// With --switch-to the pages are filled in the first language and shot after switching to the
// second; with --update-port the online update runs against that update server. Used by
// scripts/screenshots-pages.sh.
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "main_window/main_window.h"
#include "paths.h"
#include "prt_wizard/prt_wizard.h"
#include "remote_par/remote_par.h"
#include "shot_application.h"

int main(int argc, char** argv) {
    lumo::test::ShotApplication shots(argc, argv);
    QApplication& app = shots.app();

    QCommandLineParser p;
    const QCommandLineOption port("port", "Command port of the print server.", "N");
    const QCommandLineOption language("language", "ENG or CHS.", "CODE", "ENG");
    const QCommandLineOption out("out", "Folder for the pictures.", "DIR", ".");
    const QCommandLineOption switchTo("switch-to", "Switch to this language before shooting.",
                                      "CODE");
    const QCommandLineOption updatePort("update-port", "Port of the update server.", "N");
    p.addOptions({port, language, out, switchTo, updatePort});
    p.addHelpOption();
    p.process(app);

    QTemporaryDir dir;
    const QString config = dir.filePath("config.ini");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(QStringLiteral("[system]\nlanguage=%1\nremote=1\n[network]\ncommand_port=%2\n"
                           "[update]\nhost=127.0.0.1\nport=%3\n")
                .arg(p.value(language), p.value(port), p.value(updatePort))
                .toUtf8());
    f.close();

    // The first connect goes to the same server, with no dialog to answer.
    Tmain window({config, lumo::dataDir(), quint16(0), QStringLiteral("127.0.0.1")});
    window.connectTo("127.0.0.1");
    if (!window.isReady()) {
        std::fprintf(stderr, "page_shots: no print server on port %s\n", qPrintable(p.value(port)));
        return 1;
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    QDir().mkpath(p.value(out));
    // Fill both pages (and scan) in the first language, then switch when asked.
    window.showPage(Tmain::kSystem);
    window.showPage(Tmain::kNetwork);
    window.findChild<QPushButton*>("btn5")->click();
    window.findChild<QComboBox*>("cbb_wlan_ap")->hidePopup();
    QString suffix = p.value(language);
    if (p.isSet(switchTo)) {
        window.switchLanguage(p.value(switchTo));
        suffix = QStringLiteral("%1-after-switch").arg(p.value(switchTo));
    }
    auto save = [&](QWidget& w, const QString& name) {
        const QString file =
            QDir(p.value(out)).filePath(QStringLiteral("%1-%2.png").arg(name, suffix));
        if (!w.grab().save(file)) return false;
        std::printf("%s\n", qPrintable(file));
        return true;
    };
    auto shoot = [&](int page, const QString& name) {
        window.showPage(page);
        QCoreApplication::processEvents();
        return save(window, name);
    };
    bool ok = shoot(Tmain::kNetwork, "network");
    ok = shoot(Tmain::kSystem, "system") && ok;
    ok = shoot(Tmain::kReboot, "reboot") && ok;

    // The remote printing parameters dialog, opened by the System page's button and filled
    // from the server.
    QTimer remote;
    remote.setInterval(50);
    bool remoteShot = false;
    QObject::connect(&remote, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Tremote_par*>(QApplication::activeModalWidget());
        if (!dialog) return;
        remote.stop();
        remoteShot =
            QTest::qWaitForWindowExposed(dialog) && save(*dialog, QStringLiteral("remote-par"));
        dialog->close();
    });
    remote.start();
    window.findChild<QPushButton*>("btn_remote")->click();
    ok = remoteShot && ok;

    // The printer installation wizard with the Home page's addresses.
    {
        Tprt_wizard wizard(window.language(), QStringLiteral("192.168.1.100 | 02:4C:50:53:00:01"),
                           QStringLiteral("192.168.1.101 | 02:4C:50:53:00:02"), &window);
        wizard.show();
        ok = QTest::qWaitForWindowExposed(&wizard) && save(wizard, QStringLiteral("wizard")) && ok;
    }

    // A receive time-out that is no number: the question, then the error box, both real boxes.
    window.findChild<QLineEdit*>("edt_recv_timeout")->setText(QStringLiteral("ten"));
    QTimer boxes;
    boxes.setInterval(100);
    const auto errorBox = QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box->button(QMessageBox::Cancel)) {
            box->button(QMessageBox::Ok)->click();  // the question: go on
            return;
        }
        ok = save(*box, QStringLiteral("error-box")) && ok;
        box->button(QMessageBox::Ok)->click();
        boxes.stop();
    });
    boxes.start();
    window.findChild<QPushButton*>("btn13")->click();
    QObject::disconnect(errorBox);

    // The Update page halfway through an upload, its questions and answers taken with OK.
    QTemporaryFile firmware;
    if (!firmware.open()) return 1;
    firmware.write(QByteArray(16 << 20, '\x5a'));
    firmware.flush();
    window.showPage(Tmain::kUpdate);
    window.findChild<QLineEdit*>("edt_filename")->setText(firmware.fileName());
    auto* bar = window.findChild<QProgressBar*>("pgb_progress");
    bool halfway = false;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (halfway || bar->maximum() <= 0 || v < bar->maximum() / 2) return;
        halfway = true;
        ok = save(window, QStringLiteral("update-progress")) && ok;
    });
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    boxes.start();
    window.findChild<QPushButton*>("btn9")->click();
    ok = halfway && ok;
    if (p.isSet(updatePort)) {
        window.findChild<QPushButton*>("btn_auto_update")->click();
        QCoreApplication::processEvents();
        ok = save(window, QStringLiteral("update-online")) && ok;
    }
    return ok ? 0 : 1;
}
