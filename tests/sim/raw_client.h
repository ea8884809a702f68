#pragma once
// Talks to the real lumo-sim as a raw TCP client, and runs it to its end for option errors.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <optional>

namespace simtest {

// Upper bound of every wait; the waits end as soon as their event happens.
inline constexpr int kWaitMs = 10000;

// The next line lumo-sim prints after its ready line; empty when none came within kWaitMs.
QString nextLine(QProcess& sim);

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
