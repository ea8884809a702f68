#pragma once
// A private mosquitto broker for a test: loopback only, on a free port, logins checked against a
// password file of its own, everything it logs kept for the test to read. Never the system's
// service. Needs /usr/sbin/mosquitto and mosquitto_passwd (Debian package mosquitto).
#include <pwd.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>

namespace lumo::test {

class MosquittoBroker {
public:
    static constexpr int kStartMs = 20000;
    static constexpr int kPortAttempts = 3;  // another program may take the port we picked

    explicit MosquittoBroker(QByteArray user = "lumo", QByteArray password = "test-broker-pw")
        : user_(std::move(user)), password_(std::move(password)) {}
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // True once the broker takes connections on port().
    bool start() {
        if (!dir_.isValid() || !writePasswords()) return false;
        for (int attempt = 0; attempt < kPortAttempts; ++attempt)
            if (startOn(freePort())) return true;
        return false;
    }
    // A broker that went away comes back on the same port, its log started afresh.
    bool restart() { return startOn(port_); }
    void stop() {
        if (proc_.state() == QProcess::NotRunning) return;
        proc_.kill();
        proc_.waitForFinished(5000);
    }

    // Lines added to the broker's configuration at its next start (a bridge to another broker).
    void setExtraConfig(QByteArray lines) { extraConfig_ = std::move(lines); }

    quint16 port() const { return port_; }
    const QByteArray& user() const { return user_; }
    const QByteArray& password() const { return password_; }
    // A file (owner only) whose first line is text: what lumo-sim's --mqtt-password-file reads.
    QString secretFile(const QByteArray& text) {
        const QString path = dir_.filePath(QStringLiteral("secret-%1").arg(++secrets_));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            f.write(text + '\n');
        }
        return path;
    }
    QString passwordFile() { return secretFile(password_); }

    // Everything the broker logged so far.
    QByteArray log() {
        log_ += proc_.readAll();
        return log_;
    }
    // Drops what the broker logged so far, so a long run does not keep every line of it.
    void forgetLog() {
        proc_.readAll();
        log_.clear();
    }
    // True once the log holds text; waits for the broker's next lines meanwhile.
    bool waitForLog(const QByteArray& text, int ms = kStartMs) {
        const QDeadlineTimer deadline(ms);
        while (!log().contains(text)) {
            if (deadline.hasExpired() || proc_.state() == QProcess::NotRunning) return false;
            proc_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
        return true;
    }

private:
    // The password goes through a file and mosquitto_passwd -U, never on a command line.
    bool writePasswords() {
        const QString path = dir_.filePath(QStringLiteral("passwd"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(user_ + ':' + password_ + '\n');
        f.close();
        QProcess hash;
        hash.start(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-U"), path});
        return hash.waitForFinished(kStartMs) && hash.exitStatus() == QProcess::NormalExit &&
               hash.exitCode() == 0;
    }

    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Run as root, mosquitto would drop to its own user, which cannot read our files.
    static QByteArray runAs() {
        const passwd* pw = ::getpwuid(::getuid());
        return pw ? QByteArray(pw->pw_name) : QByteArray("root");
    }

    bool writeConfig(quint16 port) {
        QFile f(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write("listener " + QByteArray::number(port) + " 127.0.0.1\n");
        f.write("allow_anonymous false\n");
        f.write("password_file " + QFile::encodeName(dir_.filePath("passwd")) + '\n');
        f.write("persistence false\nlog_dest stderr\nlog_type all\nconnection_messages true\n");
        f.write("user " + runAs() + '\n');
        f.write(extraConfig_);
        return true;
    }

    bool startOn(quint16 port) {
        stop();
        log_.clear();
        if (port == 0 || !writeConfig(port)) return false;
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(QStringLiteral("/usr/sbin/mosquitto"),
                    {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
        port_ = port;
        return listening(QDeadlineTimer(kStartMs));
    }

    // Connects until it takes a connection; between tries it waits for the broker to log more.
    // A connection alone could be another program's on a port that got taken meanwhile: the
    // broker must also say it runs (and a broker that could not bind ends instead).
    bool listening(const QDeadlineTimer& deadline) {
        while (!deadline.hasExpired() && proc_.state() != QProcess::NotRunning) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            const int left = int(std::max<qint64>(deadline.remainingTime(), 1));
            if (s.waitForConnected(left) && log().contains(" running")) return true;
            proc_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
        return false;
    }

    QTemporaryDir dir_;
    QByteArray user_;
    QByteArray extraConfig_;
    QByteArray password_;
    QProcess proc_;
    QByteArray log_;
    quint16 port_ = 0;
    int secrets_ = 0;
};

}  // namespace lumo::test
