#pragma once
// What the simulated print server holds: identity, interfaces, USB ports, system and remote
// settings, the last firmware update. Also the reply documents built from it and the state file.
//
// Texts are kept the way the device receives them: one character per request byte (a byte
// 0x80..0xFF is the character U+0080..U+00FF); characters above U+00FF only come from JSON
// escapes. The reply writer turns them back into the same bytes.
#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>

namespace lumo::sim {

inline constexpr const char* kDefaultName = "Print Server";

// Accepted ranges of the whole-number settings.
struct Range {
    qint64 lo, hi;
    bool contains(qint64 v) const { return v >= lo && v <= hi; }
};
inline constexpr Range kPrintmodeRange{0, 1};
inline constexpr Range kRebootRange{0, 7};
inline constexpr Range kSwitchRange{0, 1};  // heartbeat, mDNS, wlan, dhcp
inline constexpr Range kRecvTimeoutRange{0, 65535};
inline constexpr Range kPortRange{1, 65535};

struct NetConfig {
    int dhcp = 0;
    QString ip, mask, gateway, dns;
    bool operator==(const NetConfig&) const = default;
};

struct UsbPort {
    QString dev;
    int port = 0;
    QString info;
    bool operator==(const UsbPort&) const = default;
};

struct RemoteService {
    QString appid, appkey, dvsno, server_url;
    bool operator==(const RemoteService&) const = default;
};

struct UpdateRecord {
    QString filename;
    qint64 size = 0;
    bool ok = false;
    QString sha256;  // of the bytes received, so a test can tell they are the file's own
    bool operator==(const UpdateRecord&) const = default;
};

struct DeviceState {
    QString name = QString::fromLatin1(kDefaultName);
    QString hardware = QStringLiteral("LPS-4U rev 2");
    QString software = QStringLiteral("2.3.1-sim");

    QString eth0Mac = QStringLiteral("02:4C:50:53:00:01");
    NetConfig eth0{0, QStringLiteral("192.168.1.100"), QStringLiteral("255.255.255.0"),
                   QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.1")};

    QString wlanMac = QStringLiteral("02:4C:50:53:00:02");
    NetConfig wlan{1, QStringLiteral("192.168.1.101"), QStringLiteral("255.255.255.0"),
                   QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.1")};
    bool wlanEnabled = true;
    QString wlanSsid = QStringLiteral("Office");
    QString wlanPassword;  // kept for joining the network; never shown in a reply

    QString g4Ip = QStringLiteral("10.64.12.7");
    QString g4Mac = QStringLiteral("02:4C:50:53:00:03");

    std::array<UsbPort, 4> usb{{
        {QStringLiteral("/dev/usb/lp0"), 9100, QStringLiteral("Generic Thermal Receipt 80mm")},
        {QStringLiteral("/dev/usb/lp1"), 9101, QStringLiteral("Generic Laser A4")},
        {QStringLiteral("none"), 9102, QStringLiteral("none")},
        {QStringLiteral("none"), 9103, QStringLiteral("none")},
    }};

    int printmode = 0;
    int reboot = 0;
    int recvtimeout = 30;
    int heartbeat = 1;
    int mDNS = 1;

    RemoteService mqtt{QString(), QString(), QStringLiteral("SIM0001"),
                       QStringLiteral("tcp://localhost:61613")};
    RemoteService yinbao;

    std::optional<UpdateRecord> lastUpdate;

    bool operator==(const DeviceState&) const = default;
};

// Reply documents. The running time is given, so the documents are pure functions of the state.
QJsonObject systemInfo(const DeviceState& s, qint64 uptimeSeconds);
QJsonObject networkInfo(const DeviceState& s);
QJsonObject accessPointList(const DeviceState& s);
QString runtimeText(qint64 uptimeSeconds);  // "0 day 00:12:34"
// Whether every reply document of s fits one frame body; a state that breaks this is refused.
bool repliesFit(const DeviceState& s);

// The state file: a JSON object (UTF-8). Missing members keep their defaults; a member of the
// wrong type or out of range makes the whole file refused, so a typo never starts a device
// that silently differs from what its file says.
QJsonObject stateToJson(const DeviceState& s);
std::optional<DeviceState> stateFromJson(const QJsonObject& o, QString* error);

class StateFile {
public:
    explicit StateFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }
    // No file yet: the defaults. Unreadable or invalid file: nullopt and a message.
    std::optional<DeviceState> load(QString* error) const;
    // Atomic replacement, readable by its owner only (it holds the Wi-Fi password).
    bool save(const DeviceState& s, QString* error) const;

private:
    QString path_;
};

}  // namespace lumo::sim
