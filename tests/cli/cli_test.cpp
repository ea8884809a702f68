// lumo-cli as users run it: real processes against the simulator, judged by exit status and
// output.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "sim_process.h"

using lumo::test::SimProcess;

namespace {

struct Outcome {
    int status = -1;
    QByteArray out, err;
};

// Runs lumo-cli with config.ini holding iniText; an empty one keeps the user's settings out.
Outcome cli(const QStringList& args, const QByteArray& input = {}, const QByteArray& iniText = {}) {
    QProcess p;
    static QTemporaryDir dir;
    QString config = dir.filePath(QStringLiteral("none.ini"));
    if (!iniText.isEmpty()) {
        config = dir.filePath(QStringLiteral("given.ini"));
        QFile f(config);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(iniText);
    }
    p.start(QStringLiteral(LUMO_CLI), QStringList{QStringLiteral("--config"), config} + args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QStringList at(const SimProcess& sim) {
    return {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(sim.port())};
}

}  // namespace

TEST(Cli, CommandsAndTheirExitStatuses) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    struct Case {
        QStringList args;
        int status;
        const char* outContains;
    };
    const Case cases[] = {
        {{"get-system-info"}, 0, "\"hardware\""},
        {{"get-network-info"}, 0, "\"eth0\""},
        {{"get-wlan-ap"}, 0, "\"ap\""},
        {{"set-system-name", "Office \"A\""}, 0, "result"},
        {{"set-printmode", "1"}, 0, "result"},
        {{"set-usb-port", "9100", "9101", "9102", "9103"}, 0, "result"},
        {{"set-eth0-config", "0", "192.168.1.30", "255.255.255.0", "192.168.1.1", "8.8.8.8"},
         0,
         "result"},
        {{"set-wlan-config", "--utf8", "Caf\u00e9", "secret", "1", "", "", "", ""}, 0, "result"},
        {{"set-printmode", "x"}, 2, ""},
        {{"set-usb-port", "9100"}, 2, ""},
        {{"no-such-command"}, 2, ""},
        {{"reboot"}, 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = cli(at(sim) + c.args);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.args.join(u' ')) << ": " << r.err.constData();
        EXPECT_TRUE(r.out.contains(c.outContains)) << qPrintable(c.args.join(u' '));
        if (c.status == 0 && !r.out.isEmpty()) {
            EXPECT_TRUE(r.out.endsWith('\n'));
        }
    }
    // What was set is what the device reports now.
    const Outcome info = cli(at(sim) + QStringList{QStringLiteral("get-system-info")});
    EXPECT_TRUE(info.out.contains(R"("name":"Office \"A\"")")) << info.out.constData();
}

TEST(Cli, DeviceAndLinkFailures) {
    SimProcess refusing({QStringLiteral("--refuse-settings"), QStringLiteral("--refuse-updates")});
    SimProcess silent({QStringLiteral("--silent")});
    ASSERT_TRUE(refusing.ok() && silent.ok());
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(fw);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(10000, 'f'));
    f.close();

    EXPECT_EQ(cli(at(refusing) + QStringList{"set-mdns", "1"}).status, 4);
    EXPECT_EQ(cli(at(refusing) + QStringList{"update", fw}).status, 4);
    EXPECT_EQ(cli(QStringList{"--timeout-ms", "300"} + at(silent) + QStringList{"get-system-info"})
                  .status,
              1);
    EXPECT_EQ(cli(at(silent) + QStringList{"get-system-info", "--timeout-ms", "300"}).status, 2)
        << "options come before the command";

    const Outcome refused = cli({"--host", "127.0.0.1", "--port", "1", "get-system-info"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(refused.err.contains("127.0.0.1:1")) << refused.err.constData();
    EXPECT_EQ(cli({"get-system-info"}).status, 2) << "no address given";
    EXPECT_EQ(cli({"--link", "carrier-pigeon", "get-system-info"}).status, 2);
}

// Without a codepage setting texts travel as UTF-8; lumo-sim keeps the bytes and
// get-system-info prints them as they came.
TEST(Cli, NamesRoundTripInTheDefaultCodePage) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    for (const QString& name :
         {QStringLiteral(u"Caf\u00E9"), QStringLiteral(u"\u6253\u5370\u673A Caf\u00E9")}) {
        SCOPED_TRACE(name.toStdString());
        const Outcome set = cli(at(sim) + QStringList{QStringLiteral("set-system-name"), name});
        EXPECT_EQ(set.status, 0) << set.err.constData();
        const Outcome info = cli(at(sim) + QStringList{QStringLiteral("get-system-info")});
        EXPECT_TRUE(info.out.contains("\"name\":\"" + name.toUtf8() + '"')) << info.out.constData();
    }
}

TEST(Cli, TextTheCodePageCannotCarryIsRefusedAndNotSent) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    const Outcome r = cli(at(sim) + QStringList{QStringLiteral("set-system-name"),
                                                QStringLiteral(u"\u6253\u5370 Caf\u00E9")},
                          {}, "[system]\ncodepage=windows-1252\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("U+6253") && r.err.contains("windows-1252")) << r.err.constData();
    const Outcome info = cli(at(sim) + QStringList{QStringLiteral("get-system-info")});
    EXPECT_TRUE(info.out.contains(R"("name":"Print Server")")) << info.out.constData();
}

TEST(Cli, UpdateSendsTheFileAndReportsProgress) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    QTemporaryDir dir;
    for (int size : {0, 4097, 200000}) {
        const QString fw = dir.filePath(QStringLiteral("fw%1.bin").arg(size));
        QFile f(fw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, char(0xE7)));
        f.close();
        const Outcome r = cli(at(sim) + QStringList{QStringLiteral("update"), fw});
        EXPECT_EQ(r.status, 0) << size << ": " << r.err.constData();
        EXPECT_EQ(r.out.count("result"), 2) << r.out.constData();
        if (size > 0) {
            EXPECT_TRUE(r.err.contains("100%")) << r.err.constData();
        }
    }
    EXPECT_EQ(cli(at(sim) + QStringList{"update", dir.filePath("missing.bin")}).status, 2);
}

TEST(Cli, PasswordCanComeFromStandardInput) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    const Outcome r = cli(
        at(sim) + QStringList{"set-wlan-config", "Home", "-", "1", "", "", "", ""}, "from-stdin\n");
    EXPECT_EQ(r.status, 0) << r.err.constData();
}

TEST(Cli, DiscoverListsAnnouncingServers) {
    QUdpSocket probe;  // a free UDP port for this test's discovery
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.localPort());
    probe.close();
    SimProcess sim({QStringLiteral("--name"), QStringLiteral("Lab Server"),
                    QStringLiteral("--announce"), QStringLiteral("127.0.0.1:") + port,
                    QStringLiteral("--announce-every"), QStringLiteral("1")});
    ASSERT_TRUE(sim.ok());
    const Outcome r = cli({"--port", port, "discover", "--seconds", "3"});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out, QByteArray("127.0.0.1\tLab Server\n"));
}

TEST(Cli, HelpListsEveryCommand) {
    const Outcome r = cli({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* command :
         {"get-system-info", "get-network-info", "get-wlan-ap", "reboot", "set-system-name",
          "set-printmode", "set-reboot", "set-recvtimeout", "set-heartbeat", "set-eth0-mac",
          "set-usb-port", "set-eth0-config", "set-wlan-config", "set-wlan-enable", "set-mdns",
          "set-remote", "update", "discover"})
        EXPECT_TRUE(r.out.contains(command)) << command;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
