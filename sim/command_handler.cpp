/*
 * Turns one JSON request into one JSON reply. handle() parses the body, answers queries from the
 * device state and passes set_update to update() and unrecognised names to setting(), which looks
 * them up in a table. Each table entry edits a copy of the state, and the copy replaces the shared
 * state once the whole request has been accepted. Refusals of whatever kind give the same result 0
 * document, and replies leave through document(), which applies the configured omissions.
 */
#include "command_handler.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>
#include <optional>

#include "device_json.h"
#include "ipv4.h"

namespace lumo::sim {

namespace {

// Whole numbers arrive as strings of decimal digits; a JSON number that is whole is taken too.
std::optional<qint64> wholeValue(const QJsonValue& v) {
    if (v.isString()) {
        // At most 12 digits are allowed, so the conversion below cannot overflow a qint64.
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,12}$"));
        const QString s = v.toString();
        if (!digits.match(s).hasMatch()) return std::nullopt;
        return s.toLongLong();
    }
    if (v.isDouble()) {
        // 3.0 is taken and 3.5 is not. The bounds match the 12 digits allowed for strings.
        const double d = v.toDouble();
        // The range is checked before the conversion: a double beyond qint64 has none.
        if (d > -1e12 && d < 1e12 && d == std::trunc(d)) return qint64(d);
    }
    return std::nullopt;
}

// A missing key reads as an undefined value, which is neither string nor number, so absent,
// malformed and out of range all look the same to the caller.
std::optional<int> whole(const QJsonObject& r, const char* key, Range range) {
    const auto n = wholeValue(r.value(QLatin1String(key)));
    if (!n || !range.contains(*n)) return std::nullopt;
    return int(*n);
}

// An empty text passes; callers that need content check for it themselves. Numbers are not
// converted to text.
std::optional<QString> text(const QJsonObject& r, const char* key, int maxLength) {
    const QJsonValue v = r.value(QLatin1String(key));
    if (!v.isString() || v.toString().size() > maxLength) return std::nullopt;
    return v.toString();
}

// The highest byte comes first: 0xC0A80001 gives 192.168.0.1.
QString dotted(uint32_t a) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF);
}

// The forms the tool's address test lets through (hex and octal parts too); the device keeps
// the address, so it reports it back in plain dotted decimal.
std::optional<uint32_t> address(const QJsonObject& r, const char* key) {
    const QJsonValue v = r.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return parseIPv4(v.toString());
}

bool isNetmask(uint32_t m) {
    const uint32_t hostBits = ~m;
    return (hostBits & (hostBits + 1)) == 0;
}

// The back reference makes all five separators the same, so a mix of colons and hyphens is
// refused.
bool isMac(const QString& s) {
    static const QRegularExpression mac(
        QStringLiteral("^[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(\\1[0-9A-Fa-f]{2}){4}$"));
    return mac.match(s).hasMatch();
}

// With DHCP the device keeps the addresses it holds (standing for its lease) and ignores the
// boxes' texts; a fixed configuration must be complete and valid.
bool readAddressing(const QJsonObject& r, NetConfig& n) {
    const auto dhcp = whole(r, "dhcp", kSwitchRange);
    if (!dhcp) return false;
    if (*dhcp == 1) {
        n.dhcp = 1;
        return true;
    }
    const auto ip = address(r, "ip"), mask = address(r, "mask"), gateway = address(r, "gateway"),
               dns = address(r, "dns");
    if (!ip || !mask || !gateway || !dns || !isNetmask(*mask)) return false;
    // Written after all four addresses have passed, so a refused request leaves n as it was. The
    // leading 0 is the dhcp field.
    n = NetConfig{0, dotted(*ip), dotted(*mask), dotted(*gateway), dotted(*dns)};
    return true;
}

bool readRemote(const QJsonObject& r, const char* key, RemoteService& out) {
    const QJsonValue v = r.value(QLatin1String(key));
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    const auto appid = text(o, "appid", kMaxRemoteTextLength);
    const auto appkey = text(o, "appkey", kMaxRemoteTextLength);
    const auto dvsno = text(o, "dvsno", kMaxRemoteTextLength);
    const auto url = text(o, "server_url", kMaxRemoteTextLength);
    if (!appid || !appkey || !dvsno || !url) return false;
    out = RemoteService{*appid, *appkey, *dvsno, *url};
    return true;
}

// "utf8" 1: the name travels as the hex of its UTF-8 bytes; the device keeps the bytes.
std::optional<QString> readSsid(const QJsonObject& r) {
    const auto utf8 = whole(r, "utf8", kSwitchRange);
    const QJsonValue v = r.value(QLatin1String("ssid"));
    if (!utf8 || !v.isString()) return std::nullopt;
    QString ssid = v.toString();
    if (*utf8 == 1) {
        // fromHex skips characters that are not hex digits instead of failing, so the text is
        // checked first. An empty text matches here and is refused by the length test below.
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
        if (!hex.match(ssid).hasMatch()) return std::nullopt;
        // Latin-1 maps each byte to one character, so size() then counts bytes: "C3A9" becomes two
        // characters, though it is one letter in UTF-8.
        ssid = QString::fromLatin1(QByteArray::fromHex(ssid.toLatin1()));
    }
    if (ssid.isEmpty() || ssid.size() > kMaxSsidBytes) return std::nullopt;
    return ssid;
}

// Each applies a request to a copy of the state and says whether every value was acceptable.
using Apply = bool (*)(const QJsonObject&, DeviceState&);

// The field is a template argument so that the lambdas in the table capture nothing, which lets
// them convert to the plain function pointer Apply.
template <int DeviceState::*Field>
bool setWhole(const QJsonObject& r, DeviceState& s, const char* key, Range range) {
    const auto v = whole(r, key, range);
    if (v) s.*Field = *v;
    return bool(v);
}

struct SettingCommand {
    const char* cmd;
    Apply apply;
};

// An entry may return false after changing part of the state it was given. That is harmless
// because setting() passes a copy and discards it on failure.
const SettingCommand kSettings[] = {
    {"set_system_name",
     [](const QJsonObject& r, DeviceState& s) {
         const auto name = text(r, "name", kMaxNameLength);
         if (!name || name->isEmpty()) return false;
         s.name = *name;
         return true;
     }},
    {"set_printmode",
     [](const QJsonObject& r, DeviceState& s) {
         return setWhole<&DeviceState::printmode>(r, s, "printmode", kPrintmodeRange);
     }},
    {"set_reboot",
     [](const QJsonObject& r, DeviceState& s) {
         return setWhole<&DeviceState::reboot>(r, s, "reboot", kRebootRange);
     }},
    {"set_recvtimeout",
     [](const QJsonObject& r, DeviceState& s) {
         return setWhole<&DeviceState::recvtimeout>(r, s, "recvtimeout", kRecvTimeoutRange);
     }},
    {"set_heartbeat",
     [](const QJsonObject& r, DeviceState& s) {
         return setWhole<&DeviceState::heartbeat>(r, s, "heartbeat", kSwitchRange);
     }},
    {"set_mDNS_enable",
     [](const QJsonObject& r, DeviceState& s) {
         return setWhole<&DeviceState::mDNS>(r, s, "mDNS", kSwitchRange);
     }},
    {"set_wlan_enable",
     [](const QJsonObject& r, DeviceState& s) {
         const auto v = whole(r, "wlan", kSwitchRange);
         if (v) s.wlanEnabled = *v == 1;
         return bool(v);
     }},
    {"set_eth0_mac",
     [](const QJsonObject& r, DeviceState& s) {
         const QJsonValue v = r.value(QLatin1String("mac"));
         if (!v.isString() || !isMac(v.toString())) return false;
         // Stored in one spelling whatever was sent: "aa-bb-cc-dd-ee-ff" becomes
         // "AA:BB:CC:DD:EE:FF".
         s.eth0Mac = v.toString().toUpper().replace(u'-', u':');
         return true;
     }},
    {"set_usb_port",
     [](const QJsonObject& r, DeviceState& s) {
         // Two USB ports cannot serve one socket port.
         QList<int> taken;
         // Reads port0, port1 and so on, and each one must be present. If port0 and port1 are both
         // 9100, the second is refused and the request fails as a whole.
         for (int i = 0; i < int(s.usb.size()); ++i) {
             const auto port =
                 whole(r, QStringLiteral("port%1").arg(i).toLatin1().constData(), kPortRange);
             if (!port || taken.contains(*port)) return false;
             taken.append(*port);
             s.usb[i].port = *port;
         }
         return true;
     }},
    {"set_eth0_config",
     [](const QJsonObject& r, DeviceState& s) { return readAddressing(r, s.eth0); }},
    {"set_wlan_config",
     [](const QJsonObject& r, DeviceState& s) {
         const auto ssid = readSsid(r);
         const auto password = text(r, "password", kMaxPasswordLength);
         // readAddressing comes last in the test because it writes to the state; the SSID and
         // password are stored once it has succeeded.
         if (!ssid || !password || !readAddressing(r, s.wlan)) return false;
         s.wlanSsid = *ssid;
         s.wlanPassword = *password;
         return true;
     }},
    {"set_remote",
     [](const QJsonObject& r, DeviceState& s) {
         return readRemote(r, "mqtt", s.mqtt) && readRemote(r, "yinbao", s.yinbao);
     }},
};

}  // namespace

// State and firmware receiver are held by reference and must outlive the handler. Uptime counts
// from construction.
CommandHandler::CommandHandler(DeviceState& state, FirmwareReceiver& firmware,
                               HandlerOptions options, Changed changed)
    : state_(state),
      firmware_(firmware),
      options_(std::move(options)),
      changed_(std::move(changed)) {
    boot_.start();
}

CommandHandler::Response CommandHandler::handle(const QByteArray& body) {
    const auto request = readDeviceJson(body);
    // A "cmd" that is missing or not a string becomes an empty name, which matches no command and
    // ends in result 0 from setting().
    const QString cmd = request ? request->value(QLatin1String("cmd")).toString() : QString();
    // Runs before the parse check so that unreadable bodies are reported too, with an empty name.
    if (received_) received_(cmd);
    if (!request) return {verdict(false)};

    if (cmd == u"get_system_info") return {document(systemInfo(state_, uptimeSeconds()))};
    if (cmd == u"get_network_info") return {document(networkInfo(state_))};
    if (cmd == u"get_wlan_ap") return {document(accessPointList(state_))};
    if (cmd == u"set_update") return update(*request);
    if (cmd == u"reboot") {
        if (refuses(cmd)) return {verdict(false)};
        // A reboot restarts the uptime clock and leaves the device state untouched.
        boot_.restart();
        return {verdict(true)};
    }
    return setting(cmd, *request);
}

CommandHandler::Response CommandHandler::setting(const QString& cmd, const QJsonObject& request) {
    for (const SettingCommand& s : kSettings) {
        if (cmd != QLatin1String(s.cmd)) continue;
        if (refuses(cmd)) return {verdict(false)};
        // Working on a copy makes a setting all or nothing. Even values that are acceptable one by
        // one are dropped when repliesFit() rejects the resulting state.
        DeviceState next = state_;
        if (!s.apply(request, next) || !repliesFit(next)) return {verdict(false)};
        // The assignment must precede changed_(), so that the callback sees the new values. The
        // object stays the same, so references to it held elsewhere remain valid.
        state_ = std::move(next);
        if (changed_) changed_();
        return {verdict(true)};
    }
    return {verdict(false)};
}

// Covers the table settings and the reboot. set_update does not pass through here; update() checks
// its own options.
bool CommandHandler::refuses(const QString& cmd) const {
    return options_.refuseSettings || options_.refuseCommands.contains(cmd);
}

// The announced crc is the signed decimal form of an unsigned 32-bit sum, so "-1" stands for
// 0xFFFFFFFF; both spellings are taken.
CommandHandler::Response CommandHandler::update(const QJsonObject& request) {
    if (options_.refuseUpdates) return {verdict(false)};
    const QJsonValue filename = request.value(QLatin1String("filename"));
    const auto size = wholeValue(request.value(QLatin1String("filesize")));
    const auto crc = wholeValue(request.value(QLatin1String("crc")));
    // A bare file name: the device never takes a folder from the network.
    const bool nameOk = filename.isString() && !filename.toString().isEmpty() &&
                        !filename.toString().contains(u'/') && !filename.toString().contains(u'\\');
    if (options_.refuseUpdatesOf.contains(filename.toString())) return {verdict(false)};
    // The crc range spans the signed and the unsigned 32-bit spellings, so the cast below maps -1
    // and 4294967295 to the same sum.
    if (!nameOk || !size || *size < 0 || *size > INT32_MAX || !crc || *crc < INT32_MIN ||
        *crc > UINT32_MAX)
        return {verdict(false)};
    firmware_.announce(filename.toString(), *size, uint32_t(*crc));
    // The flag tells the transport to claim the upload. CommandStream queues this reply first and
    // then claims, so the bytes that follow on that stream are read as firmware.
    return {verdict(true), true};
}

QByteArray CommandHandler::verdict(bool ok) const {
    return document({{QStringLiteral("result"), ok ? QStringLiteral("1") : QStringLiteral("0")}});
}

// Takes the document by value, so members are removed from a private copy. Verdicts pass through
// here as well, so the omit list applies to them too.
QByteArray CommandHandler::document(QJsonObject doc) const {
    omitMembers(doc, options_.omit);
    return writeDeviceJson(doc);
}

}  // namespace lumo::sim
