// Pictures of the print servers dialog filled from simulators on 127.0.0.1 to .9 (names in
// Latin and Chinese script, one that never answers, one that refuses firmware), after firmware
// went to three of them, in English and Chinese: fleet_shots --out DIR writes
// DIR/fleet-ENG.png and DIR/fleet-CHS.png, and the Home page with its Print servers button,
// DIR/home-ENG.png and DIR/home-CHS.png. Not a test.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <vector>

#include "fleet_view/fleet_view.h"
#include "main_window/main_window.h"
#include "paths.h"
#include "shot_application.h"
#include "sim_process.h"

namespace {

// True when no work is running and no row is still queued or in progress. An empty table counts as
// settled once the dialog is not busy.
bool settled(Tfleet_view& d) {
    if (d.busy()) return false;
    for (int r = 0; r < d.model().rowCount(); ++r)
        if (d.model().kind(r) == FleetModel::Kind::Waiting ||
            d.model().kind(r) == FleetModel::Kind::Working)
            return false;
    return true;
}

// Polls every 20 ms for up to 30 s. qWait keeps the event loop running meanwhile, without which
// results queued for the dialog would not be delivered; false means the limit passed.
bool waitSettled(Tfleet_view& d) {
    QElapsedTimer clock;
    clock.start();
    while (!settled(d)) {
        if (clock.elapsed() > 30000) return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Declared first and so destroyed last: the QApplication it hands out has to outlive the
    // dialogs and windows below.
    lumo::test::ShotApplication shots(argc, argv);
    QApplication& app = shots.app();
    QCommandLineParser p;
    const QCommandLineOption out("out", "Folder for the pictures.", "DIR", ".");
    p.addOption(out);
    p.addHelpOption();
    p.process(app);

    const struct {
        const char* name;
        const char* software;
        QStringList faults;
    } servers[] = {
        {"Front desk", "2.3.1", {}},
        {"Kitchen 1", "2.3.1", {}},
        {"Kitchen 2", "2.2.9", {QStringLiteral("--refuse-updates")}},
        {"仓库打印机", "2.3.1", {}},
        {"Bar", "2.1.0", {}},
        {"Terrace", "2.3.1", {QStringLiteral("--silent")}},
        {"Office laser", "2.3.1", {}},
        {"收银台 2", "2.2.9", {}},
        {"Packing station with a long name", "2.3.1", {}},
    };
    // Declared before sims, so the simulators are destroyed before the folder that holds their
    // state files is removed.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<lumo::test::SimProcess>> sims;
    QStringList addresses;
    int port = 0;
    for (int i = 0; i < int(std::size(servers)); ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(i + 1);
        const QString state = dir.filePath(QStringLiteral("state-%1.json").arg(i));
        QFile f(state);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QJsonDocument(QJsonObject{{"name", QString::fromUtf8(servers[i].name)},
                                          {"software", QString::fromUtf8(servers[i].software)}})
                    .toJson());
        // Closing flushes the file, so the simulator started next finds the whole state.
        f.close();
        QStringList options{"--address", address, "--state", state};
        // The first simulator reports a port, and the others are told to use it on their own
        // address, because lumo::Config has one commandPort for all of them.
        if (i > 0) options << "--port" << QString::number(port);
        sims.push_back(std::make_unique<lumo::test::SimProcess>(options + servers[i].faults));
        if (!sims.back()->ok()) {
            std::fprintf(stderr, "fleet_shots: simulator %d did not start\n", i + 1);
            return 1;
        }
        port = sims.back()->port();
        addresses << address;
    }
    const QString firmware = dir.filePath("lps-2.4.0.bin");
    {
        // The inner block closes the file, which flushes it before the dialog reads it for the
        // update.
        QFile f(firmware);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray(200000, 'x'));
    }

    const QString large = dir.filePath("lps-2.4.0-full.bin");
    {
        QFile f(large);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        // 64 blocks of 1 MiB make 67,108,864 bytes, sized to keep the transfer running while its
        // progress is being watched.
        for (int i = 0; i < 64; ++i) f.write(QByteArray(1 << 20, char(i)));
    }

    lumo::Config config;
    config.commandPort = port;
    // Bounds the wait for the silent server, well inside the 30 s of waitSettled.
    config.readTimeoutMs = 1000;
    QDir().mkpath(p.value(out));
    bool ok = true;
    for (const QString& language : {QStringLiteral("ENG"), QStringLiteral("CHS")}) {
        Tfleet_view d(config, language, nullptr);
        d.show();
        if (!QTest::qWaitForWindowExposed(&d)) return 1;
        d.addAddresses(addresses.join(u' '));
        if (!waitSettled(d)) return 1;
        auto* table = d.findChild<QTableView*>("tbl_servers");
        for (int row : {1, 2, 4}) {
            table->selectionModel()->select(
                d.model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        d.updateSelected(firmware);
        if (!waitSettled(d)) return 1;
        QCoreApplication::processEvents();
        const QString file =
            QDir(p.value(out)).filePath(QStringLiteral("fleet-%1.png").arg(language));
        // Saving comes before && ok, so an earlier failure does not keep later pictures from being
        // written.
        ok = d.grab().save(file) && ok;
        std::printf("%s\n", qPrintable(file));

        // Halfway through a large file to three others.
        table->clearSelection();
        for (int row : {0, 3, 6}) {
            table->selectionModel()->select(
                d.model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        d.updateSelected(large);
        QElapsedTimer clock;
        clock.start();
        // True as soon as one of the three rows stands between 30 and 80. A row without progress
        // data reads as 0 and does not count.
        auto halfway = [&] {
            for (int row : {0, 3, 6}) {
                const int at = d.model()
                                   .index(row, FleetModel::kState)
                                   .data(FleetModel::kProgressRole)
                                   .toInt();
                if (at >= 30 && at <= 80) return true;
            }
            return false;
        };
        while (!halfway() && d.busy() && clock.elapsed() < 30000) QTest::qWait(1);
        const QString updating =
            QDir(p.value(out)).filePath(QStringLiteral("fleet-updating-%1.png").arg(language));
        // Here halfway() comes first: if the transfer ended or the time ran out before a value
        // from 30 to 80 was seen, no picture is taken and the run ends with exit code 1.
        ok = halfway() && d.grab().save(updating) && ok;
        std::printf("%s\n", qPrintable(updating));
        if (!waitSettled(d)) return 1;

        const QString ini = dir.filePath("config.ini");
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        // Rewritten on each pass, since WriteOnly truncates. The file carries the language and the
        // simulators' port, and is closed before Tmain is built so that its content is complete on
        // disk.
        f.write(QStringLiteral("[system]\nlanguage=%1\n[network]\ncommand_port=%2\n")
                    .arg(language)
                    .arg(port)
                    .toUtf8());
        f.close();
        Tmain window({ini, lumo::dataDir(), quint16(0), addresses.first()});
        window.connectTo(addresses.first());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return 1;
        QCoreApplication::processEvents();
        const QString home =
            QDir(p.value(out)).filePath(QStringLiteral("home-%1.png").arg(language));
        ok = window.grab().save(home) && ok;
        std::printf("%s\n", qPrintable(home));
    }
    // Set-up failures have returned 1 already; here 1 means that at least one picture was not
    // saved.
    return ok ? 0 : 1;
}
