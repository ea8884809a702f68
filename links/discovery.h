#pragma once
// Hearing print servers announce themselves on the local network: the announcement decoder,
// the list of servers heard so far (one entry per sender address) and the UDP listener.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "codepage.h"
#include "message.h"

class QUdpSocket;

namespace lumo {

// Datagrams are received into this many bytes; anything beyond is cut off by the socket.
inline constexpr int kDatagramBufferSize = 8192;
// The most datagrams the listener reads from a socket before the event loop turns again.
inline constexpr int kDatagramsPerTurn = 32;

// The body of an announcement frame (magic AA 55, length, byte-sum checksum, body), or nullopt
// when the datagram is short, foreign or damaged. Bytes after the frame are ignored.
std::optional<QByteArray> decodeAnnouncement(const QByteArray& datagram);

// The "name" member of an announcement body: a string decoded with the code page, a number in
// decimal, true/false. nullopt when the body is not a JSON object or "name" is missing, null,
// an array or an object.
std::optional<QString> announcementName(const QByteArray& body, const CodePage& codepage);

// A datagram's source as the device list keeps it: dotted IPv4, also for an IPv4-mapped IPv6
// sender (::ffff:a.b.c.d); a pure IPv6 sender keeps its text form (with its scope, if any).
QString announcementAddress(const QHostAddress& sender);

struct DeviceEntry {
    QString address;
    QString name;
};

// The most print servers a device list holds. Any host of the network can announce from as
// many addresses as it likes (IPv6 gives it plenty), and each entry keeps a name of up to a
// datagram's size; past this many a new address is not listed.
inline constexpr qsizetype kMaxDevices = 1024;

// The print servers heard so far, in the order they were first heard, one entry per sender
// address. Never cleared; at most kMaxDevices entries.
class DeviceList {
public:
    // Replaces the name of the entry whose address matches exactly (case-sensitive), otherwise
    // appends an entry. Returns the index of the entry that now holds name, or -1 when the
    // address is new and the list is full.
    qsizetype AddDevice(const QString& name, const QString& address);

    qsizetype size() const { return entries_.size(); }
    const DeviceEntry& at(qsizetype i) const { return entries_.at(i); }
    const QList<DeviceEntry>& entries() const { return entries_; }

private:
    QList<DeviceEntry> entries_;
    QHash<QString, qsizetype> index_;  // address to entry: a flood is looked up per datagram
};

// Listens for announcements on one UDP port (all IPv4 addresses, and all IPv6 addresses where
// the system has IPv6) and records each valid one in the device list it owns. Lives on the
// thread that created it (the UI thread) and receives through its event loop.
class DiscoveryListener : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryListener(QObject* parent = nullptr);
    ~DiscoveryListener() override;

    // Binds both sockets without sharing the port, so a port in use is reported. Returns an
    // empty message on success, otherwise the reason the IPv4 bind failed (nothing then listens).
    // A failed IPv6 bind alone is not an error: the listener goes on with IPv4.
    // Port 0 picks a free port (IPv6 then takes the same one); port() tells which.
    Message start(quint16 port);
    void stop();

    bool isActive() const;
    bool listensOnIPv6() const;
    quint16 port() const;

    // The code page announced names are decoded with; the system's until set.
    void setCodePage(CodePage codepage) { codepage_ = std::move(codepage); }

    // Kept across stop() and start(): the list lives as long as the listener.
    const DeviceList& devices() const { return devices_; }

signals:
    // After the announcement has been recorded in devices(); not for a new address that a full
    // list has no room for.
    void deviceAnnounced(const QString& address, const QString& name);

private:
    static std::unique_ptr<QUdpSocket> newSocket();
    void readPending(QUdpSocket* socket);
    void handleDatagram(const QByteArray& datagram, const QHostAddress& sender);

    std::unique_ptr<QUdpSocket> ipv4_;
    std::unique_ptr<QUdpSocket> ipv6_;
    DeviceList devices_;
    CodePage codepage_;
};

// The local machine's IPv4 addresses joined with ", ", for the discovery dialog's footer.
QString LocalIP();
// The rule LocalIP applies to the addresses of the interfaces that are up: IPv4 only, in the
// given order; loopback only when nothing else is there; a single space when nothing is left.
QString localIPText(const QList<QHostAddress>& addresses);

}  // namespace lumo
