#include "tcp_command_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "first_bytes.h"
#include "frame.h"

namespace lumo::sim {

namespace {

// Firmware bytes are summed straight out of the socket in pieces this big, never stored whole.
constexpr qint64 kFirmwareChunk = 256 * 1024;
// How often accepting is tried again while descriptors are short and no connection closes.
constexpr int kAcceptRetryMs = 250;

// One client connection: frames in, replies out through an outbox that keeps their order while
// faults hold pieces back.
class CommandConnection : public QObject {
public:
    CommandConnection(QTcpSocket* socket, FirmwareReceiver::Owner id, CommandHandler& handler,
                      FirmwareReceiver& firmware, const Faults& faults, QObject* parent)
        : QObject(parent),
          socket_(socket),
          id_(id),
          handler_(handler),
          firmware_(firmware),
          faults_(faults) {
        socket_->setParent(this);
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket_, &QTcpSocket::readyRead, this, &CommandConnection::readAvailable);
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        expiry_.setSingleShot(true);
        connect(&expiry_, &QTimer::timeout, this, &CommandConnection::uploadDeadline);
        readAvailable();
    }
    ~CommandConnection() override { firmware_.release(id_); }

private:
    struct Piece {
        QByteArray bytes;
        int waitMs = 0;
        bool close = false;  // close the connection instead of sending
    };

    void readAvailable() {
        if (closing_) {
            socket_->readAll();
            return;
        }
        if (!decided_ && !decide()) return;
        for (;;) {
            noticeLostUpload();
            const bool progressed = firmware_.ownedBy(id_) ? takeFirmware() : takeFrame();
            if (!progressed || closing_) return;
        }
    }

    // The first bytes settle what a connection is. It carries an upload whose own connection
    // dropped only when one waits for a taker and the bytes cannot open a valid command frame:
    // a command is never taken for firmware. False while too few bytes have come to tell.
    bool decide() {
        if (socket_->bytesAvailable() == 0) return false;
        if (firmware_.claimable()) {
            switch (classifyFirstBytes(socket_->peek(kHeaderSize + kMaxBodySize))) {
                case FirstBytes::TooFew:
                    return false;
                case FirstBytes::NotCommand:
                    if (firmware_.claim(id_)) startOwning();
                    break;
                case FirstBytes::Command:
                    break;
            }
        }
        decided_ = true;
        return true;
    }

    void startOwning() {
        owning_ = true;
        expiry_.start(int(firmware_.msLeft()));
    }

    void stopOwning() {
        owning_ = false;
        expiry_.stop();
    }

    // Bytes keep an upload alive, so the deadline moves on until it holds.
    void uploadDeadline() {
        noticeLostUpload();
        if (owning_) expiry_.start(int(firmware_.msLeft()));
    }

    // The upload this connection carried ended without a verdict (no byte came within the read
    // limit, or another announcement replaced it): the client hears that it failed rather than
    // waiting for a verdict that never comes. Its further bytes are commands again.
    void noticeLostUpload() {
        if (!owning_ || firmware_.ownedBy(id_)) return;
        stopOwning();
        if (closing_) return;
        answer(handler_.verdict(false));
    }

    bool takeFirmware() {
        qint64 used = 0;
        std::optional<bool> verdict;
        if (!buffer_.isEmpty()) {  // bytes that came right behind the announcement
            verdict = firmware_.feed(id_, buffer_.constData(), buffer_.size(), used);
            buffer_.remove(0, used);
        }
        while (!verdict) {
            if (!firmware_.ownedBy(id_)) return true;  // lost on the way; the caller tells
            const qint64 want = std::min(kFirmwareChunk, firmware_.remaining());
            qint64 n = 0;
            if (want > 0) {
                chunk_.resize(want);
                n = socket_->read(chunk_.data(), want);
                if (n <= 0) return false;
            }
            verdict = firmware_.feed(id_, chunk_.data(), n, used);
        }
        stopOwning();
        answer(handler_.verdict(*verdict));
        return true;
    }

    bool takeFrame() {
        buffer_.append(socket_->readAll());
        if (buffer_.size() < kHeaderSize) return false;
        const THead head = readHead(reinterpret_cast<const uint8_t*>(buffer_.constData()));
        if (head.start != kCommandMagic || head.size > kMaxBodySize) {
            shut();  // no way to find the next frame in this stream
            return false;
        }
        if (buffer_.size() < kHeaderSize + head.size) return false;
        const QByteArray body = buffer_.mid(kHeaderSize, head.size);
        buffer_.remove(0, kHeaderSize + head.size);
        // A request damaged on the way is not carried out.
        if (byteSum(reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size())) !=
            head.crc) {
            answer(handler_.verdict(false));
            return true;
        }
        const CommandHandler::Response r = handler_.handle(body);
        answer(r.body);
        if (r.updateAnnounced && firmware_.claim(id_)) startOwning();
        return true;
    }

    void answer(const QByteArray& reply) {
        if (faults_.silent) return;
        if (faults_.close) {
            outbox_.push_back({{}, faults_.delayMs, true});
            return pump();
        }
        const QByteArray body = faults_.garbage ? garbageBody() : reply;
        QByteArray frame = encodeFrame(body);
        auto* head = reinterpret_cast<uint8_t*>(frame.data());
        if (faults_.badCrc) {
            const THead h = readHead(head);
            writeHead(head, h.start, h.size, h.crc + 1);
        }
        if (faults_.badMagic) std::swap(head[0], head[1]);
        if (faults_.splitMs >= 0) {
            const qsizetype cut = kHeaderSize + body.size() / 2;
            outbox_.push_back({frame.left(cut), faults_.delayMs});
            outbox_.push_back({frame.mid(cut), faults_.splitMs});
        } else {
            outbox_.push_back({frame, faults_.delayMs});
        }
        pump();
    }

    void pump() {
        while (!waiting_ && !outbox_.empty()) {
            Piece& next = outbox_.front();
            if (next.waitMs > 0) {
                waiting_ = true;
                QTimer::singleShot(next.waitMs, Qt::PreciseTimer, this, [this] {
                    waiting_ = false;
                    outbox_.front().waitMs = 0;
                    pump();
                });
                return;
            }
            const Piece piece = std::move(next);
            outbox_.pop_front();
            if (piece.close) return shut();
            socket_->write(piece.bytes);
            socket_->flush();  // each piece leaves on its own
        }
    }

    void shut() {
        closing_ = true;
        outbox_.clear();
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    const FirmwareReceiver::Owner id_;
    CommandHandler& handler_;
    FirmwareReceiver& firmware_;
    const Faults& faults_;
    QByteArray buffer_;
    QByteArray chunk_;
    std::deque<Piece> outbox_;
    QTimer expiry_;         // while owning: when the upload runs out of time
    bool decided_ = false;  // its first bytes have settled what this connection is
    bool owning_ = false;   // carries the pending upload
    bool waiting_ = false;
    bool closing_ = false;
};

}  // namespace

TcpCommandServer::TcpCommandServer(CommandHandler& handler, FirmwareReceiver& firmware,
                                   Faults faults, QObject* parent)
    : QObject(parent), handler_(handler), firmware_(firmware), faults_(faults) {
    acceptRetry_.setInterval(kAcceptRetryMs);
    connect(&acceptRetry_, &QTimer::timeout, this, &TcpCommandServer::retryAccepting);
}

bool TcpCommandServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (!server_.listen(address, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(server_.errorString());
        return false;
    }
#ifdef Q_OS_UNIX
    // QTcpServer's socket keeps the first error it meets for good: after an empty accept queue it
    // takes running out of descriptors for a passing state and spins, after running out it takes
    // every empty queue for a failure. So this side accepts by itself and reads errno.
    server_.pauseAccepting();
    incoming_ = new QSocketNotifier(server_.socketDescriptor(), QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, &TcpCommandServer::acceptQueued);
#else
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
    connect(&server_, &QTcpServer::acceptError, this, [this] {
        acceptPaused_ = true;  // QTcpServer paused itself
        acceptFailed(server_.errorString());
    });
#endif
    return true;
}

void TcpCommandServer::acceptQueued() {
#ifdef Q_OS_UNIX
    const int listening = int(server_.socketDescriptor());
    for (;;) {
        const int fd = ::accept(listening, nullptr, nullptr);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;  // that client left already
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            setAccepting(false);  // the queue stays readable; waiting beats spinning
            acceptFailed(qt_error_string(error));
            return;
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        auto* socket = new QTcpSocket;
        if (socket->setSocketDescriptor(fd)) {
            serve(socket);
        } else {
            ::close(fd);
            delete socket;
        }
    }
#endif
}

void TcpCommandServer::serve(QTcpSocket* socket) {
    auto* connection = new CommandConnection(socket, nextId_++, handler_, firmware_, faults_, this);
    // Its descriptor is closed right after; the next accept comes in a later turn.
    connect(connection, &QObject::destroyed, this, &TcpCommandServer::resumeAccepting);
}

void TcpCommandServer::acceptFailed(const QString& why) {
    failedSinceRetry_ = true;
    if (acceptRetry_.isActive()) return;  // this episode is reported already
    acceptRetry_.start();
    emit trouble(QStringLiteral("cannot accept connections on port %1: %2; accepting again as "
                                "descriptors free up (ulimit -n raises their limit)")
                     .arg(port())
                     .arg(why));
}

void TcpCommandServer::setAccepting(bool on) {
    acceptPaused_ = !on;
    if (incoming_)
        incoming_->setEnabled(on);
    else if (on)
        server_.resumeAccepting();
}

void TcpCommandServer::resumeAccepting() {
    if (acceptPaused_) setAccepting(true);
}

void TcpCommandServer::retryAccepting() {
    if (!failedSinceRetry_) return acceptRetry_.stop();  // the episode is over
    failedSinceRetry_ = false;
    resumeAccepting();
}

}  // namespace lumo::sim
