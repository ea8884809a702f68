/*
 * Times a get_system_info exchange over MQTT in two ways, through ComPacket on an MqttLink and
 * through RawMqttClient, against the same broker and simulator. startBroker writes the password
 * file and configuration into a temporary directory, starts mosquitto and waits until it accepts a
 * connection. mqttRoundTrips then starts the simulator on that broker's port, waits for its mqtt
 * line and hands both sides to runPaired. The broker has to come first, since everything else
 * connects to it.
 */
#include "mqtt_bench.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

#include "compacket.h"
#include "mqtt_link.h"
#include "null_link.h"
#include "raw_mqtt_client.h"
#include "sim_process.h"

namespace lumo::bench {

namespace {

constexpr int kStartMs = 20000;
constexpr char kUser[] = "lumo";
constexpr char kDevice[] = "BENCH-1";
const QByteArray kQuery = R"({"cmd":"get_system_info"})";

// Port 0 lets the system pick an unused port; the probe stops listening when it is destroyed on
// return, so the broker can bind that number.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Narrows the permissions while the file is still empty, ahead of the text going in.
bool writeOwnerOnly(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return f.write(text) == text.size();
}

// A broker on a free loopback port whose one user logs in with password.
bool startBroker(QProcess& broker, const QTemporaryDir& dir, quint16 port,
                 const QByteArray& password) {
    const QString passwd = dir.filePath(QStringLiteral("passwd"));
    if (!writeOwnerOnly(passwd, QByteArray(kUser) + ':' + password + '\n')) return false;
    // -U replaces the plain password in the file with its hash, the form the broker checks logins
    // against.
    if (QProcess::execute(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-U"), passwd}) != 0)
        return false;
    const QString conf = dir.filePath(QStringLiteral("mosquitto.conf"));
    // Started as root, mosquitto drops to this account, which must be able to read the owner-only
    // password file.
    const QByteArray user = qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER");
    if (!writeOwnerOnly(conf, "listener " + QByteArray::number(port) +
                                  " 127.0.0.1\nallow_anonymous false\npassword_file " +
                                  QFile::encodeName(passwd) + "\nuser " + user + '\n'))
        return false;
    broker.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf});
    const QDeadlineTimer deadline(kStartMs);
    // A broker that exits early, say on a bad configuration, ends the wait at once instead of
    // after 20 s.
    while (!deadline.hasExpired() && broker.state() != QProcess::NotRunning) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100)) return true;
        broker.waitForReadyRead(50);  // wakes early on the broker's log lines
    }
    return false;
}

}  // namespace

std::optional<Paired> mqttRoundTrips(const QString& simPath, int pairs, int queriesPerRound) {
    QTemporaryDir dir;
    const QByteArray password = "bench-" + QByteArray::number(::getpid());
    const quint16 port = freePort();
    QProcess broker, sim;
    if (!dir.isValid() || !startBroker(broker, dir, port, password)) {
        std::fprintf(stderr, "mqtt: cannot start a mosquitto broker (package mosquitto)\n");
        return std::nullopt;
    }
    const QString secret = dir.filePath(QStringLiteral("sim-password"));
    writeOwnerOnly(secret, password + '\n');
    sim.start(simPath, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--mqtt"),
                        QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--id"),
                        QLatin1String(kDevice), QStringLiteral("--mqtt-password-file"), secret});
    if (awaitLine(sim, "mqtt ", kStartMs).isEmpty()) {
        std::fprintf(stderr, "mqtt: the simulator did not reach the broker\n");
        return std::nullopt;
    }

    MqttLink::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.user = QLatin1String(kUser);
    settings.password = QString::fromLatin1(password);
    MqttLink link([] { return QLatin1String(kDevice); }, settings);
    NullLink none;
    ComPacket com({&none, &none, &link});
    RawMqttClient raw("127.0.0.1", port, kUser, password.toStdString());

    // Gives seconds per query: the round's time over queriesPerRound. An empty reply throws, and
    // the exception leaves mqttRoundTrips instead of becoming nullopt.
    auto ours = [&] {
        return secondsOf([&] {
                   for (int i = 0; i < queriesPerRound; ++i) {
                       QByteArray ret;
                       com.get_system_info(kWayMqtt, ret);
                       if (ret.isEmpty()) throw std::runtime_error("no MQTT reply");
                   }
               }) /
               queriesPerRound;
    };
    // Each raw.query makes its own connection and subscription, so their cost is part of this
    // figure.
    auto baseline = [&] {
        return secondsOf([&] {
                   for (int i = 0; i < queriesPerRound; ++i)
                       if (raw.query(kDevice, kQuery).isEmpty())
                           throw std::runtime_error("no MQTT reply");
               }) /
               queriesPerRound;
    };
    // The warm-up round is not recorded: with 3 pairs of 10 queries, each side makes 40 queries
    // and 30 count.
    const Paired p = runPaired(1, pairs, ours, baseline);
    sim.terminate();
    sim.waitForFinished(5000);
    broker.kill();
    broker.waitForFinished(5000);
    return p;
}

}  // namespace lumo::bench
