/*
 * Runs lumo-sim as a child process and talks to it over a blocking socket, so a test reads as
 * straight-line code without an event loop. Bytes that have arrived but were not handed out stay
 * in pending_, which the reading methods share, so one call may read ahead without losing data for
 * the next. ask() joins the parts: a fresh connection, one frame out, one frame back, checked by
 * validBody() and parsed. Failures show as short or empty results, which the caller has to check.
 */
#include "raw_client.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

#include "frame.h"

namespace simtest {

QString nextLine(QProcess& sim) {
    QDeadlineTimer deadline(kWaitMs);
    // Ends on a full line, on the end of the process or at the deadline, so a simulator that exits
    // early does not cost the whole wait.
    while (!sim.canReadLine() && sim.state() != QProcess::NotRunning && !deadline.hasExpired())
        sim.waitForReadyRead(int(deadline.remainingTime()));
    return QString::fromLatin1(sim.readLine()).trimmed();
}

Finished runToEnd(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(LUMO_SIM), args);
    // A process that hangs is killed and waited for, and the result keeps its default status of
    // -1.
    if (!p.waitForFinished(kWaitMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // A crash also gives -1, because an exit code means something only after a normal exit.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

Client::Client(quint16 port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    socket_.waitForConnected(kWaitMs);
}

void Client::send(const QByteArray& bytes) {
    socket_.write(bytes);
    // One wait may write just part of the data, so this repeats until the buffer is empty or a
    // wait fails.
    while (socket_.bytesToWrite() > 0 && socket_.waitForBytesWritten(kWaitMs)) {
    }
}

void Client::sendFrame(const QByteArray& body) {
    send(lumo::encodeFrame(body));
}

QByteArray Client::readSome(int ms) {
    if (pending_.isEmpty() && socket_.bytesAvailable() == 0) socket_.waitForReadyRead(ms);
    QByteArray out = pending_ + socket_.readAll();
    pending_.clear();
    return out;
}

QByteArray Client::readExactly(qsizetype n) {
    QDeadlineTimer deadline(kWaitMs);
    // Counts the bytes on both sides, kept and still in the socket, since either may already hold
    // part of the answer.
    while (pending_.size() + socket_.bytesAvailable() < n &&
           socket_.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        socket_.waitForReadyRead(int(deadline.remainingTime()));
    pending_ += socket_.readAll();
    // Bytes beyond n stay in pending_, so a second frame that came with the first is there for the
    // next call.
    const QByteArray out = pending_.left(n);
    pending_.remove(0, out.size());
    return out;
}

QByteArray Client::readFrame() {
    QByteArray frame = readExactly(lumo::kHeaderSize);
    // A partial header goes back as it is: its size field cannot be read yet.
    if (frame.size() < lumo::kHeaderSize) return frame;
    const auto head = lumo::readHead(reinterpret_cast<const uint8_t*>(frame.constData()));
    return frame + readExactly(head.size);
}

bool Client::waitClosed(int ms) {
    if (socket_.state() == QAbstractSocket::UnconnectedState) return true;
    QDeadlineTimer deadline(ms);
    while (socket_.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        // Reading drains whatever came before the end, so the end itself is seen.
        socket_.waitForReadyRead(int(deadline.remainingTime()));
        // Keeps the drained bytes, so they can still be read after the close.
        pending_ += socket_.readAll();
    }
    return socket_.state() == QAbstractSocket::UnconnectedState;
}

std::optional<QByteArray> validBody(const QByteArray& frame) {
    if (frame.size() < lumo::kHeaderSize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
    const auto head = lumo::readHead(bytes);
    // The length must match exactly, so a frame cut short by a closed connection is refused before
    // its sum is read.
    if (head.start != lumo::kCommandMagic || frame.size() != lumo::kHeaderSize + head.size ||
        lumo::byteSum(bytes + lumo::kHeaderSize, head.size) != head.crc)
        return std::nullopt;
    return frame.mid(lumo::kHeaderSize);
}

QJsonObject ask(quint16 port, const QByteArray& body) {
    Client c(port);
    c.sendFrame(body);
    const auto reply = validBody(c.readFrame());
    if (!reply) return {};
    // The reply has one byte per character, but fromJson expects UTF-8. Going through Latin-1
    // turns a raw 0xE9 into the two bytes C3 A9.
    return QJsonDocument::fromJson(QString::fromLatin1(*reply).toUtf8()).object();
}

}  // namespace simtest
