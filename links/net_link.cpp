#include "net_link.h"

#include <algorithm>

#include "errors.h"
#include "failure_reason.h"
#include "frame.h"
#include "local_wait.h"

namespace lumo {

NetLink::NetLink(HostSource host, Settings settings)
    : host_(std::move(host)), settings_(settings), socket_(std::make_unique<QTcpSocket>()) {}

NetLink::~NetLink() = default;

Message NetLink::peerName() const {
    return Message::plain(peer());
}

QString NetLink::peer() const {
    return QStringLiteral("%1:%2")
        .arg(currentHost_.isEmpty() ? QStringLiteral("(no address)") : currentHost_)
        .arg(settings_.port);
}

void NetLink::newSocket() {
    // A fresh socket per exchange: the old one and its engine go at once instead of piling up
    // as deferred deletions when no event loop runs between commands (the command line).
    socket_ = std::make_unique<QTcpSocket>();
    lastError_.reset();
    // A sliced wait that times out reports SocketTimeoutError without harming the connection;
    // only the errors that end it say why it ended.
    QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, socket_.get(),
                     [this](QAbstractSocket::SocketError e) {
                         if (e != QAbstractSocket::SocketTimeoutError) {
                             lastError_ = e;
                             lastErrorText_ = socket_->errorString();
                         }
                     });
}

Message NetLink::connectFailure() const {
    const QStringList args{peer()};
    switch (lastError_.value_or(QAbstractSocket::UnknownSocketError)) {
        case QAbstractSocket::ConnectionRefusedError:
            return Message("err_connect_refused", args);
        case QAbstractSocket::HostNotFoundError:
            return Message("err_host_not_found", args);
        case QAbstractSocket::NetworkError:
            return Message("err_network_unreachable", args);
        default:
            return Message("err_connect_failed", {peer()})
                .add(socketReason(lastError_.value_or(QAbstractSocket::UnknownSocketError),
                                  lastErrorText_));
    }
}

Message NetLink::breakReason() const {
    return lastError_ ? socketReason(*lastError_, lastErrorText_) : Message("why_lost");
}

bool NetLink::open() {
    newSocket();
    currentHost_ = host_ ? host_().trimmed() : QString();
    if (currentHost_.isEmpty()) throw LinkError("err_no_address", {});
    if (!isPortNumber(settings_.port))
        throw SettingError("err_bad_command_port", {QString::number(settings_.port)});

    socket_->connectToHost(currentHost_, quint16(settings_.port),
                           QIODevice::ReadWrite | QIODevice::Unbuffered,
                           QAbstractSocket::IPv4Protocol);
    // The whole limit, with events between: a blocking wait would give up the attempt at the
    // end of its first slice, and a lost SYN is only sent again about a second later. A near
    // host has answered by the first look at the socket; a far one is waited for in a local
    // event loop that ends when the socket's state changes.
    const bool settled = pollUntil(
        settings_.connectTimeoutMs,
        [this] {
            return socket_->state() == QAbstractSocket::ConnectedState ||
                   socket_->state() == QAbstractSocket::UnconnectedState;
        },
        [this](int ms) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            const auto s = socket_->state();
            if (s == QAbstractSocket::ConnectedState || s == QAbstractSocket::UnconnectedState)
                return;
            LocalWait wait(ms);
            wait.quitOn(socket_.get(), &QAbstractSocket::stateChanged);
            wait.exec();
        });
    if (!settled) {
        socket_->abort();
        throw LinkError("err_connect_timeout",
                        {peer(), QString::number(settings_.connectTimeoutMs)});
    }
    if (socket_->state() != QAbstractSocket::ConnectedState) throw LinkError(connectFailure());
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool NetLink::write(const uint8_t* buf, int32_t len) {
    if (len <= 0) return true;
    if (socket_->state() != QAbstractSocket::ConnectedState)
        throw LinkError("err_not_connected", {peer()});
    // A refused write (the peer reset the connection) ends the exchange here, before the next
    // chunk: nothing more can arrive.
    if (socket_->write(reinterpret_cast<const char*>(buf), len) < 0)
        throw LinkError(Message("err_send_broken", {peer()}).add(breakReason()));
    // Hand the bytes to the system now; only a full send buffer makes us wait.
    while (socket_->bytesToWrite() > 0 && socket_->flush()) {
    }
    auto broken = [this] { return socket_->state() != QAbstractSocket::ConnectedState; };
    if (socket_->bytesToWrite() > 0 && !broken()) {
        const bool drained = pollUntil(
            settings_.readTimeoutMs, [&] { return socket_->bytesToWrite() == 0 || broken(); },
            [this](int ms) { socket_->waitForBytesWritten(ms); });
        if (!drained)
            throw LinkError("err_send_stalled", {peer(), QString::number(settings_.readTimeoutMs)});
    }
    if (broken()) throw LinkError(Message("err_send_broken", {peer()}).add(breakReason()));
    return true;
}

bool NetLink::read(uint8_t* buf, uint32_t& len) {
    // Collects one whole reply frame: the header, then the body it announces (at most what the
    // buffer holds), until it is complete or the read limit has passed.
    len = 0;
    ReplyCollector reply(buf);
    auto drain = [&] {
        reply.drain([this](uint8_t* at, int room) {
            return socket_->read(reinterpret_cast<char*>(at), room);
        });
        return !reply.incomplete() || socket_->state() != QAbstractSocket::ConnectedState;
    };
    pollUntil(settings_.readTimeoutMs, drain, [this](int ms) { socket_->waitForReadyRead(ms); });
    drain();
    // The request went out whole before the peer closed: it may have been carried out.
    if (reply.got() == 0 && socket_->state() != QAbstractSocket::ConnectedState)
        throw LostReplyError("err_reply_lost", {peer()}, peer());
    // What came is handed over as it is, foreign or cut short; the exchange judges it.
    len = uint32_t(reply.got());
    return true;
}

bool NetLink::close() {
    socket_->abort();
    return true;
}

bool NetLink::connected() const {
    if (socket_->state() != QAbstractSocket::ConnectedState) return false;
    // The peer may have closed while no events ran; look at the socket before trusting it.
    socket_->waitForReadyRead(0);
    return socket_->state() == QAbstractSocket::ConnectedState;
}

}  // namespace lumo
