#include "discovery.h"

#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>

#include "errors.h"
#include "frame.h"
#include "jsontext.h"

namespace lumo {

std::optional<QByteArray> decodeAnnouncement(const QByteArray& datagram) {
    if (datagram.size() < kHeaderSize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.constData());
    const THead head = readHead(bytes);
    if (head.start != kAnnounceMagic) return std::nullopt;
    if (kHeaderSize + qsizetype(head.size) > datagram.size()) return std::nullopt;
    if (byteSum(bytes + kHeaderSize, head.size) != head.crc) return std::nullopt;
    return datagram.mid(kHeaderSize, head.size);
}

std::optional<QString> announcementName(const QByteArray& body, const CodePage& codepage) {
    try {
        return jsonText(parseReplyObject(body).value(QStringLiteral("name")),
                        QStringLiteral("name"), codepage);
    } catch (const ReplyError&) {
        return std::nullopt;
    }
}

QString announcementAddress(const QHostAddress& sender) {
    if (sender.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR a = sender.toIPv6Address();
        bool mapped = a[10] == 0xFF && a[11] == 0xFF;
        for (int i = 0; i < 10 && mapped; ++i) mapped = a[i] == 0;
        // The network link connects to this text, and a mapped address is an IPv4 peer.
        if (mapped) return QHostAddress(sender.toIPv4Address()).toString();
    }
    return sender.toString();
}

qsizetype DeviceList::AddDevice(const QString& name, const QString& address) {
    if (const auto known = index_.constFind(address); known != index_.cend()) {
        entries_[*known].name = name;
        return *known;
    }
    if (entries_.size() >= kMaxDevices) return -1;
    entries_.append(DeviceEntry{address, name});
    index_.insert(address, entries_.size() - 1);
    return entries_.size() - 1;
}

DiscoveryListener::DiscoveryListener(QObject* parent) : QObject(parent) {}

DiscoveryListener::~DiscoveryListener() = default;

// Announcements arrive from the local network itself: no proxy applies, and asking the system
// for one starts a helper thread that the bind would wait for.
std::unique_ptr<QUdpSocket> DiscoveryListener::newSocket() {
    auto s = std::make_unique<QUdpSocket>();
    s->setProxy(QNetworkProxy::NoProxy);
    return s;
}

Message DiscoveryListener::start(quint16 port) {
    stop();
    auto ipv4 = newSocket();
    // Without address sharing a second listener on the port fails here instead of silently
    // splitting the announcements with the first.
    if (!ipv4->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
        return Message("err_discovery_listen", {QString::number(port), ipv4->errorString()});

    auto ipv6 = newSocket();
    if (!ipv6->bind(QHostAddress::AnyIPv6, ipv4->localPort(), QAbstractSocket::DontShareAddress))
        ipv6.reset();  // no IPv6 here: IPv4 carries the announcements alone

    for (QUdpSocket* s : {ipv4.get(), ipv6.get()}) {
        if (s) connect(s, &QUdpSocket::readyRead, this, [this, s] { readPending(s); });
    }
    ipv4_ = std::move(ipv4);
    ipv6_ = std::move(ipv6);
    return {};
}

void DiscoveryListener::stop() {
    ipv4_.reset();
    ipv6_.reset();
}

bool DiscoveryListener::isActive() const {
    return ipv4_ != nullptr;
}

bool DiscoveryListener::listensOnIPv6() const {
    return ipv6_ != nullptr;
}

quint16 DiscoveryListener::port() const {
    return ipv4_ ? ipv4_->localPort() : 0;
}

void DiscoveryListener::readPending(QUdpSocket* socket) {
    // A bounded number per turn: under a flood the socket never runs dry, and reading until it
    // does would hold the event loop (and the window) for as long as the flood lasts. What is
    // left keeps the socket readable, so the next turn reads on.
    for (int n = 0; n < kDatagramsPerTurn && socket->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = socket->receiveDatagram(kDatagramBufferSize);
        if (!d.isValid()) break;  // the read failed; the next readyRead tries again
        // One bad datagram must never end the listening; it is simply lost.
        try {
            handleDatagram(d.data(), d.senderAddress());
        } catch (...) {
        }
    }
}

void DiscoveryListener::handleDatagram(const QByteArray& datagram, const QHostAddress& sender) {
    const std::optional<QByteArray> body = decodeAnnouncement(datagram);
    if (!body) return;
    const std::optional<QString> name = announcementName(*body, codepage_);
    if (!name) return;
    const QString address = announcementAddress(sender);
    if (devices_.AddDevice(*name, address) < 0) return;
    emit deviceAnnounced(address, *name);
}

QString localIPText(const QList<QHostAddress>& addresses) {
    QStringList outside, loopback;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
        (a.isLoopback() ? loopback : outside).append(a.toString());
    }
    // Loopback is only worth showing when it is all the machine has.
    const QStringList& shown = outside.isEmpty() ? loopback : outside;
    return shown.isEmpty() ? QStringLiteral(" ") : shown.join(QStringLiteral(", "));
}

QString LocalIP() {
    QList<QHostAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        if (!i.flags().testFlag(QNetworkInterface::IsUp)) continue;
        const auto entries = i.addressEntries();
        for (const QNetworkAddressEntry& e : entries) addresses.append(e.ip());
    }
    return localIPText(addresses);
}

}  // namespace lumo
