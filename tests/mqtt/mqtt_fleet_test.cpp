// lumo-cli --ids: several simulated devices behind a real mosquitto, reached four at a time,
// directly and through a second broker bridged to the first (sites behind a broker network).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "mosquitto_broker.h"
#include "sim_process.h"

using lumo::test::MosquittoBroker;
using lumo::test::SimProcess;

namespace {

// Matches the --jobs 4 of the first test, so each device can have a job of its own.
constexpr int kDevices = 4;
constexpr int kExitWaitMs = 120000;

class MqttFleetTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to start first, because its port goes into the bridge settings of the other broker.
        ASSERT_TRUE(devices.start()) << devices.log().constData();
        // The tool's broker forwards every topic both ways to the devices' broker.
        tool.setExtraConfig("connection site\naddress 127.0.0.1:" +
                            QByteArray::number(devices.port()) +
                            "\nremote_clientid site-bridge\nremote_username " + devices.user() +
                            "\nremote_password " + devices.password() +
                            "\ntopic # both 0\ncleansession true\n");
        ASSERT_TRUE(tool.start()) << tool.log().constData();
        // The bridge connects on its own time. Until it has subscribed at the devices' broker,
        // replies published there would not cross, and with QoS 0 nothing would deliver them
        // later.
        ASSERT_TRUE(devices.waitForLog("Received SUBSCRIBE from site-bridge"))
            << devices.log().constData();
        for (int i = 1; i <= kDevices; ++i) {
            ids << QStringLiteral("PS-%1").arg(i);
            // The simulators join the devices' broker only, so the tool's broker can reach them
            // through the bridge alone. Each gets a name of its own, which the test looks for in
            // the replies.
            sims.push_back(std::make_unique<SimProcess>(QStringList{
                "--mqtt", QStringLiteral("127.0.0.1:%1").arg(devices.port()), "--id", ids.back(),
                "--mqtt-password-file", devices.passwordFile(), "--name",
                QStringLiteral("Site device %1").arg(i)}));
            ASSERT_TRUE(sims.back()->ok());
            ASSERT_FALSE(sims.back()->waitForLine("mqtt ").isEmpty())
                << sims.back()->errors().constData();
        }
    }

    // Runs the tool to its end and returns the process for its output and exit code. The caller
    // owns it; both tests put it in a unique_ptr.
    QProcess* cli(const MosquittoBroker& broker, const QStringList& args) {
        // The port in the file name keeps the configurations of the two brokers apart.
        const QString ini = dir.filePath(QStringLiteral("config-%1.ini").arg(broker.port()));
        QFile f(ini);
        // An EXPECT, because a fatal ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker.port()) + "\nuser=" +
                broker.user() + "\nread_timeout_ms=10000\n");
        // Flushes the settings to disk before the tool starts and reads them.
        f.close();
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMO_MQTT_PASSWORD"), QString::fromUtf8(broker.password()));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(LUMO_CLI), QStringList{"--config", ini} + args);
        if (!p->waitForFinished(kExitWaitMs)) p->kill();
        return p;
    }

    MosquittoBroker devices;
    MosquittoBroker tool;
    QTemporaryDir dir;
    QStringList ids;
    // Declared last and so destroyed first: the simulators go while both brokers still exist.
    std::vector<std::unique_ptr<SimProcess>> sims;
};

TEST_F(MqttFleetTest, EveryDeviceAnswersFourAtATimeDirectlyAndAcrossABridge) {
    for (MosquittoBroker* broker : {&devices, &tool}) {
        SCOPED_TRACE(broker == &tool ? "across the bridge" : "on the devices' broker");
        // Drops earlier lines, so the job identifiers found below come from this run.
        broker->forgetLog();
        const std::unique_ptr<QProcess> p(
            cli(*broker, {"--ids", ids.join(u','), "--jobs", "4", "get-system-info"}));
        const QByteArray out = p->readAllStandardOutput();
        EXPECT_EQ(p->exitCode(), 0) << out.constData() << p->readAllStandardError().constData();
        for (int i = 1; i <= kDevices; ++i) {
            // One line per device, its fields separated by tabs: the identifier, the status and
            // the start of the JSON reply, as in "PS-1", "ok", "{".
            EXPECT_TRUE(out.contains(QStringLiteral("PS-%1\tok\t{").arg(i).toUtf8()))
                << out.constData();
            // The name comes from the simulator's own options, so finding it shows that this
            // device's reply arrived.
            EXPECT_TRUE(out.contains(QStringLiteral("Site device %1").arg(i).toUtf8()));
        }
        // Concurrent jobs each connect with an identifier of their own.
        for (int job = 1; job <= 4; ++job)
            EXPECT_TRUE(broker->waitForLog(QStringLiteral(" as lumov2-%1 ").arg(job).toUtf8()))
                << broker->log().constData();
    }
}

// One job keeps the configured identifier, and a device nobody runs fails on its own line.
TEST_F(MqttFleetTest, OneJobKeepsTheIdentifierAndAnAbsentDeviceFailsAlone) {
    // Nobody answers for PS-ABSENT, so its wait runs to the limit; the command line asks for 1.5
    // seconds where the file says 10.
    const std::unique_ptr<QProcess> p(
        cli(tool, {"--timeout-ms", "1500", "--ids", "PS-1,PS-ABSENT", "--jobs", "1", "--json",
                   "get-system-info"}));
    const QByteArray out = p->readAllStandardOutput();
    // One device answered and one did not: the mixed result has its own exit code, unlike the 0 of
    // a run where all succeed.
    EXPECT_EQ(p->exitCode(), 6) << out.constData();
    EXPECT_TRUE(out.contains(R"("device": "PS-ABSENT")")) << out.constData();
    EXPECT_TRUE(out.contains(R"("status": "no-reply")"));
    EXPECT_TRUE(out.contains(R"("succeeded": 1)"));
    // The space after the name matters: " as lumov2 " does not match " as lumov2-1 ", so this
    // proves that a single job gets no suffix.
    EXPECT_TRUE(tool.waitForLog(" as lumov2 ")) << tool.log().constData();
}

}  // namespace
