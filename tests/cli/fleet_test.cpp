// lumo-cli over many print servers at once: real simulators on loopback addresses, judged by
// each device's line, the JSON report and the exit status.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "sim_process.h"

using lumo::test::SimProcess;

namespace {

// The wait covers a whole fleet run, uploads included, and not one device's reply, which has its
// own limit in the options `cli` passes.
constexpr int kExitWaitMs = 120000;
// Exit status of a run in which at least one device did not succeed. It is distinct from 0, when
// every device succeeded, and from 2, when the command line itself was refused.
constexpr int kFleetFailed = 6;

// Starts at -1, which is also what a crashed run yields, so a crash cannot match any status the
// tests expect.
struct Outcome {
    int status = -1;
    QByteArray out, err;
};

// Fixture holding the simulators of one test and a scratch folder. `addSim` starts a device and
// returns its ADDRESS:PORT target; `cli` runs the tool to its end; `statuses` and `lastUpdate`
// then show what the tool reported and what the device itself recorded. The target string ties
// these together, as it is the list entry, the first output column and the key into `states`.
class FleetTest : public testing::Test {
protected:
    // A simulator on its own loopback address, so every device of the list is a host of its own.
    QString addSim(QStringList options = {}) {
        const QString address = QStringLiteral("127.0.0.%1").arg(sims.size() + 2);
        const QString state = dir.filePath(QStringLiteral("state-%1.json").arg(sims.size()));
        sims.push_back(std::make_unique<SimProcess>(
            QStringList{"--address", address, "--state", state, "--upload-timeout-ms", "20000"} +
            options));
        EXPECT_TRUE(sims.back()->ok()) << sims.back()->errors().constData();
        // The port is known only once the simulator runs, so the target is built after the start
        // and not passed in.
        const QString target = QStringLiteral("%1:%2").arg(address).arg(sims.back()->port());
        states[target] = state;
        return target;
    }

    Outcome cli(const QStringList& args, const QByteArray& input = {},
                const QByteArray& ini = {}) {
        // The config file is rewritten on every call, empty unless `ini` is given, so neither the
        // user's own settings nor those of an earlier call in the same test reach this run.
        const QString config = writeFile("config.ini", ini);
        QProcess p;
        p.start(QStringLiteral(LUMO_CLI),
                QStringList{"--config", config, "--timeout-ms", "1500"} + args);
        p.write(input);
        // Closing the channel gives the tool an end of file. Without it, a run that reads its
        // device list from standard input would keep waiting for more.
        p.closeWriteChannel();
        if (!p.waitForFinished(kExitWaitMs)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // Device, then status, from every TARGET TAB STATUS TAB TEXT line.
    static std::map<QString, QString> statuses(const QByteArray& out) {
        // Text that does not split into three fields is skipped, including the empty piece after
        // the last newline. A tab inside the text only adds fields and does no harm. The map holds
        // one entry per device, with the status of its last line.
        std::map<QString, QString> s;
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() >= 3) s[QString::fromUtf8(f[0])] = QString::fromUtf8(f[1]);
        }
        return s;
    }

    // Reads what the device stored in its state file, independent of what the tool claims. The
    // result is empty if the file cannot be opened or has no such member, which is how the tests
    // see that no update was recorded. The target must come from `addSim`, as `at` throws for an
    // unknown one.
    QJsonObject lastUpdate(const QString& target) {
        QFile f(states.at(target));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("last_update")].toObject();
    }

    // Replaces any earlier content and returns the full path. The file is closed on return, so
    // another process can read it at once. Folders within `name` must exist already, since opening
    // a file does not create them.
    QString writeFile(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }

    // Declared first and so destroyed last: the simulators go before the folder that holds their
    // state files is removed.
    QTemporaryDir dir;
    // In order of creation: `front` is the test's first device, `back` the one just added.
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::map<QString, QString> states;
};

TEST_F(FleetTest, ABatchQueryNamesTheSilentDeviceAndFailsTheRun) {
    const QString a = addSim();
    const QString silent = addSim({"--silent"});
    const QString b = addSim({"--name", "Second"});
    const QString hosts = QStringList{a, silent, b}.join(u',');

    const Outcome lines = cli({"--hosts", hosts, "--jobs", "3", "get-system-info"});
    EXPECT_EQ(lines.status, kFleetFailed) << lines.err.constData();
    // The silent device sits between two that answer, so its timeout must not cost the device
    // after it its result.
    const auto s = statuses(lines.out);
    EXPECT_EQ(s.at(a), "ok");
    EXPECT_EQ(s.at(b), "ok");
    EXPECT_EQ(s.at(silent), "no-reply") << lines.out.constData();
    // The opening brace shows that the text column of a successful query is the device's JSON
    // answer. "Second" is the name given to `b` alone.
    EXPECT_TRUE(lines.out.contains(b.toUtf8() + "\tok\t{") && lines.out.contains("Second"));
    EXPECT_TRUE(lines.out.contains(silent.toUtf8() + "\tno-reply\tthe print server gave no reply"));
    EXPECT_TRUE(lines.err.contains("2 of 3 print servers succeeded; 1 no-reply"))
        << lines.err.constData();

    const Outcome json = cli({"--hosts", hosts, "--json", "get-system-info"});
    EXPECT_EQ(json.status, kFleetFailed);
    const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(doc["succeeded"].toInt(), 2);
    EXPECT_EQ(doc["failed"].toInt(), 1);
    std::map<QString, QJsonObject> byDevice;
    for (const QJsonValue& d : doc["devices"].toArray())
        byDevice[d["device"].toString()] = d.toObject();
    // Stops here if a device is missing, because the lookups below would otherwise insert empty
    // objects for absent keys.
    ASSERT_EQ(byDevice.size(), 3u) << json.out.constData();
    // Each device carries an exit value of its own: 1 for the silent one, while the run as a whole
    // ends with 6.
    EXPECT_EQ(byDevice[silent]["exit"].toInt(), 1);
    EXPECT_EQ(byDevice[a]["status"].toString(), "ok");
    EXPECT_TRUE(byDevice[b]["output"].toString().contains("Second"));

    // Every device answering: the run succeeds.
    EXPECT_EQ(cli({"--hosts", a + u',' + b, "get-system-info"}).status, 0);
}

TEST_F(FleetTest, ListsComeFromFilesAndStandardInputWithComments) {
    const QString a = addSim();
    const QString b = addSim();
    // Puts the awkward forms into one list: a full-line comment, a comment after an address, an
    // empty line and a repeat of the first device.
    const QString list = writeFile("hosts.txt", "# the shop floor\n" + a.toUtf8() +
                                                    "  # by the door\n\n" + b.toUtf8() + "\n" +
                                                    a.toUtf8() + "\n");
    // The same checks run twice: first with the path of the list file after the @ and nothing on
    // standard input, then with @- and the list piped in.
    for (const auto& [hosts, input] :
         {std::pair{QStringLiteral("@") + list, QByteArray()},
          std::pair{QStringLiteral("@-"), (a + u'\n' + b + u'\n').toUtf8()}}) {
        SCOPED_TRACE(hosts.toStdString());
        const Outcome o = cli({"--hosts", hosts, "get-network-info"}, input);
        EXPECT_EQ(o.status, 0) << o.err.constData();
        const auto s = statuses(o.out);
        EXPECT_EQ(s.size(), 2u) << "a device listed twice is asked once: " << o.out.constData();
        EXPECT_EQ(s.at(a), "ok");
        EXPECT_EQ(s.at(b), "ok");
    }
}

// The addresses discovery hears feed a fleet run through a pipe: each device announces from its
// own address, and all of them take commands on the same port, as a real fleet does.
TEST_F(FleetTest, DiscoveredAddressesFeedAFleetRun) {
    QUdpSocket probe;  // a free UDP port for this test's discovery
    // Port 0 lets the system choose a free port. The socket is closed again below so that the
    // discovery run can listen there.
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.localPort());
    probe.close();
    const QStringList announce{"--announce", "127.0.0.1:" + port, "--announce-every", "1"};
    // Started directly, not through `addSim`, since both simulators must share one command port.
    // The tab in the name matches the separator of the tool's output lines, yet the addresses
    // heard must still come out bare.
    SimProcess first(QStringList{"--address", "127.0.0.2", "--name", "Heard\tName"} + announce);
    ASSERT_TRUE(first.ok());
    const QString commandPort = QString::number(first.port());
    QProcess second;
    // Takes the port the first simulator was given, so the first must be up before this one
    // starts.
    second.start(QStringLiteral(LUMO_SIM), QStringList{"--address", "127.0.0.3", "--port",
                                                       commandPort} + announce);
    ASSERT_TRUE(second.waitForReadyRead(20000)) << "the same port on another address is free";

    const Outcome heard = cli({"--port", port, "discover", "--seconds", "2", "--addresses-only"});
    QList<QByteArray> addresses = heard.out.split('\n');
    std::sort(addresses.begin(), addresses.end());
    // Sorting removes the dependence on who announced first. The empty entry is the piece after
    // the final newline and sorts to the front. Each device announces every second over a
    // two-second listen, yet the exact comparison allows each address once.
    EXPECT_EQ(addresses, (QList<QByteArray>{"", "127.0.0.2", "127.0.0.3"})) << heard.err.constData();
    // The output is piped in unchanged. Its entries have no port, so `--port` supplies it; in the
    // discovery run above the same option named the port to listen on.
    const Outcome o = cli({"--port", commandPort, "--hosts", "@-", "get-system-info"}, heard.out);
    EXPECT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.out.contains("127.0.0.2\tok\t{")) << o.out.constData();
    EXPECT_TRUE(o.out.contains("127.0.0.3\tok\t{")) << o.out.constData();
    second.kill();
    second.waitForFinished();
}

TEST_F(FleetTest, UnusableFleetCommandLinesAreRefusedBeforeAnyDeviceIsReached) {
    const QString a = addSim({"--log-commands"});
    // Each row gives a label for the trace, the arguments, the standard input and a fragment the
    // error text must contain, so that a refusal for some other reason does not pass.
    const struct {
        const char* what;
        QStringList args;
        QByteArray input;
        const char* says;
    } cases[] = {
        {"a secret and the list both on standard input",
         {"--hosts", "@-", "set-wlan-config", "Net", "-", "1", "", "", "", ""},
         a.toUtf8() + "\n",
         "cannot be combined"},
        {"an empty list", {"--hosts", " , ", "get-system-info"}, {}, "names no device"},
        {"a bad port", {"--hosts", "127.0.0.2:99999", "get-system-info"}, {}, "ADDRESS:PORT"},
        {"a list file that is not there", {"--hosts", "@/nonexistent/list", "reboot"}, {}, "list"},
        {"hosts and host", {"--host", "127.0.0.2", "--hosts", a, "reboot"}, {}, "not both"},
        {"a command for one device", {"--hosts", a, "discover"}, {}, "one print server"},
        {"json without a fleet", {"--json", "--host", "127.0.0.2", "reboot"}, {}, "--hosts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = cli(c.args, c.input);
        // Status 2 marks a refused command line, as opposed to 6 for devices that failed.
        EXPECT_EQ(o.status, 2) << o.err.constData();
        EXPECT_TRUE(o.err.contains(c.says)) << o.err.constData();
    }
    sims.front()->process().closeWriteChannel();
    EXPECT_FALSE(sims.front()->process().readAllStandardOutput().contains("command "))
        << "nothing reached the device";
}

TEST_F(FleetTest, ASecretFromStandardInputIsReadOnceForEveryDevice) {
    const QString a = addSim();
    const QString b = addSim();
    // The lone "-" stands where the secret belongs. Standard input holds it once and then ends, so
    // a second read for the second device would find nothing; both state files containing it shows
    // that one read served both.
    const Outcome o = cli({"--hosts", a + u',' + b, "set-wlan-config", "Shop", "-", "1", "", "", "",
                           ""},
                          "s3cret-pw\n");
    EXPECT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
    for (const QString& t : {a, b}) {
        QFile f(states.at(t));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("s3cret-pw")) << t.toStdString();
    }
    // The result lines must not echo the secret.
    EXPECT_FALSE(o.out.contains("s3cret-pw"));
}

TEST_F(FleetTest, EightDevicesUpdatedFourAtATimeOneRefusing) {
    QByteArray firmware(300 * 1024, Qt::Uninitialized);
    // Fills the image with varying bytes, so lost or misplaced blocks change the hash: index 1
    // gives 7919 >> 3 = 989, stored as 0xDD, and index 2 gives 1979, stored as 0xBB. The product
    // reaches 2,432,708,881 at the last index, beyond a 32-bit int, hence the `qsizetype` index.
    for (qsizetype i = 0; i < firmware.size(); ++i) firmware[i] = char((i * 7919) >> 3);
    const QString file = writeFile("fw-2.4.0.bin", firmware);
    QStringList targets;
    QString refusing;
    // The sixth of eight devices refuses, so devices remain in the list after it and must still be
    // updated.
    for (int i = 0; i < 8; ++i) {
        targets << addSim(i == 5 ? QStringList{"--refuse-updates"} : QStringList{});
        if (i == 5) refusing = targets.back();
    }
    const Outcome o = cli({"--hosts", targets.join(u','), "--jobs", "4", "update", file});
    EXPECT_EQ(o.status, kFleetFailed) << o.err.constData();
    const auto s = statuses(o.out);
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex());
    for (const QString& t : targets) {
        SCOPED_TRACE(t.toStdString());
        if (t == refusing) {
            EXPECT_EQ(s.at(t), "refused");
            // The refusing device must have recorded no update at all, not a failed one.
            EXPECT_TRUE(lastUpdate(t).isEmpty());
            continue;
        }
        EXPECT_EQ(s.at(t), "ok") << o.out.constData();
        const QJsonObject u = lastUpdate(t);
        EXPECT_TRUE(u["ok"].toBool());
        EXPECT_EQ(u["sha256"].toString(), sha);
        EXPECT_EQ(u["filename"].toString(), "fw-2.4.0.bin");
    }
}

// The update server is asked once for the whole fleet: its list and each file are fetched once,
// then sent to every device.
TEST_F(FleetTest, AnOnlineUpdateIsFetchedOnceAndSentToEveryDevice) {
    // `writeFile` does not create folders, so this must come before the two files.
    ASSERT_TRUE(QDir(dir.path()).mkpath("fw"));
    writeFile("fw/boot.bin", QByteArray(20000, 'b'));
    writeFile("fw/app.bin", QByteArray(50000, 'a'));
    // The first simulator is both the update server and one of the devices to update. HTTP port 0
    // leaves the choice to the system.
    const QString server = addSim({"--update-server", "--http-port", "0", "--firmware",
                                   dir.filePath("fw")});
    // "update-server " is 14 characters long, so `mid(14)` leaves the port number. A missing line
    // turns into 0 and stops the test at the next check. This must run before further `addSim`
    // calls, while `back` is still the server.
    const int httpPort = sims.back()->waitForLine("update-server ").mid(14).toInt();
    ASSERT_GT(httpPort, 0);
    // A braced list is evaluated left to right, so the devices get their addresses in list order.
    const QStringList targets{server, addSim(), addSim()};
    const QByteArray ini = "[update]\nhost=" + server.section(u':', 0, 0).toUtf8() +
                           "\nport=" + QByteArray::number(httpPort) + '\n';

    const Outcome o = cli({"--hosts", targets.join(u','), "update-online", "--yes"}, {}, ini);
    EXPECT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
    for (const QString& t : targets) {
        EXPECT_TRUE(lastUpdate(t)["ok"].toBool()) << t.toStdString();
        EXPECT_TRUE(o.out.contains(t.toUtf8() + "\tok\t")) << o.out.constData();
    }
    // Every request was logged before it was answered, so the run's end has them all.
    QProcess& http = sims.front()->process();
    QByteArray log;
    const QDeadlineTimer deadline(20000);
    // Output arrives in pieces, so it is gathered until both file names have appeared or 20
    // seconds have passed. The counts below then judge the whole text.
    while (!log.contains("app.bin") || !log.contains("boot.bin")) {
        if (deadline.hasExpired()) break;
        http.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        log += http.readAllStandardOutput();
    }
    // Three devices were updated, so a fetch per device would show a count of 3 here.
    EXPECT_EQ(log.count("http POST /getupdateinfo.php"), 1) << log.constData();
    EXPECT_EQ(log.count("http GET /firmware/boot.bin"), 1) << log.constData();
    EXPECT_EQ(log.count("http GET /firmware/app.bin"), 1) << log.constData();

    // Firmware goes over the network link only: the MQTT fleet is refused before any fetch.
    const Outcome mqtt = cli({"--ids", "a,b", "update-online", "--yes"}, {}, ini);
    EXPECT_EQ(mqtt.status, 2);
    EXPECT_TRUE(mqtt.err.contains("network")) << mqtt.err.constData();
}

// One known-good configuration rolled out to many units: each keeps its name; a backup of the
// whole fleet is a file per device in one folder.
TEST_F(FleetTest, ABackupRestoredOntoAFleetAndTheFleetBackedUpIntoAFolder) {
    const QString model = addSim({"--name", "Model unit"});
    const QStringList units{addSim({"--name", "Unit A"}), addSim({"--name", "Unit B"})};
    // The model gets settings that can be recognised later on the units.
    ASSERT_EQ(cli({"--hosts", model, "set-heartbeat", "0"}).status, 0);
    ASSERT_EQ(cli({"--hosts", model, "set-usb-port", "9200", "9201", "9202", "9203"}).status, 0);
    // With `--host` and a separate port this is a backup of one device, and `--output` names a
    // file. In the fleet backup below the same option names a folder.
    const Outcome taken = cli({"--host", model.section(u':', 0, 0), "--port",
                               model.section(u':', 1), "backup", "--output",
                               dir.filePath("model.json")});
    ASSERT_EQ(taken.status, 0) << taken.err.constData();

    const Outcome restored =
        cli({"--hosts", units.join(u','), "restore", dir.filePath("model.json")});
    EXPECT_EQ(restored.status, 0) << restored.out.constData() << restored.err.constData();

    const QString folder = dir.filePath("fleet-backup");
    const Outcome saved = cli({"--hosts", units.join(u','), "backup", "--output", folder});
    EXPECT_EQ(saved.status, 0) << saved.out.constData() << saved.err.constData();
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    for (const QString& f : files) {
        QFile file(QDir(folder).filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject settings = doc["settings"].toObject();
        SCOPED_TRACE(f.toStdString());
        EXPECT_EQ(settings["heartbeat"].toInt(), 0);
        EXPECT_EQ(settings["usb_ports"].toArray().first().toInt(), 9200);
        // A restore that copied the name too would leave "Model unit", which does not start with
        // "Unit ".
        EXPECT_TRUE(doc["identity"].toObject()["name"].toString().startsWith("Unit "))
            << "the unit's own name is kept";
    }
}

TEST_F(FleetTest, AStagedRollOutStopsStartingDevicesAfterTheFailuresAllowed) {
    const QString refusing = addSim({"--refuse-updates"});
    const QString next = addSim();
    const QString last = addSim();
    const QString file = writeFile("fw.bin", QByteArray(4096, 'x'));
    // One job at a time makes the order certain: the refusing device is first and finishes before
    // the next could start, so a limit of 1 is already reached and both others stay untouched.
    const Outcome o = cli({"--hosts", QStringList{refusing, next, last}.join(u','), "--jobs", "1",
                           "--stop-after-failures", "1", "update", file});
    EXPECT_EQ(o.status, kFleetFailed);
    const auto s = statuses(o.out);
    EXPECT_EQ(s.at(refusing), "refused");
    EXPECT_EQ(s.at(next), "not-started") << o.out.constData();
    EXPECT_EQ(s.at(last), "not-started");
    EXPECT_TRUE(lastUpdate(next).isEmpty());
}

}  // namespace
