#pragma once
// Drives the real lumo-sim: starts it on a free port, and talks to it as a raw TCP client.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <optional>

namespace simtest {

// Upper bound of every wait; the waits end as soon as their event happens.
inline constexpr int kWaitMs = 10000;

class SimProcess {
public:
    // Starts lumo-sim with args plus --port 0 and waits for its "command-port N" line.
    explicit SimProcess(const QStringList& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ready() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // Waits for the next standard-output line; empty when none came.
    QString nextLine();
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// Runs lumo-sim to its end (for option errors); stdout and stderr together.
struct Finished {
    int status = -1;
    QString output;
};
Finished runToEnd(const QStringList& args);

class Client {
public:
    explicit Client(quint16 port);
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes);
    void sendFrame(const QByteArray& body);
    // Whatever arrives next (at least one byte) within ms; empty when nothing came.
    QByteArray readSome(int ms = kWaitMs);
    // Exactly n bytes, or fewer if the connection ended or kWaitMs passed.
    QByteArray readExactly(qsizetype n);
    // One frame: the header and the body its size announces.
    QByteArray readFrame();
    bool waitClosed(int ms = kWaitMs);
    void close() { socket_.disconnectFromHost(); }

private:
    QTcpSocket socket_;
    QByteArray pending_;
};

// The body of a frame whose magic and checksum are right; nullopt otherwise.
std::optional<QByteArray> validBody(const QByteArray& frame);
// One exchange on a fresh connection: the reply body, parsed one character per byte.
QJsonObject ask(quint16 port, const QByteArray& body);

}  // namespace simtest
