// lumo-cli backup and restore between real simulators: what reaches the second unit, what stays
// its own, and what happens when the file or the unit says no.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "sim_process.h"

using lumo::test::SimProcess;

namespace {

// Unit A, the one backed up: every setting away from lumo-sim's defaults, keys of its own.
const QByteArray kStateA = R"({
 "name": "Front desk",
 "eth0": {"dhcp": 0, "ip": "10.1.0.10", "mask": "255.255.0.0", "gateway": "10.1.0.1",
          "dns": "10.1.0.2", "mac": "02:4C:50:53:00:0A"},
 "wlan": {"dhcp": 0, "ip": "10.2.0.10", "mask": "255.255.255.0", "gateway": "10.2.0.1",
          "dns": "10.2.0.2", "enable": false},
 "usb": [{"port": 9200}, {"port": 9201}, {"port": 9202}, {"port": 9203}],
 "printmode": 1, "reboot": 3, "recvtimeout": 45, "heartbeat": 0, "mDNS": 0,
 "mqtt": {"appid": "app-sys", "appkey": "k-sys-123", "dvsno": "A0000010",
          "server_url": "tcp://sys.example:1883"},
 "yinbao": {"appid": "app-yb", "appkey": "k-yb-456", "dvsno": "YB-A",
            "server_url": "https://yb.example/"}
})";

// Unit B, the one restored onto: its own name, MAC, addresses, device numbers and keys.
const QByteArray kStateB = R"({
 "name": "Kitchen",
 "eth0": {"dhcp": 0, "ip": "10.9.0.77", "mask": "255.255.255.0", "gateway": "10.9.0.1",
          "dns": "10.9.0.1", "mac": "02:4C:50:53:00:1A"},
 "mqtt": {"appid": "old", "appkey": "k-b-sys", "dvsno": "B0000020", "server_url": "tcp://old"},
 "yinbao": {"appid": "old-yb", "appkey": "k-b-yb", "dvsno": "YB-B", "server_url": "https://old/"}
})";

// The status is the exit code, or -1 for a run that ended by a crash, a value no test here
// expects.
struct CliRun {
    int status = -1;
    QByteArray out, err;
};

// Each unit is a simulator process with a state file of its own in dir, and lumo() runs the tool
// against one unit's port. The simulators are locals of the test bodies, so they are gone before
// the fixture removes the folder.
class BackupRestoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        // Some names are written more than once in a test: b.state is reset for each case, so
        // every case starts from the same unit B.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }

    // A simulator on its own copy of state, with extra switches.
    std::unique_ptr<SimProcess> unit(const QString& name, const QByteArray& state,
                                     const QStringList& switches = {}) {
        // The state has to be on disk before the process starts, since the path is handed over on
        // its command line.
        const QString path = file(name + QStringLiteral(".state"), state);
        auto sim = std::make_unique<SimProcess>(QStringList{"--state", path} + switches);
        EXPECT_TRUE(sim->ok()) << sim->errors().toStdString();
        return sim;
    }

    CliRun lumo(const SimProcess& sim, const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(LUMO_CLI),
                QStringList{"--config", dir.filePath("none.ini"), "--host", "127.0.0.1", "--port",
                            QString::number(sim.port())} +
                    args);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // The unit's backup without keys, as an object, with when and from where left out.
    QJsonObject backupOf(const SimProcess& sim) {
        const CliRun r = lumo(sim, {"backup"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // Time and origin differ between two backups even when all settings agree. Without them
        // the objects can be compared whole with ==.
        o.remove("taken_at");
        o.remove("taken_from");
        return o;
    }
};

// Returns a changed copy; the caller's object stays as it was. A nested QJsonObject is taken out
// as a copy too, so the changed section has to be put back, or the new value would be lost.
QJsonObject with(QJsonObject o, const QString& section, const QString& key, const QJsonValue& v) {
    QJsonObject inner = o[section].toObject();
    inner[key] = v;
    o[section] = inner;
    return o;
}

// The commands a simulator started with --log-commands received, up to the get_wlan_ap sent
// as a marker after them.
QStringList commandsUntilMarker(SimProcess& sim) {
    QStringList seen;
    for (;;) {
        const QByteArray line = sim.waitForLine("command ");
        // An empty line means that no further command line came, so the loop also ends when the
        // marker never arrives.
        if (line.isEmpty() || line == "command get_wlan_ap") return seen;
        // Drops the eight characters of "command ", so "command get_system_info" is kept as
        // "get_system_info".
        seen << QString::fromUtf8(line.mid(8));
    }
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    // Gives 0 when the file cannot be examined, so a missing file fails a comparison with 0600.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST_F(BackupRestoreTest, RestoreOntoAnotherUnitKeepsItsIdentityUnlessAsked) {
    const auto a = unit("a", kStateA);
    const QJsonObject backupA = backupOf(*a);
    const QString path = file("a.json", lumo(*a, {"backup"}).out);
    const QString password = file("wifi.txt", "secret wifi\n");

    // Each case computes the full backup expected of B, so a setting that was wrongly copied or
    // wrongly left alone shows up even if nobody thought to name it.
    struct Case {
        const char* what;
        QStringList options;
        // B after the restore, given A's backup and B's own before it.
        std::function<QJsonObject(const QJsonObject& a, const QJsonObject& b)> expected;
    } cases[] = {
        {"identity kept",
         {},
         [](const QJsonObject& a, const QJsonObject& b) {
             // Starts from A's backup and puts back what must remain B's. The name stays Kitchen,
             // for example, while the eth0 mask becomes A's 255.255.0.0.
             QJsonObject e = a;
             for (const char* key :
                  {"name", "eth0_mac", "eth0_ip", "wlan_ip", "sys_dvsno", "yb_dvsno"})
                 e = with(e, "identity", key, b["identity"][QLatin1String(key)]);
             // Wi-Fi addressing stays without a network to join.
             return with(e, "settings", "wlan", b["settings"]["wlan"]);
         }},
        {"identity copied",
         {"--with-identity", "--wifi-ssid", "Office", "--wifi-password-file", password},
         [](const QJsonObject& a, const QJsonObject&) { return a; }},
    };
    for (const Case& c : cases) {
        const auto b = unit("b", kStateB);
        const QJsonObject before = backupOf(*b);
        const CliRun r = lumo(*b, QStringList{"restore", path} + c.options);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.out.toStdString() << r.err.toStdString();
        // kStateB sets no print mode, so B starts at the default, shown as real-time; A's value 1
        // is shown as file.
        EXPECT_TRUE(r.out.contains("print mode: real-time -> file")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("did not take")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("secret wifi") || r.err.contains("secret wifi"));
        EXPECT_EQ(backupOf(*b), c.expected(backupA, before)) << c.what;
        // The keys B held were sent back with the values of A: the backup had none.
        const QJsonObject withKeys =
            QJsonDocument::fromJson(lumo(*b, {"backup", "--with-secrets"}).out).object();
        // A's backup was taken without --with-secrets and therefore holds no keys. B must still
        // have its own k-b-sys, not an empty key or A's k-sys-123.
        EXPECT_EQ(withKeys["settings"]["remote"]["sys"]["appkey"].toString(), "k-b-sys") << c.what;
    }
}

TEST_F(BackupRestoreTest, DryRunsAndRefusedFilesSendNoSetting) {
    const auto a = unit("a", kStateA);
    const QByteArray good = lumo(*a, {"backup"}).out;
    // The refused backups are derived from a good one, so each is wrong in one point only: the
    // format number, one port, or the missing second half of the text.
    QJsonObject later = QJsonDocument::fromJson(good).object();
    later["format"] = 2;
    QJsonObject badPort = QJsonDocument::fromJson(good).object();
    QJsonObject settings = badPort["settings"].toObject();
    // Only the fourth port is out of range. Its index, counted from 0, is the 3 in the expected
    // settings.usb_ports.3.
    settings["usb_ports"] = QJsonArray{9100, 9101, 9102, 70000};
    badPort["settings"] = settings;
    const QString twoLines = file("two-lines.txt", "first\nsecond\n");

    struct Case {
        const char* what;
        QByteArray file;
        QStringList options;
        int status;
        const char* says;  // on standard output (0) or error (2)
    } cases[] = {
        {"dry run", good, {"--dry-run"}, 0, "Kitchen\" -> \"Front desk"},
        {"other version", QJsonDocument(later).toJson(), {}, 2, "format version 2"},
        {"port out of range", QJsonDocument(badPort).toJson(), {}, 2, "settings.usb_ports.3"},
        {"not JSON", good.left(good.size() / 2), {}, 2, "no valid JSON"},
        {"password file of two lines",
         good,
         {"--wifi-ssid", "Office", "--wifi-password-file", twoLines},
         2,
         "on one line"},
        {"password file that is a folder",
         good,
         {"--wifi-ssid", "Office", "--wifi-password-file", dir.path()},
         2,
         "not a regular file"},
    };
    for (const Case& c : cases) {
        const auto b = unit("b", kStateB, {"--log-commands"});
        const QJsonObject before = backupOf(*b);
        const QString path = file("backup.json", c.file);
        // With --with-identity the name would change as well, which gives the dry run its line
        // from Kitchen to Front desk.
        const CliRun r = lumo(*b, QStringList{"restore", path, "--with-identity"} + c.options);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE((c.status == 0 ? r.out : r.err).contains(c.says))
            << c.what << ": " << r.out.toStdString() << r.err.toStdString();
        // Sends the marker at which commandsUntilMarker stops reading. The log before it also
        // holds the reads made by backupOf, so only commands that start with set_ count as
        // changes.
        lumo(*b, {"get-wlan-ap"});
        for (const QString& cmd : commandsUntilMarker(*b))
            EXPECT_FALSE(cmd.startsWith(u"set_")) << c.what << ": " << qPrintable(cmd);
        EXPECT_EQ(backupOf(*b), before) << c.what;
    }
}

TEST_F(BackupRestoreTest, ASettingTheUnitRefusesIsReportedAndTheRestTakes) {
    const auto a = unit("a", kStateA);
    const QString path = file("a.json", lumo(*a, {"backup"}).out);
    // Only this one command is refused. Status 4 reports it, while the checks further down show
    // that settings such as the receive timeout of 45 and the eth0 mask still arrived.
    const auto b = unit("b", kStateB, {"--refuse-command", "set_printmode"});

    const CliRun r = lumo(*b, {"restore", path});
    EXPECT_EQ(r.status, 4) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("print mode: refused")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("did not take: print mode: reads real-time, wanted file"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("mDNS: accepted")) << r.out.toStdString();
    const QJsonObject after = backupOf(*b);
    EXPECT_EQ(after["settings"]["printmode"].toInt(), 0);
    EXPECT_EQ(after["settings"]["recvtimeout"].toInt(), 45);
    EXPECT_EQ(after["settings"]["eth0"]["mask"].toString(), "255.255.0.0");

    // Once the unit takes it, a second run sets what is left and nothing else.
    b->process().write("fault none\n");
    // The answer is awaited before the next restore, so that run cannot meet the refusal still in
    // force.
    ASSERT_FALSE(b->waitForLine("ok fault none").isEmpty());
    const CliRun again = lumo(*b, {"restore", path});
    EXPECT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
    // Compared whole: the settings taken in the first run now equal the file, so the second run
    // may neither print nor send them again.
    EXPECT_EQ(again.out,
              "127.0.0.1: print mode: real-time -> file\n"
              "127.0.0.1: print mode: accepted\n");
}

TEST_F(BackupRestoreTest, KeysAreWrittenOnlyWhenAskedAndThenReadableByTheOwnerOnly) {
    const auto a = unit("a", kStateA);
    const QString existing = file("existing.json", "old, readable by all\n");
    // Opens the old file to group and others, so the case that writes over it shows that a file
    // with keys does not keep the wider permissions.
    ASSERT_TRUE(QFile::setPermissions(
        existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    struct Case {
        const char* what;
        QStringList options;
        QString output;  // empty: standard output
        bool keys;
    } cases[] = {
        {"new file with keys", {"--with-secrets"}, dir.filePath("new.json"), true},
        {"over a file readable by all", {"--with-secrets"}, existing, true},
        {"standard output with keys", {"--with-secrets"}, {}, true},
        {"file without keys", {}, dir.filePath("plain.json"), false},
    };
    for (const Case& c : cases) {
        QStringList args = QStringList{"backup"} + c.options;
        if (!c.output.isEmpty()) args << "--output" << c.output;
        const CliRun r = lumo(*a, args);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err.toStdString();
        QByteArray text = r.out;
        if (!c.output.isEmpty()) {
            QFile f(c.output);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.what;
            text = f.readAll();
            if (c.keys) EXPECT_EQ(modeOf(c.output), 0600u) << c.what;
        }
        EXPECT_EQ(text.contains("k-sys-123") && text.contains("k-yb-456"), c.keys) << c.what;
        // Stricter than the line above for a backup without keys: not even the name of a key field
        // may appear, whatever its value. The device number checked next is no secret and is there
        // in both kinds.
        EXPECT_EQ(text.contains("appkey"), c.keys) << c.what;
        EXPECT_TRUE(text.contains("\"A0000010\"")) << c.what;
    }
    // Nothing else is left behind in the folder (no temporary file).
    EXPECT_EQ(QDir(dir.path()).entryList({".*.json.*"}, QDir::Files | QDir::Hidden), QStringList());
}
