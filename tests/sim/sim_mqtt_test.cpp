// The real lumo-sim registered with a real mosquitto on loopback: commands on the device's topic,
// replies on topic@return, the same device as the command port, its login and the test switches.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <functional>
#include <memory>

#include "json_print.h"
#include "mosquitto_broker.h"
#include "mqtt_test_client.h"
#include "raw_client.h"
#include "sim_process.h"

using namespace simtest;
using lumo::test::MosquittoBroker;
using lumo::test::MqttTestClient;
using lumo::test::SimProcess;

namespace {

const QByteArray kDevice = "PS-0042";
const QByteArray kReplies = kDevice + "@return";
const QByteArray kQuery = R"({"cmd":"get_system_info"})";
constexpr int kQuietMs = 500;       // how long a switch that stops replies is given to break itself
constexpr int kExitWaitMs = 30000;  // past the simulator's own 10 s limit for the broker

QJsonObject parsed(const QByteArray& body) {
    return QJsonDocument::fromJson(QString::fromLatin1(body).toUtf8()).object();
}

class SimMqttTest : public testing::Test {
protected:
    MosquittoBroker broker;
    std::unique_ptr<SimProcess> sim;

    void SetUp() override { ASSERT_TRUE(broker.start()) << broker.log().constData(); }

    QStringList mqttArgs() {
        return {"--mqtt",
                QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                "--id",
                kDevice,
                "--mqtt-password-file",
                broker.passwordFile()};
    }
    // True once lumo-sim has said it is subscribed.
    bool startSim(const QStringList& extra = {}) {
        sim = std::make_unique<SimProcess>(mqttArgs() + extra);
        return sim->ok() &&
               sim->waitForLine("mqtt ") == "mqtt 127.0.0.1:" + QByteArray::number(broker.port());
    }
    // A tool's client, listening on the reply topic.
    std::unique_ptr<MqttTestClient> tool(const QByteArray& clientId = "sim-mqtt-test") {
        auto c = std::make_unique<MqttTestClient>(clientId);
        if (!c->connect(broker.port(), broker.user(), broker.password()) || !c->subscribe(kReplies))
            return nullptr;
        return c;
    }
    // Each reply to one command, within the wait for count of them.
    QList<QByteArray> askMqtt(MqttTestClient& c, const QByteArray& command, int count = 1,
                              int ms = MqttTestClient::kWaitMs) {
        c.clear();
        if (!c.publish(kDevice, command)) return {};
        return c.waitForMessages(count, ms);
    }
};

TEST_F(SimMqttTest, AnswersOnTheReplyTopicWithTheDeviceOfTheCommandPort) {
    ASSERT_TRUE(startSim());
    EXPECT_EQ(ask(quint16(sim->port()), R"({"cmd":"set_system_name","name":"Over TCP"})")["result"],
              "1");
    auto c = tool();
    ASSERT_TRUE(c);
    const QList<QByteArray> replies = askMqtt(*c, kQuery);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(parsed(replies[0])["name"], "Over TCP");

    // A setting over MQTT is the device's too.
    const QList<QByteArray> set = askMqtt(*c, R"({"cmd":"set_system_name","name":"Over MQTT"})");
    ASSERT_EQ(set.size(), 1);
    EXPECT_EQ(parsed(set[0])["result"], "1");
    EXPECT_EQ(ask(quint16(sim->port()), kQuery)["name"], "Over MQTT");
}

TEST_F(SimMqttTest, LogsInUnderItsOwnIdentifierSoTheToolsClientCanJoin) {
    ASSERT_TRUE(startSim());
    // MQTT 3.1.1, clean session, keep-alive 40 s, the default user.
    EXPECT_TRUE(broker.waitForLog("as lumo-sim-" + kDevice + " (p2, c1, k40, u'lumo')"))
        << broker.log().constData();
    // Had the simulator taken the tool's identifier, this login would throw one of them off.
    auto c = tool("lumov2");
    ASSERT_TRUE(c);
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(askMqtt(*c, kQuery).size(), 1) << "round " << round;
    EXPECT_FALSE(broker.log().contains("already connected")) << broker.log().constData();
}

TEST_F(SimMqttTest, ABrokerThatComesBackIsJoinedAgain) {
    ASSERT_TRUE(startSim());
    broker.stop();
    ASSERT_TRUE(broker.restart()) << broker.log().constData();
    // A clean session: answering again needs the subscription made anew.
    ASSERT_TRUE(broker.waitForLog("Sending SUBACK to lumo-sim-" + kDevice))
        << broker.log().constData();
    auto c = tool();
    ASSERT_TRUE(c);
    EXPECT_EQ(askMqtt(*c, kQuery).size(), 1);
}

TEST_F(SimMqttTest, EndsWithStatusTwoWhenTheBrokerCannotBeUsed) {
    QTcpServer nobody;  // a port nothing listens on, once closed
    ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = nobody.serverPort();
    nobody.close();
    struct Case {
        const char* what;
        std::function<QStringList()> args;
        QByteArray message;
    } cases[] = {
        {"wrong password",
         [&] {
             return QStringList{"--mqtt",
                                QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                                "--id",
                                kDevice,
                                "--mqtt-password-file",
                                broker.secretFile("not-the-password")};
         },
         "refused the login of user \"lumo\""},
        {"unknown user",
         [&] {
             return mqttArgs() + QStringList{"--mqtt-user", "nobody"};
         },
         "refused the login of user \"nobody\""},
        {"no broker there",
         [&] {
             return QStringList{"--mqtt", QStringLiteral("127.0.0.1:%1").arg(deadPort), "--id",
                                kDevice};
         },
         "cannot reach the MQTT broker"},
        {"missing password file",
         [&] {
             return QStringList{"--mqtt",
                                QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                                "--id",
                                kDevice,
                                "--mqtt-password-file",
                                "/nonexistent/pw"};
         },
         "--mqtt-password-file: cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(LUMO_SIM), QStringList{"--port", "0"} + c.args());
        ASSERT_TRUE(p.waitForFinished(kExitWaitMs));
        const QByteArray output = p.readAll();
        EXPECT_EQ(p.exitCode(), 2) << output.constData();
        EXPECT_TRUE(output.contains(c.message)) << output.constData();
        EXPECT_FALSE(output.contains("mqtt 127.0.0.1")) << output.constData();
        EXPECT_FALSE(output.contains(broker.password())) << output.constData();
    }
}

TEST_F(SimMqttTest, FaultSwitchesBendTheReplies) {
    struct Case {
        QStringList args;
        QByteArray command;
        std::function<void(const QList<QByteArray>&)> check;
    } cases[] = {
        {{"--omit", "name"},
         kQuery,
         [](const QList<QByteArray>& r) {
             ASSERT_EQ(r.size(), 1);
             EXPECT_FALSE(parsed(r[0]).contains("name")) << r[0].constData();
             EXPECT_FALSE(parsed(r[0]).isEmpty()) << r[0].constData();
         }},
        {{"--silent"}, kQuery, [](const QList<QByteArray>& r) { EXPECT_TRUE(r.isEmpty()); }},
        {{"--garbage"},
         kQuery,
         [](const QList<QByteArray>& r) {
             ASSERT_EQ(r.size(), 1);
             EXPECT_TRUE(parsed(r[0]).isEmpty()) << r[0].constData();
         }},
        {{"--refuse-settings"},
         R"({"cmd":"set_system_name","name":"Refused"})",
         [](const QList<QByteArray>& r) {
             ASSERT_EQ(r.size(), 1);
             EXPECT_EQ(r[0], R"({"result":"0"})");
         }},
        // Frame faults have no frame to bend here: the reply comes as usual.
        {{"--bad-magic", "--bad-crc", "--split-ms", "1000"},
         kQuery,
         [](const QList<QByteArray>& r) {
             ASSERT_EQ(r.size(), 1);
             EXPECT_EQ(parsed(r[0])["name"], "Print Server");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ASSERT_TRUE(startSim(c.args));
        auto client = tool();
        ASSERT_TRUE(client);
        // A switch that stops replies gets a short wait; the others end at their reply.
        const bool silent = c.args.contains("--silent");
        c.check(askMqtt(*client, c.command, 1, silent ? kQuietMs : MqttTestClient::kWaitMs));
    }
}

TEST_F(SimMqttTest, TestSwitchesForTheToolsReplyReader) {
    constexpr int kPad = 5000;  // past a 4096-byte reply buffer
    ASSERT_TRUE(startSim({"--mqtt-double-reply", "--mqtt-pad-reply", QString::number(kPad)}));
    auto c = tool();
    ASSERT_TRUE(c);
    const QList<QByteArray> replies = askMqtt(*c, kQuery, 2);
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0], R"({"result":"decoy"})");
    const QJsonObject real = parsed(replies[1]);
    EXPECT_GT(replies[1].size(), 4096);
    EXPECT_EQ(real["name"], "Print Server");
    EXPECT_EQ(real["pad"].toString(), QString(kPad, u' '));
}

}  // namespace
