#include "tcp_command_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "command_stream.h"

namespace lumo::sim {

namespace {

// Bytes go from the socket to the stream in pieces this big, so an upload is never held whole.
constexpr qint64 kReadChunk = 256 * 1024;
// How often accepting is tried again while descriptors are short and no connection closes.
constexpr int kAcceptRetryMs = 250;

// One client connection: moves bytes between its socket and a command stream.
class CommandConnection : public QObject {
public:
    CommandConnection(QTcpSocket* socket, FirmwareReceiver::Owner id, CommandHandler& handler,
                      FirmwareReceiver& firmware, const Faults& faults, QObject* parent)
        : QObject(parent),
          socket_(socket),
          stream_(id, handler, firmware, faults,
                  {[this](const QByteArray& piece) {
                       socket_->write(piece);
                       socket_->flush();
                   },
                   [this] { socket_->disconnectFromHost(); }}) {
        socket_->setParent(this);
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket_, &QTcpSocket::readyRead, this, &CommandConnection::readAvailable);
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        readAvailable();
    }

private:
    void readAvailable() {
        while (socket_->bytesAvailable() > 0) {
            chunk_.resize(std::min(kReadChunk, socket_->bytesAvailable()));
            const qint64 n = socket_->read(chunk_.data(), chunk_.size());
            if (n <= 0) return;
            stream_.receive(chunk_.constData(), n);  // an ended stream drops them
        }
    }

    QTcpSocket* socket_;
    CommandStream stream_;
    QByteArray chunk_;
};

}  // namespace

TcpCommandServer::TcpCommandServer(CommandHandler& handler, FirmwareReceiver& firmware,
                                   const Faults& faults, QObject* parent)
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
    auto* connection =
        new CommandConnection(socket, firmware_.newOwner(), handler_, firmware_, faults_, this);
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
