/*
 * Reads a device's settings into a BackupDocument, turns that document into JSON and back, and
 * works out and sends what a restore has to change. readDevice fills the document from two
 * queries; writeBackup and parseBackup must agree on the member names. restoreTarget merges a
 * backup into the device's current state, and differences compares the two through the keys that
 * view makes, in the order of kSettings. applyRestore sends those changes one by one over the
 * caller's ComPacket, then reads the device again and compares by the same keys. A bad reply is
 * reported as an error text, while a bad file throws Damaged as far as parseBackup.
 */
#include "backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>
#include <cctype>
#include <climits>
#include <cmath>

#include "errors.h"
#include "ipv4.h"
#include "jsontext.h"
#include "settings_replies.h"

namespace lumo {

namespace {

// These limits are inclusive: wholeIn and Members::whole both accept the limit itself.
constexpr int kMaxPrintmode = 1;
constexpr int kMaxRebootDays = 7;
constexpr int kMaxRecvTimeout = 65535;
constexpr int kMaxPort = 65535;
// Enough of a bad value to recognise it in a message.
constexpr int kShownValueLength = 40;

// ---- reading the device

// A member the pages do not read, for the identity's information only: absent when the
// device does not report it as text.
std::optional<QString> infoText(const QJsonObject& o, const QString& member, const CodePage& cp) {
    try {
        return memberText(o, member, cp);
    } catch (const ReplyError&) {
        // The error ends here because these members are optional in a backup; passed on, it would
        // make an otherwise usable reading fail.
        return std::nullopt;
    }
}

template <typename T>
std::optional<T> reported(const OptionalSetting<T>& s) {
    // A setting that was not reached comes out empty whatever its value holds, and one that was
    // reached may still be empty. Callers so have one kind of absence to handle.
    return s.reached ? s.value : std::nullopt;
}

// The number in text when it lies from lo to hi, otherwise empty. Blanks around it are allowed, so
// " 9100 " gives 9100, while an empty text, "9100a" or a number too large for int gives nothing.
std::optional<int> wholeIn(const QString& text, int lo, int hi) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok || n < lo || n > hi) return std::nullopt;
    return n;
}

// The interface's addressing as the reader gave it; empty when its dhcp is no switch.
std::optional<TNetInfo> addressingOf(const InterfaceAddressing& a) {
    if (!a.dhcp || (*a.dhcp != 0 && *a.dhcp != 1)) return std::nullopt;
    // A missing address becomes an empty text and is no error; only dhcp is required.
    return TNetInfo{*a.dhcp, a.ip.value_or(QString()), a.mask.value_or(QString()),
                    a.gateway.value_or(QString()), a.dns.value_or(QString())};
}

// Fills d from the system information document; an error when it is unusable.
QString fromSystemInfo(const QByteArray& reply, const CodePage& cp, bool withSecrets,
                       BackupDocument& d) {
    const SystemSettings s = readSystemSettings(reply, cp);
    // This check must come before the dereferences below: they take the name, the MAC, the print
    // mode and the four ports as present once the error is empty.
    if (!s.error.isEmpty())
        return QStringLiteral("the system information cannot be used: %1").arg(s.error.english());
    d.identity.name = *s.name;
    d.identity.eth0Mac = *s.eth0Mac;
    d.printmode = *s.printmode;
    d.reboot = reported(s.reboot);
    d.heartbeat = reported(s.heartbeat);
    d.mDNS = reported(s.mDNS);
    // A timeout that is no number from 0 to 65535 is dropped as if the device had not reported it.
    // It is optional in a backup, so it does not spoil the reading.
    if (const auto t = reported(s.recvtimeout)) d.recvtimeout = wholeIn(*t, 0, kMaxRecvTimeout);
    for (int i = 0; i < 4; ++i) {
        // A bad port, unlike a bad timeout, makes the whole reading unusable: a backup must hold
        // four ports, and documentFrom would refuse a file with port 0 or 70000.
        const auto port = wholeIn(*s.usbPort[i], 1, kMaxPort);
        if (!port)
            return QStringLiteral(
                       "the system information gives usb%1 the port \"%2\", no port "
                       "number from 1 to %3")
                .arg(i)
                .arg(s.usbPort[i]->left(kShownValueLength))
                .arg(kMaxPort);
        d.usbPorts[i] = *port;
    }
    // Parsed once more for the members that are taken by name here.
    const QJsonObject doc = parseReplyObject(reply);
    d.identity.hardware = infoText(doc, QStringLiteral("hardware"), cp);
    d.identity.software = infoText(doc, QStringLiteral("software"), cp);
    // toObject gives an empty object when wlan is missing or is no object, so that case is handled
    // by infoText like a missing mac.
    d.identity.wlanMac =
        infoText(doc.value(QStringLiteral("wlan")).toObject(), QStringLiteral("mac"), cp);
    const RemoteParamsRead remote = readRemoteParams(reply, cp);
    // Without this, remote stays empty; writeBackup then leaves the section out and restoreTarget
    // sends no remote parameters to such a unit.
    if (remote.mqtt) {
        d.remote = remote.values;
        // The keys are cleared before the document leaves this function, so a reading without
        // secrets holds none. restoreTarget looks at withSecrets to tell such empty keys from real
        // ones.
        if (!withSecrets) d.remote->sys_appkey = d.remote->yb_appkey = QString();
    }
    // An empty text means success. After an error d may be partly filled, and readDevice marks the
    // reading as unusable.
    return {};
}

// Fills both interfaces and the Wi-Fi switch of d. Returns an empty text on success, otherwise the
// reason.
QString fromNetworkInfo(const QByteArray& reply, const CodePage& cp, BackupDocument& d) {
    const NetworkSettings n = readNetworkSettings(reply, cp);
    if (!n.error.isEmpty())
        return QStringLiteral("the network information cannot be used: %1").arg(n.error.english());
    // Both interfaces are checked before either is stored, so d never gets only one of them.
    const auto eth0 = addressingOf(n.eth0), wlan = addressingOf(n.wlan);
    if (!eth0 || !wlan)
        return QStringLiteral("the network information gives a dhcp that is neither 0 nor 1");
    d.eth0 = *eth0;
    d.wlan = *wlan;
    d.wlanEnable = reported(n.wlanEnable);
    return {};
}

// ---- the document as JSON

struct Damaged {
    // The finished message, naming the member by its full path where one is at fault. parseBackup
    // hands it to its caller unchanged.
    QString why;
};

// A JSON value as an error message quotes it: texts are cut to kShownValueLength characters, and
// objects and lists are only named, so a damaged file cannot flood the message.
QString shown(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::String:
            return u'"' + v.toString().left(kShownValueLength) + u'"';
        case QJsonValue::Double:
            // The shortest form that reads back as the same number: 3.5 is shown as 3.5, without a
            // tail of rounding digits.
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Array:
            return QStringLiteral("a list");
        // Null ends here, and so does an undefined value.
        default:
            return QStringLiteral("null");
    }
}

// Six pairs of hexadecimal digits, all joined by ':' or all by '-'. No shared pattern object:
// several devices are read at once, on different threads.
bool isMacText(const QString& m) {
    // The length is tested first, which makes reading m[2] valid for short texts.
    if (m.size() != 17 || (m[2] != u':' && m[2] != u'-')) return false;
    for (qsizetype i = 0; i < m.size(); ++i) {
        // In 17 characters the separators stand at 2, 5, 8, 11 and 14, the positions that leave 2
        // when divided by 3.
        if (i % 3 == 2) {
            // Comparing with the first separator refuses a mixture such as "00:11-22:33:44:55".
            if (m[i] != m[2]) return false;
        } else if (!isxdigit(m[i].unicode()) || m[i].unicode() > 0x7F) {
            return false;
        }
    }
    return true;
}

// Reads the members of one object, naming each by its path in the document.
class Members {
public:
    // where is the path in front of each member name, with its closing dot, and is empty for the
    // root. The object is held by value, so a nested Members does not depend on its parent.
    Members(QJsonObject o, QString where) : o_(std::move(o)), where_(std::move(where)) {}

    // True for a member that is null as well. The optional readers therefore refuse "reboot": null
    // as a wrong type; only leaving the member out counts as absent.
    bool has(const char* key) const { return o_.contains(QLatin1String(key)); }
    QJsonValue value(const char* key) const {
        const QJsonValue v = o_.value(QLatin1String(key));
        // An undefined value is how QJsonObject reports a missing key, which keeps "missing" apart
        // from a null of the wrong type.
        if (v.isUndefined())
            throw Damaged{QStringLiteral("member \"%1\" is missing").arg(path(key))};
        return v;
    }
    // Never returns, so the readers can use their value right after the check. It looks the value
    // up again to show it in the message.
    [[noreturn]] void wrong(const char* key, const QString& kind) const {
        throw Damaged{QStringLiteral("member \"%1\" must be %2, not %3")
                          .arg(path(key), kind, shown(o_.value(QLatin1String(key))))};
    }
    Members object(const char* key) const {
        const QJsonValue v = value(key);
        if (!v.isObject()) wrong(key, QStringLiteral("an object"));
        // The path grows with each level: "settings." and "eth0" give "settings.eth0.", so a bad
        // mask is reported as settings.eth0.mask.
        return {v.toObject(), path(key) + u'.'};
    }
    QString text(const char* key) const {
        const QJsonValue v = value(key);
        if (!v.isString()) wrong(key, QStringLiteral("a string"));
        return v.toString();
    }
    std::optional<QString> optionalText(const char* key) const {
        // Only absence gives an empty result; a member that is there with the wrong type still
        // throws.
        return has(key) ? std::optional(text(key)) : std::nullopt;
    }
    // JSON has a single number type, so whole numbers arrive as doubles: 3.0 is accepted as 3,
    // while 3.5 is refused.
    int whole(const char* key, int lo, int hi) const {
        const QJsonValue v = value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || d < lo || d > hi || d != std::trunc(d))
            wrong(key, QStringLiteral("a whole number from %1 to %2").arg(lo).arg(hi));
        return int(d);
    }
    std::optional<int> optionalWhole(const char* key, int lo, int hi) const {
        // A value out of range throws and is not treated as absent, so a damaged setting is not
        // silently skipped by a restore.
        return has(key) ? std::optional(whole(key, lo, hi)) : std::nullopt;
    }
    bool boolean(const char* key) const {
        const QJsonValue v = value(key);
        if (!v.isBool()) wrong(key, QStringLiteral("true or false"));
        return v.toBool();
    }
    QString address(const char* key) const {
        const QString a = text(key);
        if (!parseIPv4(a)) wrong(key, QStringLiteral("an IPv4 address"));
        // Returned as it is written in the file; addressKey evens out the forms when addresses are
        // compared.
        return a;
    }
    QString mac(const char* key) const {
        const QString m = text(key);
        if (!isMacText(m))
            wrong(key, QStringLiteral("a MAC address (six pairs of hexadecimal digits)"));
        // Keeps the case and the separators of the file; macKey evens them out for comparing.
        return m;
    }
    QJsonArray list(const char* key) const {
        const QJsonValue v = value(key);
        if (!v.isArray()) wrong(key, QStringLiteral("a list"));
        return v.toArray();
    }
    // The member's full name for messages, such as identity.eth0_mac.
    QString path(const char* key) const { return where_ + QLatin1String(key); }

private:
    QJsonObject o_;
    QString where_;
};

// Leaves out the IP address: writeBackup puts it under identity, with the other values that belong
// to one unit. addressingFrom joins the two again.
QJsonObject addressingJson(const TNetInfo& n) {
    return {{QStringLiteral("dhcp"), n.dhcp},
            {QStringLiteral("mask"), n.mask},
            {QStringLiteral("gateway"), n.gateway},
            {QStringLiteral("dns"), n.dns}};
}

// A fixed address must be complete; with DHCP the device ignores the other values and reports
// whatever its lease gave, an empty text included.
TNetInfo addressingFrom(const Members& m, const Members& identity, const char* ipKey) {
    TNetInfo n;
    n.dhcp = m.whole("dhcp", 0, 1);
    if (n.dhcp == 0) {
        // The address comes from the identity object under ipKey (eth0_ip or wlan_ip), the rest
        // from the interface's own object.
        n.ip = identity.address(ipKey);
        n.mask = m.address("mask");
        n.gateway = m.address("gateway");
        n.dns = m.address("dns");
    } else {
        // With DHCP the four members must still be present as strings, but "" passes, so a backup
        // of a unit without a lease can be read back.
        n.ip = identity.text(ipKey);
        n.mask = m.text("mask");
        n.gateway = m.text("gateway");
        n.dns = m.text("dns");
    }
    return n;
}

QJsonObject serviceJson(const QString& appid, const QString& url, const QString& key,
                        bool withKey) {
    QJsonObject o{{QStringLiteral("appid"), appid}, {QStringLiteral("server_url"), url}};
    // Without secrets the member is left out, not written empty. documentFrom asks for it only
    // when with_secrets is true.
    if (withKey) o.insert(QStringLiteral("appkey"), key);
    return o;
}

void putOptional(QJsonObject& o, const char* key, const std::optional<int>& v) {
    // An absent value leaves no member behind, which optionalWhole reads back as absent.
    if (v) o.insert(QLatin1String(key), *v);
}

void putOptional(QJsonObject& o, const char* key, const std::optional<QString>& v) {
    // An empty text is still written; only an absent one is left out.
    if (v) o.insert(QLatin1String(key), *v);
}

// Builds the document from the root object and throws Damaged at the first problem. The format
// comes first, so a backup of another version is refused for its version and not for some member
// that version lacks.
BackupDocument documentFrom(const QJsonObject& root) {
    const Members top(root, {});
    // Any whole number names a version; only ours is read. The range is checked before the
    // conversion: a double beyond int has none.
    const QJsonValue format = top.value("format");
    const double version = format.toDouble();
    if (!format.isDouble() || version < INT_MIN || version > INT_MAX ||
        version != std::trunc(version))
        top.wrong("format", QStringLiteral("a whole number"));
    // The conversion is exact here, since fractions and values outside int were refused above.
    if (int(version) != kBackupFormat)
        throw Damaged{QStringLiteral("a backup of format version %1; this version reads format %2 "
                                     "only")
                          .arg(int(version))
                          .arg(kBackupFormat)};
    BackupDocument d;
    d.takenAt = top.text("taken_at");
    // Only checked for being a date; the document keeps the text as written.
    if (!QDateTime::fromString(d.takenAt, Qt::ISODate).isValid())
        top.wrong("taken_at", QStringLiteral("a date and time in ISO 8601"));
    d.takenFrom = top.text("taken_from");
    d.withSecrets = top.boolean("with_secrets");

    const Members id = top.object("identity");
    d.identity.name = id.text("name");
    d.identity.eth0Mac = id.mac("eth0_mac");
    // Not checked as a MAC address: a restore sends only eth0's, and this one is for information.
    d.identity.wlanMac = id.optionalText("wlan_mac");
    d.identity.hardware = id.optionalText("hardware");
    d.identity.software = id.optionalText("software");

    const Members s = top.object("settings");
    d.printmode = s.whole("printmode", 0, kMaxPrintmode);
    // An absent optional setting stays empty, and restoreTarget then keeps the device's own value.
    d.reboot = s.optionalWhole("reboot", 0, kMaxRebootDays);
    d.recvtimeout = s.optionalWhole("recvtimeout", 0, kMaxRecvTimeout);
    d.heartbeat = s.optionalWhole("heartbeat", 0, 1);
    d.mDNS = s.optionalWhole("mdns", 0, 1);
    const QJsonArray ports = s.list("usb_ports");
    // The length must be settled before the four elements are indexed below.
    if (ports.size() != 4) s.wrong("usb_ports", QStringLiteral("a list of four port numbers"));
    // The list is recast as an object with the keys "0" to "3", so that whole can check each
    // element and name it: a bad third port is reported as settings.usb_ports.2.
    const Members portList(QJsonObject{{QStringLiteral("0"), ports[0]},
                                       {QStringLiteral("1"), ports[1]},
                                       {QStringLiteral("2"), ports[2]},
                                       {QStringLiteral("3"), ports[3]}},
                           QStringLiteral("settings.usb_ports."));
    // The temporary QByteArray lives until the call is over, so the pointer into it stays valid.
    for (int i = 0; i < 4; ++i)
        d.usbPorts[i] = portList.whole(QByteArray::number(i).constData(), 1, kMaxPort);
    // Compares each pair once. With 9100, 9101, 9100, 9103 the clash shows at i = 2, j = 0.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < i; ++j)
            if (d.usbPorts[i] == d.usbPorts[j])
                s.wrong("usb_ports", QStringLiteral("four different port numbers"));
    d.eth0 = addressingFrom(s.object("eth0"), id, "eth0_ip");
    d.wlan = addressingFrom(s.object("wlan"), id, "wlan_ip");
    if (s.has("wlan_enable")) d.wlanEnable = s.boolean("wlan_enable");
    // The section may be missing, but when it is there both services must be complete, and
    // identity must hold both device numbers.
    if (s.has("remote")) {
        const Members r = s.object("remote");
        const Members sys = r.object("sys"), yb = r.object("yb");
        RemoteParams p;
        p.sys_appid = sys.text("appid");
        p.sys_url = sys.text("server_url");
        p.yb_appid = yb.text("appid");
        p.yb_url = yb.text("server_url");
        p.sys_dvsno = id.text("sys_dvsno");
        p.yb_dvsno = id.text("yb_dvsno");
        // With secrets, both keys are required; without, any keys in the file are ignored and stay
        // empty for restoreTarget to fill from the device.
        if (d.withSecrets) {
            p.sys_appkey = sys.text("appkey");
            p.yb_appkey = yb.text("appkey");
        }
        d.remote = p;
    }
    return d;
}

// ---- what a restore changes

QString onOff(int v) {
    return v ? QStringLiteral("on") : QStringLiteral("off");
}

// Two spellings that parse to the same address give the same key and so count as no change. A text
// that is no address, such as an empty one, is compared as it is.
QString addressKey(const QString& a) {
    const auto n = parseIPv4(a);
    return n ? QString::number(*n) : a;
}

// Makes "aa-bb-cc-dd-ee-ff" and "AA:BB:CC:DD:EE:FF" equal, so a different notation alone does not
// cause the MAC to be sent.
QString macKey(const QString& m) {
    return m.toUpper().replace(u'-', u':');
}

QString addressingText(const TNetInfo& n) {
    if (n.dhcp == 1) return QStringLiteral("DHCP");
    return QStringLiteral("fixed %1, mask %2, gateway %3, DNS %4")
        .arg(n.ip, n.mask, n.gateway, n.dns);
}

// With DHCP only the choice counts: the device keeps its lease's addresses.
QString addressingKey(const TNetInfo& n) {
    // Can never equal a fixed key, which contains '|', so switching between DHCP and fixed
    // addresses is always a change.
    if (n.dhcp == 1) return QStringLiteral("dhcp");
    return QStringList{addressKey(n.ip), addressKey(n.mask), addressKey(n.gateway),
                       addressKey(n.dns)}
        .join(u'|');
}

// Shows the six values that are not secret. The keys are left out because this text ends up in the
// list of changes.
QString remoteText(const RemoteParams& p) {
    // One arg call with all six texts replaces the places together, so a "%2" inside an appid or a
    // URL is not taken for a place to fill.
    return QStringLiteral(
               "SYS appid \"%1\", device \"%2\", server \"%3\"; YB appid \"%4\", "
               "device \"%5\", server \"%6\"")
        .arg(p.sys_appid, p.sys_dvsno, p.sys_url, p.yb_appid, p.yb_dvsno, p.yb_url);
}

// A setting as a restore shows it (text) and compares it (key: what the device must hold).
struct SettingView {
    QString text;
    // May hold secrets, as for remote printing, so it serves only for comparing and must not be
    // shown.
    QString key;
};

// Carries absence through: an empty setting has no view. The number itself is the key, so the
// wording of text can change without affecting comparisons.
std::optional<SettingView> whole(const std::optional<int>& v, QString (*text)(int)) {
    if (!v) return std::nullopt;
    return SettingView{text(*v), QString::number(*v)};
}

// The one view of a setting for both sides of a comparison, so both keys are built alike. An empty
// result for the target means there is nothing to send; for the current state it means the device
// did not report the setting.
std::optional<SettingView> view(SettingId id, const BackupDocument& d, const RestoreChoices& c) {
    switch (id) {
        case SettingId::Name:
            return SettingView{u'"' + d.identity.name + u'"', d.identity.name};
        case SettingId::Printmode:
            return whole(d.printmode, [](int v) {
                return v ? QStringLiteral("file") : QStringLiteral("real-time");
            });
        case SettingId::Reboot:
            return whole(d.reboot, [](int v) {
                return v ? QStringLiteral("every %1 day(s)").arg(v) : QStringLiteral("off");
            });
        case SettingId::RecvTimeout:
            return whole(d.recvtimeout, [](int v) { return QString::number(v); });
        case SettingId::Heartbeat:
            return whole(d.heartbeat, onOff);
        case SettingId::Mdns:
            return whole(d.mDNS, onOff);
        case SettingId::UsbPorts: {
            QStringList ports;
            for (int p : d.usbPorts) ports << QString::number(p);
            // The order counts: 9100, 9101 and 9101, 9100 give different keys, because each port
            // belongs to a USB port by its place.
            return SettingView{ports.join(QStringLiteral(", ")), ports.join(u'|')};
        }
        case SettingId::Remote: {
            if (!d.remote) return std::nullopt;
            const RemoteParams& p = *d.remote;
            // The app keys are part of the comparison but not of the text, so a new key alone
            // still counts as a change. The NUL between the parts keeps "ab", "c" apart from "a",
            // "bc".
            return SettingView{
                remoteText(p),
                QStringList{remoteText(p), p.sys_appkey, p.yb_appkey}.join(QChar(0))};
        }
        case SettingId::WlanEnable:
            if (!d.wlanEnable) return std::nullopt;
            return SettingView{onOff(*d.wlanEnable), onOff(*d.wlanEnable)};
        case SettingId::Eth0Mac:
            return SettingView{d.identity.eth0Mac, macKey(d.identity.eth0Mac)};
        case SettingId::Eth0Config:
            return SettingView{addressingText(d.eth0), addressingKey(d.eth0)};
        case SettingId::WlanConfig:
            // Without a chosen network there is no view, so the setting is neither listed nor
            // sent. send relies on this when it reads c.wifi.
            if (!c.wifi) return std::nullopt;
            return SettingView{addressingText(d.wlan), addressingKey(d.wlan)};
    }
    return std::nullopt;
}

// One row of the table that drives a restore. A new SettingId needs a row as well as its cases in
// view and send: differences walks only the table, so it would otherwise never be compared.
struct SettingName {
    SettingId id;
    const char* label;
};

// The order a restore sends them in.
constexpr SettingName kSettings[] = {
    {SettingId::Name, "name"},
    {SettingId::Printmode, "print mode"},
    {SettingId::Reboot, "auto reboot"},
    {SettingId::RecvTimeout, "receive timeout"},
    {SettingId::Heartbeat, "heartbeat"},
    {SettingId::Mdns, "mDNS"},
    {SettingId::UsbPorts, "USB ports"},
    {SettingId::Remote, "remote printing"},
    {SettingId::WlanEnable, "Wi-Fi"},
    {SettingId::Eth0Mac, "eth0 MAC"},
    {SettingId::Eth0Config, "eth0 addressing"},
    {SettingId::WlanConfig, "Wi-Fi network"},
};

// The label for messages and for naming where a restore stopped; empty for an id without a row.
const char* labelOf(SettingId id) {
    for (const SettingName& s : kSettings)
        if (s.id == id) return s.label;
    return "";
}

// Which key changed, without either key's text.
QString keysNote(const RemoteParams& before, const RemoteParams& after) {
    QStringList changed;
    // A reading made without secrets has empty keys, so any key that the backup brings is reported
    // as changed against it.
    if (before.sys_appkey != after.sys_appkey) changed << QStringLiteral("SYS key (changed)");
    if (before.yb_appkey != after.yb_appkey) changed << QStringLiteral("YB key (changed)");
    // Starts with "; " because change appends it to the setting's text. With both keys changed it
    // reads "; SYS key (changed), YB key (changed)".
    return changed.isEmpty() ? QString()
                             : QStringLiteral("; ") + changed.join(QStringLiteral(", "));
}

// The change that turns from into to for one setting; empty when they agree.
std::optional<SettingChange> change(SettingId id, const BackupDocument& from,
                                    const BackupDocument& to, const RestoreChoices& c) {
    const auto after = view(id, to, c);
    // The target has no value for this setting, so there is nothing to send.
    if (!after) return std::nullopt;
    const auto before = view(id, from, c);
    // No query shows the Wi-Fi network, so whether it differs cannot be known.
    const bool wifiNetwork = id == SettingId::WlanConfig;
    // A setting that the device did not report has no key to compare with and is always listed. So
    // is the Wi-Fi network whenever one was chosen.
    if (before && before->key == after->key && !wifiNetwork) return std::nullopt;
    SettingChange ch{id, QLatin1String(labelOf(id)),
                     before ? before->text : QStringLiteral("(not reported)"), after->text};
    // Names the network but not its password, as this text is shown.
    if (wifiNetwork) ch.after = QStringLiteral("network \"%1\", ").arg(c.wifi->ssid) + ch.after;
    // from.remote has to be tested because the device may have reported none; to.remote is known
    // to be there, since view gave a result for it.
    if (id == SettingId::Remote && from.remote) ch.after += keysNote(*from.remote, *to.remote);
    return ch;
}

bool isAscii(const QString& s) {
    for (const QChar ch : s)
        if (ch.unicode() > 0x7F) return false;
    return true;
}

// Sends the one command of a setting; false when its link did not open.
bool send(ComPacket& com, int way, SettingId id, const BackupDocument& t, const RestoreChoices& c,
          QByteArray& ret) {
    // Dereferences the optional settings and c.wifi untested. The id must therefore come from
    // differences, made with the same target and choices, which lists only settings the target
    // holds.
    switch (id) {
        case SettingId::Name:
            return com.set_system_name(way, ret, t.identity.name);
        case SettingId::Printmode:
            return com.set_printmode(way, ret, t.printmode);
        case SettingId::Reboot:
            return com.set_autoreboot(way, ret, *t.reboot);
        case SettingId::RecvTimeout:
            return com.set_recvtimeout(way, ret, *t.recvtimeout);
        case SettingId::Heartbeat:
            return com.set_heartbeat(way, ret, *t.heartbeat);
        case SettingId::Mdns:
            return com.set_mDNS_enable(way, ret, *t.mDNS);
        case SettingId::UsbPorts:
            return com.set_usb_port(way, ret, t.usbPorts);
        case SettingId::Remote:
            return com.set_remote(way, ret, *t.remote);
        case SettingId::WlanEnable:
            return com.set_wlan_enable(way, ret, *t.wlanEnable ? 1 : 0);
        case SettingId::Eth0Mac:
            return com.set_eth0_mac(way, ret, t.identity.eth0Mac);
        case SettingId::Eth0Config:
            return com.set_eth0_config(way, ret, t.eth0);
        case SettingId::WlanConfig: {
            // A name beyond ASCII travels as its UTF-8 bytes in hexadecimal.
            const bool utf8 = !isAscii(c.wifi->ssid);
            // The flag and the text must agree, as the flag tells set_wlan_config which form ssid
            // has.
            const QString ssid = utf8 ? ToUTF8Encode(c.wifi->ssid) : c.wifi->ssid;
            return com.set_wlan_config(way, ret, utf8, ssid, c.wifi->password, t.wlan);
        }
    }
    return false;
}

// Fixed addresses stay the unit's own: the choice of DHCP and the network around it come from
// the backup.
TNetInfo addressingTarget(const TNetInfo& current, const TNetInfo& wanted, bool withIdentity) {
    TNetInfo t = wanted;
    // Example: a unit whose address ends in 20, restored from a backup ending in 10, keeps its 20
    // but takes the backup's mask, gateway and DNS.
    if (!withIdentity) t.ip = current.ip;
    return t;
}

}  // namespace

// Asks for the system information, then the network information, and stops at the first failure;
// the document is complete only when the outcome is Read. Exceptions from com are not caught, so
// callers must expect a LinkError.
DeviceReading readDevice(ComPacket& com, int way, const QString& label, bool withSecrets,
                         const QDateTime& takenAt) {
    DeviceReading r;
    BackupDocument& d = r.document;
    // An invalid takenAt stands for the present moment. The time is stored in UTC in the ISO form
    // that documentFrom checks.
    d.takenAt = (takenAt.isValid() ? takenAt : QDateTime::currentDateTimeUtc())
                    .toUTC()
                    .toString(Qt::ISODate);
    d.takenFrom = label;
    d.withSecrets = withSecrets;
    using Outcome = DeviceReading::Outcome;
    // Runs one query and tells two failures apart: a false return means the link did not open, an
    // empty reply means the device stayed silent. It records the failure in r, so the caller only
    // has to return r.
    const auto query = [&](bool (ComPacket::*routine)(int, QByteArray&), const char* name,
                           QByteArray& reply) {
        if (!(com.*routine)(way, reply)) {
            r.outcome = Outcome::NotOpened;
            r.error = QStringLiteral("the link did not open for %1").arg(QLatin1String(name));
            return false;
        }
        if (reply.isEmpty()) {
            r.outcome = Outcome::NoReply;
            r.error = QStringLiteral("%1 got no reply").arg(QLatin1String(name));
            return false;
        }
        return true;
    };
    const CodePage& cp = com.codePage();
    QByteArray sys, net;
    if (!query(&ComPacket::get_system_info, "get_system_info", sys)) return r;
    r.error = fromSystemInfo(sys, cp, withSecrets, d);
    // The network is not asked for once the system information is unusable, as no complete
    // document could come of it.
    if (r.error.isEmpty()) {
        if (!query(&ComPacket::get_network_info, "get_network_info", net)) return r;
        r.error = fromNetworkInfo(net, cp, d);
    }
    r.outcome = r.error.isEmpty() ? Outcome::Read : Outcome::Unusable;
    return r;
}

QString backupFileName(const QString& label) {
    // Encodes whatever could be awkward in a file name: "lab/printer" becomes lab%2Fprinter.json.
    // Letters, digits, '-', '.' and '_' stay as they are, but '~' is encoded on request.
    QByteArray name = QUrl::toPercentEncoding(label, {}, "~");
    // Percent encoding leaves dots alone, so a label such as ".." would otherwise give a name that
    // starts with a dot, which Unix systems hide.
    if (name.startsWith('.')) name.replace(0, 1, "%2E");
    // An empty label still needs a file name and gives device.json.
    return (name.isEmpty() ? QStringLiteral("device") : QString::fromLatin1(name)) +
           QStringLiteral(".json");
}

// The counterpart of documentFrom: a member renamed or added here must be changed there too, and
// an incompatible change calls for a new kBackupFormat.
QByteArray writeBackup(const BackupDocument& d) {
    // The addresses stand here and not under settings, because a restore without identity must
    // leave them out.
    QJsonObject identity{{QStringLiteral("name"), d.identity.name},
                         {QStringLiteral("eth0_mac"), d.identity.eth0Mac},
                         {QStringLiteral("eth0_ip"), d.eth0.ip},
                         {QStringLiteral("wlan_ip"), d.wlan.ip}};
    putOptional(identity, "wlan_mac", d.identity.wlanMac);
    putOptional(identity, "hardware", d.identity.hardware);
    putOptional(identity, "software", d.identity.software);

    QJsonObject settings{{QStringLiteral("printmode"), d.printmode},
                         {QStringLiteral("usb_ports"),
                          QJsonArray{d.usbPorts[0], d.usbPorts[1], d.usbPorts[2], d.usbPorts[3]}},
                         {QStringLiteral("eth0"), addressingJson(d.eth0)},
                         {QStringLiteral("wlan"), addressingJson(d.wlan)}};
    putOptional(settings, "reboot", d.reboot);
    putOptional(settings, "recvtimeout", d.recvtimeout);
    putOptional(settings, "heartbeat", d.heartbeat);
    putOptional(settings, "mdns", d.mDNS);
    if (d.wlanEnable) settings.insert(QStringLiteral("wlan_enable"), *d.wlanEnable);
    if (d.remote) {
        const RemoteParams& p = *d.remote;
        // Device numbers belong to one unit, so they go under identity, while the rest of the
        // remote parameters goes under settings.
        identity.insert(QStringLiteral("sys_dvsno"), p.sys_dvsno);
        identity.insert(QStringLiteral("yb_dvsno"), p.yb_dvsno);
        settings.insert(QStringLiteral("remote"),
                        QJsonObject{
                            {QStringLiteral("sys"),
                             serviceJson(p.sys_appid, p.sys_url, p.sys_appkey, d.withSecrets)},
                            {QStringLiteral("yb"),
                             serviceJson(p.yb_appid, p.yb_url, p.yb_appkey, d.withSecrets)},
                        });
    }
    // QJsonObject keeps its keys sorted, so the order written here does not decide the order in
    // the file.
    const QJsonObject root{{QStringLiteral("format"), d.format},
                           {QStringLiteral("taken_at"), d.takenAt},
                           {QStringLiteral("taken_from"), d.takenFrom},
                           {QStringLiteral("with_secrets"), d.withSecrets},
                           {QStringLiteral("identity"), identity},
                           {QStringLiteral("settings"), settings}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Gives either a document or the reason why there is none. Three stages can fail: the JSON syntax,
// the root being an object, and the members.
BackupParse parseBackup(const QByteArray& bytes) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("not a backup: no valid JSON (%1 at byte %2)")
                                  .arg(err.errorString())
                                  .arg(err.offset)};
    // A list at the top is valid JSON, but has no members to read.
    if (!doc.isObject())
        return {std::nullopt, QStringLiteral("not a backup: the JSON is no object")};
    try {
        return {documentFrom(doc.object()), {}};
    } catch (const Damaged& d) {
        return {std::nullopt, d.why};
    }
}

// The state the device should have after the restore. It starts from current, so whatever the
// backup lacks or the choices exclude stays equal on both sides and causes no change.
BackupDocument restoreTarget(const BackupDocument& current, const BackupDocument& wanted,
                             const RestoreChoices& choices) {
    const bool identity = choices.withIdentity;
    BackupDocument t = current;
    if (identity) {
        t.identity.name = wanted.identity.name;
        t.identity.eth0Mac = wanted.identity.eth0Mac;
    }
    t.printmode = wanted.printmode;
    // One loop serves the four settings because they share the type std::optional<int>. An absent
    // one in the backup leaves the device's value in place.
    for (auto member : {&BackupDocument::reboot, &BackupDocument::recvtimeout,
                        &BackupDocument::heartbeat, &BackupDocument::mDNS})
        if (wanted.*member) t.*member = wanted.*member;
    t.usbPorts = wanted.usbPorts;
    if (wanted.wlanEnable) t.wlanEnable = wanted.wlanEnable;
    // set_remote carries all eight values: what the backup lacks comes from the unit itself.
    // A unit that reports no remote parameters gets none, and neither does one read without
    // its keys when the backup has none: empty keys would go out over its own.
    if (wanted.remote && current.remote && (wanted.withSecrets || current.withSecrets)) {
        RemoteParams p = *wanted.remote;
        // The condition above ensures that current holds its real keys here, so they go back
        // unchanged and keysNote reports nothing.
        if (!wanted.withSecrets) {
            p.sys_appkey = current.remote->sys_appkey;
            p.yb_appkey = current.remote->yb_appkey;
        }
        // Without identity the unit keeps its own device numbers; two units restored from one
        // backup would otherwise share them.
        if (!identity) {
            p.sys_dvsno = current.remote->sys_dvsno;
            p.yb_dvsno = current.remote->yb_dvsno;
        }
        t.remote = p;
    }
    t.eth0 = addressingTarget(current.eth0, wanted.eth0, identity);
    // Without a chosen network the Wi-Fi addressing stays current's, as it can only be sent along
    // with a network.
    if (choices.wifi) t.wlan = addressingTarget(current.wlan, wanted.wlan, identity);
    return t;
}

// Lists what a restore would send, without sending anything. The order of kSettings carries over,
// and applyRestore sends in that order.
std::vector<SettingChange> differences(const BackupDocument& current, const BackupDocument& wanted,
                                       const RestoreChoices& choices) {
    // Compared with the target, not with wanted: otherwise the backup's name and addresses would
    // be listed even when the identity is not to be restored.
    const BackupDocument target = restoreTarget(current, wanted, choices);
    std::vector<SettingChange> out;
    for (const SettingName& s : kSettings)
        if (auto c = change(s.id, current, target, choices)) out.push_back(std::move(*c));
    return out;
}

// Sends the changes and checks them afterwards. current must be a reading of this same unit, since
// values the backup lacks are taken from it and sent back.
RestoreOutcome applyRestore(ComPacket& com, int way, const BackupDocument& current,
                            const BackupDocument& wanted, const RestoreChoices& choices) {
    const BackupDocument target = restoreTarget(current, wanted, choices);
    RestoreOutcome out;
    QString stoppedAt;  // the setting after which the device no longer answered
    for (const SettingChange& c : differences(current, wanted, choices)) {
        AppliedSetting a;
        a.change = c;
        // The settings that are left are still recorded, each with the reason, so applied has an
        // entry for every change.
        if (!stoppedAt.isEmpty()) {
            a.problem =
                QStringLiteral("not sent: the device stopped answering at %1").arg(stoppedAt);
            out.applied.push_back(a);
            continue;
        }
        // A new buffer for each setting, so that an earlier reply cannot be judged as the answer
        // to this one.
        QByteArray ret;
        try {
            a.sent = send(com, way, c.id, target, choices, ret);
            if (a.sent) {
                // A refusal does not stop the loop; the settings do not wait on each other's
                // success.
                a.verdict = replyVerdict(ret);
            } else {
                a.linkFailed = true;
                a.problem = QStringLiteral("the link did not open");
            }
        } catch (const RequestError& e) {
            a.verdict = Verdict::Refused;  // it cannot be sent as it stands; the rest can
            a.problem = e.message();
        } catch (const LinkError& e) {
            a.linkFailed = true;
            a.problem = e.message();
        }
        // Only a failed link or silence ends the sending. The test of sent keeps a RequestError
        // out of it, where nothing was transmitted and the device may be well.
        if (a.linkFailed || (a.sent && a.verdict == Verdict::NoReply)) stoppedAt = c.label;
        out.applied.push_back(a);
    }
    // A silent device is not queried again, which would only run into the same failure; what it
    // took stays unknown.
    if (!stoppedAt.isEmpty()) {
        out.readBackError =
            QStringLiteral("not read back: the device stopped answering at %1").arg(stoppedAt);
        return out;
    }
    try {
        // Read with secrets whatever the earlier reading did: change compares the app keys too,
        // and empty ones would make remote printing look as if it had not been taken.
        const DeviceReading now = readDevice(com, way, current.takenFrom, true);
        if (now.outcome != DeviceReading::Outcome::Read) {
            out.readBackError = QStringLiteral("not read back: ") + now.error;
            return out;
        }
        // Says only that the comparison took place; settings that did not hold are listed in
        // notTaken.
        out.readBack = true;
        // Here change runs from what the device holds now to the target, so any result is a
        // setting that did not arrive, a refused one included. A reboot sent as 3 but read back as
        // 0 is listed with 0 before and 3 after.
        for (const AppliedSetting& a : out.applied)
            if (auto c = change(a.change.id, now.document, target, choices)) {
                // The network cannot be compared, only the addressing that came with it.
                if (a.change.id == SettingId::WlanConfig &&
                    addressingKey(now.document.wlan) == addressingKey(target.wlan))
                    continue;
                out.notTaken.push_back(std::move(*c));
            }
    } catch (const LinkError& e) {
        // The settings were already sent, so the failure is noted in the outcome and applied is
        // still returned.
        out.readBackError = QStringLiteral("not read back: ") + e.message();
        out.readBackLinkFailed = true;
    }
    return out;
}

}  // namespace lumo
