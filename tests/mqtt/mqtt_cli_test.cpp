// lumo-cli over a real broker with a message stored (retained) on the device's reply topic: the
// stored message answers no command, whether a device is there to answer or not.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>

#include "mosquitto_broker.h"
#include "mqtt_test_client.h"
#include "sim_process.h"

using lumo::test::MosquittoBroker;
using lumo::test::MqttTestClient;
using lumo::test::SimProcess;

namespace {

// Serves both as the tool's --id and as the stem of the reply topic, "PS-STORED@return", so the
// planted message lies exactly where the tool listens.
const QByteArray kDevice = "PS-STORED";
// Far below the exit wait, so a command without an answer ends by the tool's own limit and its
// exit code can be checked.
constexpr int kReadLimitMs = 1500;
constexpr int kExitWaitMs = 60000;

struct Outcome {
    // -1 marks a run that did not exit normally; no case below expects it.
    int status = -1;
    QByteArray out, err;
};

class MqttCliTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker.start()) << broker.log().constData();
        QFile ini(dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The file names the broker and the user but not the password, which cli() passes in the
        // environment.
        ini.write("[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker.port()) + "\nuser=" +
                  broker.user() + "\nread_timeout_ms=" + QByteArray::number(kReadLimitMs) + '\n');
    }

    // A verdict the broker keeps and hands to every client that subscribes to the reply topic.
    bool plantStored(const QByteArray& payload) {
        MqttTestClient planter("planter");
        // The last argument asks the broker to retain the message, so it stays after this client
        // is gone. Nothing is published if the connection fails.
        return planter.connect(broker.port(), broker.user(), broker.password()) &&
               planter.publish(kDevice + "@return", payload, true);
    }

    Outcome cli(const QStringList& args) {
        QProcess p;
        // Extends the inherited environment instead of replacing it, so the tool still finds what
        // it needs from the system, such as library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMO_MQTT_PASSWORD"), QString::fromUtf8(broker.password()));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LUMO_CLI),
                QStringList{"--config", dir.filePath(QStringLiteral("config.ini")), "--link",
                            "mqtt", "--id", QString::fromLatin1(kDevice)} +
                    args);
        if (!p.waitForFinished(kExitWaitMs)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }

    MosquittoBroker broker;
    QTemporaryDir dir;
};

TEST_F(MqttCliTest, AStoredVerdictOnTheReplyTopicAnswersNoCommand) {
    // Planted once, before the first command: the retained verdict claims success during all three
    // cases.
    ASSERT_TRUE(plantStored(R"({"result":"1"})")) << broker.log().constData();
    const struct {
        const char* what;
        // Also decides the expected result: without a device the tool must report silence (1), and
        // with one that refuses it must report the refusal (4), not the stored "1".
        QStringList simOptions;  // empty: no device registered
        QStringList command;
        int status;
    } cases[] = {
        {"no device, a setting", {}, {"set-printmode", "9"}, 1},
        {"no device, a query", {}, {"get-system-info"}, 1},
        {"a device that refuses settings", {"--refuse-settings"}, {"set-printmode", "9"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one case only, so a simulator never carries over into the next.
        std::unique_ptr<SimProcess> sim;
        if (!c.simOptions.isEmpty()) {
            sim = std::make_unique<SimProcess>(
                QStringList{"--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--id",
                            QString::fromLatin1(kDevice), "--mqtt-password-file",
                            broker.passwordFile()} +
                c.simOptions);
            ASSERT_TRUE(sim->ok());
            // The tool runs only after the simulator has printed its mqtt line; a command sent
            // before the device listens would be lost and look like silence.
            ASSERT_FALSE(sim->waitForLine("mqtt ").isEmpty()) << sim->errors().constData();
        }
        const Outcome o = cli(c.command);
        EXPECT_EQ(o.status, c.status) << o.out.constData() << o.err.constData();
        // A query prints its reply, so a stored message taken by mistake would show up here.
        EXPECT_FALSE(o.out.contains(R"({"result":"1"})")) << o.out.constData();
        // Silence has to name the device and the broker; a refusal is an answer, so that text is
        // not expected for it.
        if (c.status == 1) {
            EXPECT_TRUE(o.err.contains(
                "no reply from " + kDevice +
                " through the broker 127.0.0.1:" + QByteArray::number(broker.port())))
                << o.err.constData();
        }
    }
}

}  // namespace
