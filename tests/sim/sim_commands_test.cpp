// The real lumo-sim over TCP: queries, settings kept in the state file, garbage, options,
// and the discovery announcements.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <filesystem>

#include "frame.h"
#include "json_print.h"
#include "raw_client.h"
#include "sim_process.h"

using namespace simtest;
using lumo::test::SimProcess;

namespace {

// Gives an empty object when the file cannot be opened or parsed, so the caller's comparison of a
// member fails instead.
QJsonObject readJsonFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST(SimCommandsTest, EachQueryGetsOneWellFormedReply) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    struct Case {
        const char* request;
        const char* member;
    };
    for (const Case& c :
         {Case{R"({"cmd":"get_system_info"})", "usb3"},
          Case{R"({"cmd":"get_network_info"})", "wlan"}, Case{R"({"cmd":"get_wlan_ap"})", "ap"}}) {
        const QJsonObject reply = ask(sim.port(), c.request);
        EXPECT_TRUE(reply.contains(QLatin1String(c.member))) << c.request;
    }
    // Started without --name, the device reports its default name.
    EXPECT_EQ(ask(sim.port(), R"({"cmd":"get_system_info"})")["name"], "Print Server");
}

TEST(SimCommandsTest, SeveralRequestsOnOneConnectionAreAnsweredInOrder) {
    SimProcess sim({"--delay-ms", "50"});
    ASSERT_TRUE(sim.ok());
    Client c(sim.port());
    // The three frames go out in one write, so the device has to split the stream by the headers
    // and keep the later requests while it delays the first answer.
    c.send(lumo::encodeFrame(R"({"cmd":"set_printmode","printmode":"1"})") +
           lumo::encodeFrame(R"({"cmd":"get_wlan_ap"})") +
           lumo::encodeFrame(R"({"cmd":"get_network_info"})"));
    EXPECT_EQ(validBody(c.readFrame()), R"({"result":"1"})");
    // An invalid frame turns into an empty body here, which fails the check without dereferencing
    // an empty optional.
    EXPECT_TRUE(validBody(c.readFrame()).value_or("").startsWith(R"({"ap":)"));
    EXPECT_TRUE(validBody(c.readFrame()).value_or("").startsWith(R"({"eth0":)"));
}

TEST(SimCommandsTest, SettingsAreKeptInTheStateFileAndSurviveARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath("device.json");
    {
        // The inner block ends this SimProcess before a second one is started on the same state
        // file.
        SimProcess sim({"--state", path, "--name", "Counter 1"});
        ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
        EXPECT_EQ(readJsonFile(path)["name"], "Counter 1");  // written from the start

        // The name is sent with 0xE9 as a single raw byte, while the saved file is ordinary JSON,
        // so it reads back below as a normal string.
        EXPECT_EQ(ask(sim.port(), "{\"cmd\":\"set_system_name\",\"name\":\"Caf\xE9\"}")["result"],
                  "1");
        EXPECT_EQ(ask(sim.port(), R"({"cmd":"set_printmode","printmode":"1"})")["result"], "1");
        // The ssid is sent as hexadecimal, where 4C 61 62 are the letters of "Lab", and is saved
        // decoded. The password is sent and saved as plain text.
        EXPECT_EQ(ask(sim.port(), R"({"cmd":"set_wlan_config","utf8":"1","ssid":"4C6162",)"
                                  R"("password":"s3cret","dhcp":"1","ip":"","mask":"",)"
                                  R"("gateway":"","dns":""})")["result"],
                  "1");
        // A value out of range is answered with "0" and must not touch the file, which still holds
        // 1 below. The request carries the mode as text, the file as a number.
        EXPECT_EQ(ask(sim.port(), R"({"cmd":"set_printmode","printmode":"5"})")["result"], "0");

        const QJsonObject saved = readJsonFile(path);
        EXPECT_EQ(saved["name"], QString::fromLatin1("Caf\xE9"));
        EXPECT_EQ(saved["printmode"], 1);
        EXPECT_EQ(saved["wlan"]["ssid"], "Lab");
        EXPECT_EQ(saved["wlan"]["password"], "s3cret");
        namespace fs = std::filesystem;
        // Checked after several settings have been saved, so rewriting the file must keep it
        // private as well.
        EXPECT_EQ(fs::status(path.toStdString()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    SimProcess again({"--state", path});
    ASSERT_TRUE(again.ok()) << again.errors().toStdString();
    Client c(again.port());
    // Looks at the raw reply rather than using ask(), which would convert the text and hide
    // whether 0xE9 went out as one byte.
    c.sendFrame(R"({"cmd":"get_system_info"})");
    const QByteArray reply = validBody(c.readFrame()).value_or("");
    EXPECT_TRUE(reply.contains("\"name\":\"Caf\xE9\"")) << reply.toStdString();
    EXPECT_EQ(ask(again.port(), R"({"cmd":"get_system_info"})")["printmode"], 1);
}

TEST(SimCommandsTest, GarbageNeverStopsTheDevice) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    {  // a body that is no JSON is refused, and the connection goes on
        Client c(sim.port());
        // The frame itself is sound, with a right size and sum; just its content is bad. That is
        // why the device can answer and go on to the next frame.
        c.sendFrame(QByteArray("\xff\x00not json", 10));
        EXPECT_EQ(validBody(c.readFrame()), R"({"result":"0"})");
        c.sendFrame(R"({"cmd":"get_wlan_ap"})");
        EXPECT_TRUE(validBody(c.readFrame()).has_value());
    }
    {  // a damaged request is not carried out
        Client c(sim.port());
        QByteArray frame = lumo::encodeFrame(R"({"cmd":"set_printmode","printmode":"1"})");
        // The 8-byte header is a 16-bit magic, a 16-bit size and a 32-bit sum, so byte 4 belongs
        // to the sum. The size stays right, so the device still finds the end of the frame and can
        // answer with a refusal.
        frame[4] = char(frame[4] + 1);
        c.send(frame);
        EXPECT_EQ(validBody(c.readFrame()), R"({"result":"0"})");
    }
    // Headers that cannot start a frame close the connection.
    const QByteArray badHeaders[] = {QByteArray("GET / HTTP/1.0\r\n\r\n"),
                                     QByteArray("\x55\xAA\xF9\x0F\x00\x00\x00\x00", 8),
                                     QByteArray("\x55\xAA\xFF\xFF\x00\x00\x00\x00", 8)};
    // The first header fails on its magic, the other two on a size larger than a frame may have.
    // Without a usable size there is no next frame to find, so closing is what is expected.
    for (const QByteArray& bad : badHeaders) {
        Client c(sim.port());
        c.send(bad);
        EXPECT_TRUE(c.waitClosed()) << bad.toHex().toStdString();
    }
    // Still 0, which shows that the damaged request to set it to 1 was not carried out.
    EXPECT_EQ(ask(sim.port(), R"({"cmd":"get_system_info"})")["printmode"], 0);
    EXPECT_EQ(ask(sim.port(), R"({"cmd":"get_system_info"})")["printmode"], 0);
}

TEST(SimCommandsTest, LogCommandsPrintsEveryCommandInOrder) {
    SimProcess sim({"--log-commands", "--refuse-settings"});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    // Refused or not, answered or not, each request is one line, in the order received.
    const QByteArray requests[] = {R"({"cmd":"set_remote"})", R"({"cmd":"get_system_info"})",
                                   "not json", R"({"cmd":"re\nboot"})", R"({"cmd":"reboot"})"};
    // A body without a readable command logs the bare word. The newline inside a name is printed
    // as \x0a, so one request cannot spread over two lines.
    const QByteArray lines[] = {"command set_remote", "command get_system_info", "command",
                                "command re\\x0aboot", "command reboot"};
    for (int i = 0; i < 5; ++i) {
        // The reply is ignored, as the log line is what counts. Waiting for that line before the
        // next request ties it to the request that caused it.
        ask(sim.port(), requests[i]);
        EXPECT_EQ(sim.waitForLine("command"), lines[i]) << requests[i].toStdString();
    }
}

TEST(SimCommandsTest, AnnouncesItsCurrentName) {
    QUdpSocket listener;
    // Port 0 lets the system choose a free port. The listener is bound before the simulator
    // starts, because its port is part of the option and so that the first announcements are not
    // missed.
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(listener.localPort());
    SimProcess sim({"--announce", target, "--announce-every", "0.1"});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    EXPECT_EQ(nextLine(sim.process()), "announce " + target);

    // Waits for an announcement carrying name; checks every frame on the way.
    auto heard = [&](const QByteArray& name) {
        const QByteArray body = R"({"name":")" + name + "\"}";
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            // Waits only when no datagram is queued; the ones already received are looked at
            // first.
            if (!listener.hasPendingDatagrams() &&
                !listener.waitForReadyRead(int(deadline.remainingTime())))
                break;
            const QByteArray d = listener.receiveDatagram().data();
            const auto head = lumo::readHead(reinterpret_cast<const uint8_t*>(d.constData()));
            // Announcements start with AA 55, the reverse of the 55 AA that starts a command
            // frame.
            EXPECT_EQ(d.left(2), QByteArray("\xAA\x55"));
            // A datagram carries exactly one frame, so the announced size must cover everything
            // after the header.
            EXPECT_EQ(qsizetype(head.size), d.size() - lumo::kHeaderSize);
            EXPECT_EQ(head.crc, lumo::byteSum(reinterpret_cast<const uint8_t*>(d.constData()) + 8,
                                              size_t(d.size() - 8)));
            // A different name is no failure: announcements sent before a rename may still be
            // queued, so the loop goes on until the wanted name comes or time runs out.
            if (d.mid(lumo::kHeaderSize) == body) return true;
        }
        return false;
    };
    EXPECT_TRUE(heard("Print Server"));
    ASSERT_EQ(ask(sim.port(), "{\"cmd\":\"set_system_name\",\"name\":\"Kiosk \xE9\"}")["result"],
              "1");
    // The rename must show up in the announcements of the running process, with 0xE9 again as one
    // raw byte.
    EXPECT_TRUE(heard("Kiosk \xE9"));
}

TEST(SimCommandLineTest, BadOptionsAndBadStateFilesEndWithStatus2) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.json");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x01\x02 not a state");
    }
    // A command line and a piece of text its output must contain, so the message has to point at
    // the option or file at fault.
    struct Case {
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {{"--no-such-option"}, "no-such-option"},
        {{"--port", "70000"}, "--port"},
        {{"--port", "x"}, "--port"},
        {{"--address", "not-an-address"}, "--address"},
        {{"--delay-ms", "-1"}, "--delay-ms"},
        {{"--announce", "127.0.0.1"}, "--announce"},
        {{"--announce-every", "1"}, "--announce"},
        {{"--silent", "--close"}, "--silent"},
        {{"--state", garbage}, "garbage.json"},
        {{"--name", ""}, "--name"},
        {{"--id", "D"}, "--id needs --mqtt"},
        {{"--mqtt", "127.0.0.1:1883"}, "--mqtt needs --id"},
        {{"--mqtt", "127.0.0.1", "--id", "D"}, "--mqtt"},
        {{"--mqtt", ":1883", "--id", "D"}, "--mqtt"},
        {{"--mqtt", "127.0.0.1:1883", "--id", "D/#"}, "--id"},
        {{"--mqtt", "127.0.0.1:1883", "--id", "D", "--mqtt-pad-reply", "0"}, "--mqtt-pad-reply"},
    };
    for (const Case& c : cases) {
        const Finished f = runToEnd(c.args);
        // runToEnd() gives -1 for a hang or a crash, so 2 also shows that the program ended by
        // itself.
        EXPECT_EQ(f.status, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(f.output.contains(QLatin1String(c.says))) << f.output.toStdString();
    }
    // Asking for help is no error, so it ends with 0.
    const Finished help = runToEnd({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.contains("0.0.0.0"));
}

TEST(SimCommandLineTest, ATakenPortIsReported) {
    SimProcess first;
    ASSERT_TRUE(first.ok());
    // The first simulator is still running and holds the port. The second must give up with 1,
    // which sets a failure to listen apart from the 2 used for bad options.
    const Finished second = runToEnd({"--port", QString::number(first.port())});
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.output.contains("cannot listen")) << second.output.toStdString();
}

}  // namespace
