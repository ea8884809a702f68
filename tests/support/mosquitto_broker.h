#pragma once
// A real mosquitto broker for tests: on a free loopback port, logins checked against a password
// file with one user, stopped when the fixture goes. The password never reaches a command line:
// the file is written in plain text and hashed in place by mosquitto_passwd -U.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumo::test {

inline constexpr char kMosquitto[] = "/usr/sbin/mosquitto";
inline constexpr char kMosquittoPasswd[] = "/usr/bin/mosquitto_passwd";

// A loopback TCP port nothing listens on right now.
inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool acceptsOnLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class MosquittoBroker {
public:
    static constexpr int kStartLimitMs = 10000;
    static constexpr int kRetryMs = 20;

    MosquittoBroker(const QString& user, const QString& password) {
        if (!dir_.isValid() || !writePasswordFile(user, password)) return;
        const int port = freeLoopbackPort();
        const QString conf = dir_.filePath(QStringLiteral("mosquitto.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) return;
        QByteArray text = "listener " + QByteArray::number(port) + " 127.0.0.1\n" +
                          "allow_anonymous false\n" + "password_file " +
                          QFile::encodeName(passwordFile()) + "\n" + "persistence false\n" +
                          "log_dest stderr\n";
        // Started as root, mosquitto would drop to its own user, which cannot read our files.
        if (::geteuid() == 0) text += "user root\n";
        f.write(text);
        f.close();
        proc_.setProgram(QString::fromLatin1(kMosquitto));
        proc_.setArguments({QStringLiteral("-c"), conf});
        proc_.start();
        const QDeadlineTimer deadline(kStartLimitMs);
        while (!deadline.hasExpired() && proc_.state() != QProcess::NotRunning) {
            if (acceptsOnLoopback(port)) {
                port_ = port;
                return;
            }
            proc_.waitForReadyRead(kRetryMs);  // wakes early on the broker's log lines
        }
    }
    ~MosquittoBroker() {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
        proc_.waitForFinished(5000);
    }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // 0 when the broker did not start; log() then says why.
    int port() const { return port_; }
    QByteArray log() { return proc_.readAllStandardError() + proc_.readAllStandardOutput(); }

private:
    QString passwordFile() const { return dir_.filePath(QStringLiteral("passwd")); }
    bool writePasswordFile(const QString& user, const QString& password) {
        QFile f(passwordFile());
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write((user + u':' + password + u'\n').toUtf8());
        f.close();
        QProcess hash;
        hash.start(QString::fromLatin1(kMosquittoPasswd), {QStringLiteral("-U"), passwordFile()});
        return hash.waitForFinished(kStartLimitMs) && hash.exitCode() == 0;
    }

    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
};

}  // namespace lumo::test
