#include "net_link.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <algorithm>
#include <optional>

#include "errors.h"
#include "failure_reason.h"
#include "frame.h"
#include "local_wait.h"

namespace lumo {

namespace {

std::optional<uint32_t> ipv4Of(const QHostAddress& a) {
    bool ok = false;
    const uint32_t v4 = a.toIPv4Address(&ok);
    return ok ? std::optional(v4) : std::nullopt;
}

}  // namespace

NetLink::NetLink(HostSource host, Settings settings)
    : host_(std::move(host)), settings_(settings) {}

NetLink::~NetLink() = default;

Message NetLink::peerName() const {
    return Message::plain(peer());
}

QString NetLink::peer() const {
    return QStringLiteral("%1:%2")
        .arg(currentHost_.isEmpty() ? QStringLiteral("(no address)") : currentHost_)
        .arg(settings_.port);
}

Message NetLink::connectFailure(const TcpError& error) const {
    const QStringList args{peer()};
    switch (error.failure) {
        case TcpFailure::Refused:
            return Message("err_connect_refused", args);
        case TcpFailure::Unreachable:
            return Message("err_network_unreachable", args);
        default:
            return Message("err_connect_failed", args).add(tcpReason(error));
    }
}

Message NetLink::connectTimeout() const {
    return Message("err_connect_timeout", {peer(), QString::number(settings_.connectTimeoutMs)});
}

// An address as typed is taken as it stands; a name is looked up within the connect limit, in
// a local event loop so the window still repaints.
uint32_t NetLink::addressOf(const QDeadlineTimer& deadline) const {
    if (const auto v4 = ipv4Of(QHostAddress(currentHost_))) return *v4;
    std::optional<QHostInfo> info;
    {
        LocalWait wait(int(std::max<qint64>(0, deadline.remainingTime())));
        QObject context;  // gone with the wait: a late answer is dropped
        QHostInfo::lookupHost(currentHost_, &context, [&](const QHostInfo& i) {
            info = i;
            wait.quit();
        });
        if (!wait.until([&] { return info.has_value(); })) throw LinkError(connectTimeout());
    }
    for (const QHostAddress& a : info->addresses())
        if (const auto v4 = ipv4Of(a)) return *v4;
    throw LinkError("err_host_not_found", {peer()});
}

bool NetLink::open() {
    port_.reset();
    currentHost_ = host_ ? host_().trimmed() : QString();
    if (currentHost_.isEmpty()) throw LinkError("err_no_address", {});
    if (!isPortNumber(settings_.port))
        throw SettingError("err_bad_command_port", {QString::number(settings_.port)});

    const QDeadlineTimer deadline(settings_.connectTimeoutMs);
    TcpConnectResult attempt = startTcpConnect(addressOf(deadline), uint16_t(settings_.port));
    if (!attempt.port) throw LinkError(connectFailure(attempt.error));
    // The whole limit, repainting between slices: a lost SYN is only sent again about a second
    // later, so giving up at the end of a first short wait would be wrong. A near host has
    // answered by the first look.
    TcpPort& port = *attempt.port;
    const bool ended =
        pollUntil(int(std::max<qint64>(0, deadline.remainingTime())),
                  [&] { return port.connectEnded(); }, [&](int ms) { port.waitWritable(ms); });
    if (!ended) throw LinkError(connectTimeout());
    if (!port.isConnected()) throw LinkError(connectFailure(port.error()));
    port_ = std::move(attempt.port);
    return true;
}

bool NetLink::write(const uint8_t* buf, int32_t len) {
    if (len <= 0) return true;
    if (!port_ || !port_->isConnected()) throw LinkError("err_not_connected", {peer()});
    const uint8_t* at = buf;
    size_t left = size_t(len);
    bool broken = false;
    // Hands the bytes to the system; only a full send buffer makes us wait. A refused write
    // (the peer reset the connection) ends the exchange here, before the next chunk.
    auto push = [&] {
        while (left > 0) {
            size_t n = 0;
            switch (port_->writeSome(at, left, n)) {
                case TcpPort::Io::Done:
                    at += n;
                    left -= n;
                    break;
                case TcpPort::Io::Again:
                    return false;
                case TcpPort::Io::Closed:
                case TcpPort::Io::Failed:
                    broken = true;
                    return true;
            }
        }
        return true;
    };
    if (!pollUntil(settings_.readTimeoutMs, push, [this](int ms) { port_->waitWritable(ms); }))
        throw LinkError("err_send_stalled", {peer(), QString::number(settings_.readTimeoutMs)});
    if (broken)
        throw LinkError(Message("err_send_broken", {peer()}).add(tcpReason(port_->error())));
    return true;
}

bool NetLink::read(uint8_t* buf, uint32_t& len) {
    // Collects one whole reply frame: the header, then the body it announces (at most what the
    // buffer holds), until it is complete or the read limit has passed.
    len = 0;
    ReplyCollector reply(buf);
    bool ended = !port_ || !port_->isConnected();
    auto drain = [&] {
        reply.drain([&](uint8_t* at, int room) -> int64_t {
            if (ended) return 0;
            size_t n = 0;
            switch (port_->readSome(at, size_t(room), n)) {
                case TcpPort::Io::Done:
                    return int64_t(n);
                case TcpPort::Io::Again:
                    return 0;
                case TcpPort::Io::Closed:
                case TcpPort::Io::Failed:
                    ended = true;
                    return 0;
            }
            return 0;
        });
        return !reply.incomplete() || ended;
    };
    // The reply cannot be there the moment the request has gone: wait for it before the first
    // read rather than make a read that finds nothing.
    const QDeadlineTimer deadline(settings_.readTimeoutMs);
    if (!ended) port_->waitReadable(std::min(kRepaintSliceMs, settings_.readTimeoutMs));
    pollUntil(int(std::max<qint64>(0, deadline.remainingTime())), drain,
              [this](int ms) { port_->waitReadable(ms); });
    // The request went out whole before the peer closed: it may have been carried out.
    if (reply.got() == 0 && ended) throw LostReplyError("err_reply_lost", {peer()}, peer());
    // What came is handed over as it is, foreign or cut short; the exchange judges it.
    len = uint32_t(reply.got());
    return true;
}

bool NetLink::close() {
    port_.reset();
    return true;
}

bool NetLink::connected() const {
    // The peer may have closed while nothing was read; look at the socket before trusting it.
    return port_ && port_->isConnected() && !port_->peerGone();
}

}  // namespace lumo
