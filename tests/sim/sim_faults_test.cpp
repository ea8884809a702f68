// Each fault switch of the real lumo-sim does to a reply what it says.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <functional>

#include "frame.h"
#include "json_print.h"
#include "raw_client.h"
#include "sim_process.h"

using namespace simtest;
using lumo::test::SimProcess;

namespace {

// Starts one simulator per fault switch and checks how its answers on the command port differ from
// normal ones. A table pairs the switches with a check; the loop starts the process and hands the
// check its port, so each check opens the connections it needs. The helpers take a raw frame apart
// into head and body, which lets a check show that one part is damaged while the others stay
// right.
const QByteArray kQuery = R"({"cmd":"get_system_info"})";

lumo::THead headOf(const QByteArray& frame) {
    return lumo::readHead(reinterpret_cast<const uint8_t*>(frame.constData()));
}

// Adds up what follows the header, the figure a correct head carries in crc. The frame must be at
// least kHeaderSize long, or the length would wrap to a huge size_t.
uint32_t sumOfBody(const QByteArray& frame) {
    return lumo::byteSum(reinterpret_cast<const uint8_t*>(frame.constData()) + lumo::kHeaderSize,
                         size_t(frame.size() - lumo::kHeaderSize));
}

bool isJson(const QByteArray& body) {
    QJsonParseError e{};
    // Each byte becomes one Latin-1 character and then valid UTF-8 (0xE9 turns into C3 A9), so
    // only the syntax decides; the parser would reject a lone high byte as bad encoding.
    QJsonDocument::fromJson(QString::fromLatin1(body).toUtf8(), &e);
    return e.error == QJsonParseError::NoError;
}

struct FaultCase {
    QStringList args;
    std::function<void(quint16 port)> check;
};

TEST(SimFaultsTest, EachSwitchDoesWhatItSays) {
    const FaultCase cases[] = {
        {{"--split-ms", "1000"},
         [](quint16 port) {
             Client c(port);
             c.sendFrame(kQuery);
             // The pause of a second lets the first read end at the cut. An odd body splits
             // unevenly: 101 bytes come as 50 with the header, then 51.
             const QByteArray first = c.readSome();
             ASSERT_GE(first.size(), lumo::kHeaderSize);
             const int size = headOf(first).size;
             EXPECT_EQ(first.size(), lumo::kHeaderSize + size / 2);
             const QByteArray frame = first + c.readExactly(size - size / 2);
             EXPECT_TRUE(validBody(frame).has_value());
         }},
        {{"--silent"},
         [](quint16 port) {
             Client c(port);
             c.sendFrame(kQuery);
             EXPECT_TRUE(c.readSome(500).isEmpty());
             // Still being connected tells this switch from --close, which sends just as little.
             EXPECT_TRUE(c.connected());
         }},
        {{"--close"},
         [](quint16 port) {
             Client c(port);
             c.sendFrame(kQuery);
             EXPECT_TRUE(c.waitClosed());
             EXPECT_TRUE(c.readSome(0).isEmpty());
         }},
        {{"--bad-magic"},
         [](quint16 port) {
             Client c(port);
             c.sendFrame(kQuery);
             const QByteArray frame = c.readFrame();
             EXPECT_NE(headOf(frame).start, lumo::kCommandMagic);
             // The sum and the JSON stay right, so only the start value gives this reply away.
             EXPECT_EQ(headOf(frame).crc, sumOfBody(frame));
             EXPECT_TRUE(isJson(frame.mid(lumo::kHeaderSize)));
         }},
        {{"--bad-crc"},
         [](quint16 port) {
             Client c(port);
             c.sendFrame(kQuery);
             const QByteArray frame = c.readFrame();
             EXPECT_EQ(headOf(frame).start, lumo::kCommandMagic);
             EXPECT_NE(headOf(frame).crc, sumOfBody(frame));
             EXPECT_TRUE(isJson(frame.mid(lumo::kHeaderSize)));
         }},
        {{"--garbage"},
         [](quint16 port) {
             Client c(port);
             c.sendFrame(kQuery);
             const auto body = validBody(c.readFrame());
             ASSERT_TRUE(body.has_value());
             EXPECT_FALSE(isJson(*body));
         }},
        {{"--delay-ms", "400"},
         [](quint16 port) {
             QElapsedTimer t;
             t.start();
             EXPECT_TRUE(ask(port, kQuery).contains("name"));
             // The clock starts before connecting, which can only add time; 300 leaves 100 ms for
             // a timer that fires early.
             EXPECT_GE(t.elapsed(), 300);
         }},
        {{"--omit", "name,wlan.enable", "--omit", "4g"},
         [](quint16 port) {
             const QJsonObject sys = ask(port, kQuery);
             EXPECT_FALSE(sys.contains("name"));
             EXPECT_FALSE(sys.contains("4g"));
             EXPECT_TRUE(sys.contains("hardware"));
             // The dotted name reaches into wlan and takes out enable alone.
             const QJsonObject wlan = ask(port, R"({"cmd":"get_network_info"})")["wlan"].toObject();
             EXPECT_FALSE(wlan.contains("enable"));
             EXPECT_TRUE(wlan.contains("ip"));
         }},
        {{"--refuse-settings"},
         [](quint16 port) {
             EXPECT_EQ(ask(port, R"({"cmd":"set_printmode","printmode":"1"})")["result"], "0");
             // A refused setting must not be stored either.
             EXPECT_EQ(ask(port, kQuery)["printmode"], 0);
         }},
        {{"--refuse-command", "set_printmode,set_reboot"},
         [](quint16 port) {
             EXPECT_EQ(ask(port, R"({"cmd":"set_printmode","printmode":"1"})")["result"], "0");
             EXPECT_EQ(ask(port, R"({"cmd":"set_reboot","reboot":"2"})")["result"], "0");
             EXPECT_EQ(ask(port, R"({"cmd":"set_heartbeat","heartbeat":"0"})")["result"], "1");
             const QJsonObject sys = ask(port, kQuery);
             EXPECT_EQ(sys["printmode"], 0);
             EXPECT_EQ(sys["reboot"], "0");
             EXPECT_EQ(sys["heartbeat"], "0");
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        SimProcess sim(c.args);
        ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
        c.check(sim.port());
    }
}

TEST(SimFaultsTest, FaultsApplyToTheFinalFirmwareReplyToo) {
    SimProcess sim({"--bad-magic"});
    ASSERT_TRUE(sim.ok());
    Client c(sim.port());
    // 294 is 97 + 98 + 99, the sum of abc, so the upload succeeds and only the magic is wrong.
    c.sendFrame(R"({"cmd":"set_update","filename":"f","filesize":"3","crc":"294"})");
    EXPECT_NE(headOf(c.readFrame()).start, lumo::kCommandMagic);
    c.send("abc");
    const QByteArray final = c.readFrame();
    EXPECT_NE(headOf(final).start, lumo::kCommandMagic);
    EXPECT_EQ(final.mid(lumo::kHeaderSize), R"({"result":"1"})");
}

}  // namespace
