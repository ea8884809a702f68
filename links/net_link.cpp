#include "net_link.h"

#include <algorithm>

#include "errors.h"
#include "frame.h"
#include "local_wait.h"

namespace lumo {

namespace {
QString reason(const QTcpSocket& s) {
    switch (s.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("connection refused");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("host not found");
        case QAbstractSocket::NetworkError:
            return QStringLiteral("network unreachable");
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("the print server closed the connection");
        default:
            return s.errorString();
    }
}
}  // namespace

NetLink::NetLink(HostSource host, Settings settings)
    : host_(std::move(host)), settings_(settings), socket_(std::make_unique<QTcpSocket>()) {}

NetLink::~NetLink() = default;

QString NetLink::peer() const {
    return QStringLiteral("%1:%2")
        .arg(currentHost_.isEmpty() ? QStringLiteral("(no address)") : currentHost_)
        .arg(settings_.port);
}

void NetLink::fail(const QString& what) const {
    throw LinkError(QString(what).replace(QStringLiteral("%peer"), peer()));
}

bool NetLink::open() {
    // A fresh socket per exchange: the old one and its engine go at once instead of piling up
    // as deferred deletions when no event loop runs between commands (the command line).
    socket_ = std::make_unique<QTcpSocket>();
    currentHost_ = host_ ? host_().trimmed() : QString();
    if (currentHost_.isEmpty())
        throw LinkError(QStringLiteral("no print server address is set; connect to one first"));
    if (settings_.port < 1 || settings_.port > 65535)
        throw LinkError(QStringLiteral("the command port %1 is no port number (1 to 65535); "
                                       "correct command_port in config.ini")
                            .arg(settings_.port));

    socket_->connectToHost(currentHost_, quint16(settings_.port),
                           QIODevice::ReadWrite | QIODevice::Unbuffered,
                           QAbstractSocket::IPv4Protocol);
    const bool settled = pollUntil(
        settings_.connectTimeoutMs,
        [this] {
            return socket_->state() == QAbstractSocket::ConnectedState ||
                   socket_->state() == QAbstractSocket::UnconnectedState;
        },
        [this](int ms) {
            // A blocking wait would resolve a host name synchronously; let the lookup run in
            // the background instead.
            if (socket_->state() == QAbstractSocket::HostLookupState) {
                LocalWait lookup(ms);
                lookup.quitOn(socket_.get(), &QTcpSocket::stateChanged);
                lookup.exec();
            } else {
                socket_->waitForConnected(ms);
            }
        });
    if (!settled) {
        socket_->abort();
        fail(QStringLiteral("cannot reach %peer: no answer within %1 ms; check the address and "
                            "that the print server is on")
                 .arg(settings_.connectTimeoutMs));
    }
    if (socket_->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral(
                 "cannot reach %peer: %1; check the address and that the print server is on")
                 .arg(reason(*socket_)));
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool NetLink::write(const uint8_t* buf, int32_t len) {
    if (len <= 0) return true;
    if (socket_->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("cannot send to %peer: not connected"));
    socket_->write(reinterpret_cast<const char*>(buf), len);
    // Hand the bytes to the system now; only a full send buffer makes us wait.
    while (socket_->bytesToWrite() > 0 && socket_->flush()) {
    }
    if (socket_->bytesToWrite() > 0) {
        const bool drained = pollUntil(
            settings_.readTimeoutMs,
            [this] {
                return socket_->bytesToWrite() == 0 ||
                       socket_->state() != QAbstractSocket::ConnectedState;
            },
            [this](int ms) { socket_->waitForBytesWritten(ms); });
        if (socket_->state() != QAbstractSocket::ConnectedState)
            fail(QStringLiteral("the connection to %peer broke while sending: %1")
                     .arg(reason(*socket_)));
        if (!drained)
            fail(QStringLiteral("sending to %peer stalled for %1 ms").arg(settings_.readTimeoutMs));
    }
    return true;
}

bool NetLink::read(uint8_t* buf, uint32_t& len) {
    // Collects one whole reply frame: the header, then the body it announces (at most what the
    // buffer holds), until it is complete or the read limit has passed.
    len = 0;
    int got = 0;
    auto needed = [&] {
        if (got < kHeaderSize) return kHeaderSize;
        return kHeaderSize + std::min<int>(readHead(buf).size, kMaxBodySize);
    };
    auto drain = [&] {
        while (got < needed()) {
            const qint64 n = socket_->read(reinterpret_cast<char*>(buf) + got, needed() - got);
            if (n <= 0) break;
            got += int(n);
        }
    };
    drain();
    pollUntil(
        settings_.readTimeoutMs,
        [&] {
            drain();
            return got >= needed() || socket_->state() != QAbstractSocket::ConnectedState;
        },
        [this](int ms) { socket_->waitForReadyRead(ms); });
    drain();
    if (got == 0 && socket_->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("%peer closed the connection without answering"));
    len = uint32_t(got);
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
