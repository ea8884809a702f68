/*
 * Builds the reply documents from a DeviceState and converts that state to and from its JSON file.
 * Loading runs from StateFile::load through stateFromJson, where one Reader lays the members over
 * the defaults, to repliesFit; saving writes what stateToJson returns. The two state converters
 * must agree on member names and types. Replies are a separate format: they send some numbers as
 * strings, which the Reader would refuse, so a reply cannot serve as a state file.
 */
#include "device_state.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>

#include "device_json.h"
#include "frame.h"

namespace lumo::sim {

namespace {

// 1,048,576 bytes, checked before the file is read into memory.
constexpr qint64 kMaxStateFileSize = 1 << 20;

// Shared by systemInfo and by the "4g" member of the state file, so renaming a key here changes
// both formats.
QJsonObject interfaceObject(const QString& ip, const QString& mac) {
    return {{QStringLiteral("ip"), ip}, {QStringLiteral("mac"), mac}};
}

// Serves the replies and the state file alike; the keys must stay those that readRemote looks for.
QJsonObject remoteObject(const RemoteService& r) {
    return {{QStringLiteral("appid"), r.appid},
            {QStringLiteral("appkey"), r.appkey},
            {QStringLiteral("dvsno"), r.dvsno},
            {QStringLiteral("server_url"), r.server_url}};
}

// dhcp comes in separately from n because its JSON type varies: networkInfo sends it as a number
// for eth0 and as a string for wlan, while the state file holds a number for both.
QJsonObject addressing(const NetConfig& n, const QJsonValue& dhcp) {
    return {{QStringLiteral("dhcp"), dhcp},
            {QStringLiteral("ip"), n.ip},
            {QStringLiteral("mask"), n.mask},
            {QStringLiteral("gateway"), n.gateway},
            {QStringLiteral("dns"), n.dns}};
}

// signal is a QJsonValue so that a row can carry it as a number or as a string.
QJsonObject accessPoint(const QString& ssid, const char* mac, const QJsonValue& signal) {
    return {{QStringLiteral("ssid"), ssid},
            {QStringLiteral("mac"), QLatin1String(mac)},
            {QStringLiteral("signal"), signal}};
}

// Reads the state file's members over the defaults and keeps the first problem it meets.
class Reader {
public:
    // Empty means no problem so far. Reading goes on after a failure, and stateFromJson looks at
    // this once at the end.
    QString error;

    // A missing member and one of the wrong type both give an empty object, but only the second
    // records an error. Reads from the empty object then find nothing, so they keep the defaults
    // and add no further messages.
    QJsonObject object(const QJsonObject& o, const QString& key, const QString& where) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return {};
        if (!v.isObject()) fail(where + key, QStringLiteral("an object"));
        return v.toObject();
    }
    void text(const QJsonObject& o, const QString& key, QString& out, const QString& where = {}) {
        const QJsonValue v = o.value(key);
        // Only an absent member keeps its default. An explicit null is not undefined, so it fails
        // the type test below; the other readers work the same way.
        if (v.isUndefined()) return;
        if (!v.isString()) return fail(where + key, QStringLiteral("a string"));
        out = v.toString();
    }
    // Int is the type of the target field, so r must lie within what that type can hold. On
    // failure out keeps its old value.
    template <typename Int>
    void whole(const QJsonObject& o, const QString& key, Int& out, Range r,
               const QString& where = {}) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return;
        const double d = v.toDouble(std::nan(""));
        // For a port, 9100 passes, 9100.5 fails the floor test, 70000 fails the range, and the
        // string "9100" fails isDouble.
        if (!v.isDouble() || std::floor(d) != d || !r.contains(qint64(d)))
            return fail(where + key,
                        QStringLiteral("a whole number from %1 to %2").arg(r.lo).arg(r.hi));
        out = Int(d);
    }
    void boolean(const QJsonObject& o, const QString& key, bool& out, const QString& where = {}) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return;
        // Strict: 0 and 1 are refused here, unlike the switches read by whole, which take nothing
        // else.
        if (!v.isBool()) return fail(where + key, QStringLiteral("true or false"));
        out = v.toBool();
    }

private:
    // Keeps the first message and drops later ones. member arrives with its prefix, as in: member
    // "eth0.dhcp" must be a whole number from 0 to 1.
    void fail(const QString& member, const QString& kind) {
        if (error.isEmpty()) error = QStringLiteral("member \"%1\" must be %2").arg(member, kind);
    }
};

// where is the dotted prefix for error texts and plays no part in the lookup; o is already the
// inner object. An empty o leaves n at its defaults.
void readNet(Reader& r, const QJsonObject& o, NetConfig& n, const QString& where) {
    r.whole(o, QStringLiteral("dhcp"), n.dhcp, kSwitchRange, where);
    r.text(o, QStringLiteral("ip"), n.ip, where);
    r.text(o, QStringLiteral("mask"), n.mask, where);
    r.text(o, QStringLiteral("gateway"), n.gateway, where);
    r.text(o, QStringLiteral("dns"), n.dns, where);
}

void readRemote(Reader& r, const QJsonObject& o, RemoteService& s, const QString& where) {
    r.text(o, QStringLiteral("appid"), s.appid, where);
    r.text(o, QStringLiteral("appkey"), s.appkey, where);
    r.text(o, QStringLiteral("dvsno"), s.dvsno, where);
    r.text(o, QStringLiteral("server_url"), s.server_url, where);
}

// The state file's form, with dhcp as a number because readNet reads it through whole.
QJsonObject netJson(const NetConfig& n) {
    return addressing(n, n.dhcp);
}

}  // namespace

// Days are not padded, the other parts have two digits: 90061 seconds gives "1 day 01:01:01". A
// negative time counts as 0.
QString runtimeText(qint64 uptimeSeconds) {
    const qint64 s = std::max<qint64>(uptimeSeconds, 0);
    return QStringLiteral("%1 day %2:%3:%4")
        .arg(s / 86400)
        .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Values go out the way the device firmware writes them: some whole numbers as JSON numbers,
// some as strings, so readers must take both.
QJsonObject systemInfo(const DeviceState& s, qint64 uptimeSeconds) {
    QJsonObject doc{
        {QStringLiteral("name"), s.name},
        {QStringLiteral("hardware"), s.hardware},
        {QStringLiteral("software"), s.software},
        {QStringLiteral("runtime"), runtimeText(uptimeSeconds)},
        {QStringLiteral("eth0"), interfaceObject(s.eth0.ip, s.eth0Mac)},
        {QStringLiteral("wlan"),
         interfaceObject(s.wlanEnabled ? s.wlan.ip : QStringLiteral("0.0.0.0"), s.wlanMac)},
        {QStringLiteral("4g"), interfaceObject(s.g4Ip, s.g4Mac)},
        {QStringLiteral("printmode"), s.printmode},
        {QStringLiteral("reboot"), QString::number(s.reboot)},
        {QStringLiteral("recvtimeout"), s.recvtimeout},
        {QStringLiteral("heartbeat"), QString::number(s.heartbeat)},
        {QStringLiteral("mDNS"), s.mDNS},
        {QStringLiteral("mqtt"), remoteObject(s.mqtt)},
        {QStringLiteral("yinbao"), remoteObject(s.yinbao)},
    };
    // The reply has four separate members, usb0 to usb3, where the state file has one "usb" array.
    for (int i = 0; i < int(s.usb.size()); ++i)
        doc.insert(QStringLiteral("usb%1").arg(i),
                   QJsonObject{{QStringLiteral("dev"), s.usb[i].dev},
                               {QStringLiteral("port"), s.usb[i].port},
                               {QStringLiteral("info"), s.usb[i].info}});
    return doc;
}

// "enable" is always sent, true or false: the Network page switches its Wi-Fi buttons off when
// the member is missing, so leaving it out for a disabled radio would leave no way to enable it.
QJsonObject networkInfo(const DeviceState& s) {
    QJsonObject wlan = addressing(s.wlan, QString::number(s.wlan.dhcp));
    wlan.insert(QStringLiteral("enable"), s.wlanEnabled);
    wlan.insert(QStringLiteral("ssid"), s.wlanSsid);
    return {{QStringLiteral("eth0"), addressing(s.eth0, s.eth0.dhcp)},
            {QStringLiteral("wlan"), wlan}};
}

// A switched-off radio sees nothing. The neighbourhood holds names as raw UTF-8 bytes and as
// JSON escapes, the two forms real access-point lists come in.
QJsonObject accessPointList(const DeviceState& s) {
    // With the radio off, "ap" is still sent, as an empty array.
    QJsonArray ap;
    if (s.wlanEnabled) {
        ap.append(accessPoint(QStringLiteral("Office"), "02:11:22:33:44:01", -42));
        ap.append(accessPoint(QStringLiteral("Office-Guest"), "02:11:22:33:44:02",
                              QStringLiteral("-58")));
        // fromLatin1 keeps C3 and A9 as two characters, which writeDeviceJson sends as those two
        // raw bytes.
        ap.append(accessPoint(QString::fromLatin1("Caf\xC3\xA9 Corner"), "02:11:22:33:44:03", -71));
        ap.append(accessPoint(QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87-5G"), "02:11:22:33:44:04",
                              QStringLiteral("-80")));
    }
    return {{QStringLiteral("ap"), ap}};
}

// Measures the written bytes, not the characters, as one character above U+00FF takes six bytes as
// an escape. The access-point list is not measured because it holds no text from the state.
bool repliesFit(const DeviceState& s) {
    // 316,224,000 seconds, shown as "3660 day 00:00:00". A shorter running time gives no longer
    // text, so a state that fits here also fits at any moment before that.
    constexpr qint64 kTenYears = 10LL * 366 * 86400;
    return writeDeviceJson(systemInfo(s, kTenYears)).size() <= kMaxBodySize &&
           writeDeviceJson(networkInfo(s)).size() <= kMaxBodySize;
}

// Every value has the type that stateFromJson expects, so whole numbers stay numbers. A member
// added here needs its matching read there, or it falls back to its default at the next load.
QJsonObject stateToJson(const DeviceState& s) {
    QJsonObject eth0 = netJson(s.eth0);
    eth0.insert(QStringLiteral("mac"), s.eth0Mac);
    QJsonObject wlan = netJson(s.wlan);
    wlan.insert(QStringLiteral("mac"), s.wlanMac);
    wlan.insert(QStringLiteral("enable"), s.wlanEnabled);
    wlan.insert(QStringLiteral("ssid"), s.wlanSsid);
    wlan.insert(QStringLiteral("password"), s.wlanPassword);
    QJsonArray usb;
    for (const UsbPort& u : s.usb)
        usb.append(QJsonObject{{QStringLiteral("dev"), u.dev},
                               {QStringLiteral("port"), u.port},
                               {QStringLiteral("info"), u.info}});
    QJsonObject o{
        {QStringLiteral("name"), s.name},
        {QStringLiteral("hardware"), s.hardware},
        {QStringLiteral("software"), s.software},
        {QStringLiteral("eth0"), eth0},
        {QStringLiteral("wlan"), wlan},
        {QStringLiteral("4g"), interfaceObject(s.g4Ip, s.g4Mac)},
        {QStringLiteral("usb"), usb},
        {QStringLiteral("printmode"), s.printmode},
        {QStringLiteral("reboot"), s.reboot},
        {QStringLiteral("recvtimeout"), s.recvtimeout},
        {QStringLiteral("heartbeat"), s.heartbeat},
        {QStringLiteral("mDNS"), s.mDNS},
        {QStringLiteral("mqtt"), remoteObject(s.mqtt)},
        {QStringLiteral("yinbao"), remoteObject(s.yinbao)},
    };
    // Left out when there has been no update; on reading, the missing member leaves lastUpdate
    // unset.
    if (s.lastUpdate)
        o.insert(QStringLiteral("last_update"),
                 QJsonObject{{QStringLiteral("filename"), s.lastUpdate->filename},
                             {QStringLiteral("size"), double(s.lastUpdate->size)},
                             {QStringLiteral("ok"), s.lastUpdate->ok},
                             {QStringLiteral("sha256"), s.lastUpdate->sha256}});
    return o;
}

std::optional<DeviceState> stateFromJson(const QJsonObject& o, QString* error) {
    // Starts from the defaults, and each read overwrites only what the document holds. s is
    // returned only if no read recorded an error, so a half-filled state does not get out.
    DeviceState s;
    Reader r;
    r.text(o, QStringLiteral("name"), s.name);
    r.text(o, QStringLiteral("hardware"), s.hardware);
    r.text(o, QStringLiteral("software"), s.software);

    const QJsonObject eth0 = r.object(o, QStringLiteral("eth0"), {});
    readNet(r, eth0, s.eth0, QStringLiteral("eth0."));
    r.text(eth0, QStringLiteral("mac"), s.eth0Mac, QStringLiteral("eth0."));

    const QJsonObject wlan = r.object(o, QStringLiteral("wlan"), {});
    readNet(r, wlan, s.wlan, QStringLiteral("wlan."));
    r.text(wlan, QStringLiteral("mac"), s.wlanMac, QStringLiteral("wlan."));
    r.boolean(wlan, QStringLiteral("enable"), s.wlanEnabled, QStringLiteral("wlan."));
    r.text(wlan, QStringLiteral("ssid"), s.wlanSsid, QStringLiteral("wlan."));
    r.text(wlan, QStringLiteral("password"), s.wlanPassword, QStringLiteral("wlan."));

    const QJsonObject g4 = r.object(o, QStringLiteral("4g"), {});
    r.text(g4, QStringLiteral("ip"), s.g4Ip, QStringLiteral("4g."));
    r.text(g4, QStringLiteral("mac"), s.g4Mac, QStringLiteral("4g."));

    const QJsonValue usb = o.value(QStringLiteral("usb"));
    if (!usb.isUndefined()) {
        // The list must have exactly one entry per port, since entries are matched by position:
        // entry 1 without a "port" keeps 9101. The "four" in the message follows the size of
        // s.usb.
        if (!usb.isArray() || usb.toArray().size() != int(s.usb.size())) {
            if (r.error.isEmpty())
                r.error = QStringLiteral("member \"usb\" must be an array of four objects");
        } else {
            for (int i = 0; i < int(s.usb.size()); ++i) {
                const QString where = QStringLiteral("usb[%1].").arg(i);
                const QJsonValue e = usb.toArray().at(i);
                if (!e.isObject()) {
                    // Set directly because fail is private to Reader; the test keeps the rule that
                    // the first problem wins.
                    if (r.error.isEmpty())
                        r.error = QStringLiteral("member \"usb[%1]\" must be an object").arg(i);
                    continue;
                }
                r.text(e.toObject(), QStringLiteral("dev"), s.usb[i].dev, where);
                r.whole(e.toObject(), QStringLiteral("port"), s.usb[i].port, kPortRange, where);
                r.text(e.toObject(), QStringLiteral("info"), s.usb[i].info, where);
            }
        }
    }

    r.whole(o, QStringLiteral("printmode"), s.printmode, kPrintmodeRange);
    r.whole(o, QStringLiteral("reboot"), s.reboot, kRebootRange);
    r.whole(o, QStringLiteral("recvtimeout"), s.recvtimeout, kRecvTimeoutRange);
    r.whole(o, QStringLiteral("heartbeat"), s.heartbeat, kSwitchRange);
    r.whole(o, QStringLiteral("mDNS"), s.mDNS, kSwitchRange);
    readRemote(r, r.object(o, QStringLiteral("mqtt"), {}), s.mqtt, QStringLiteral("mqtt."));
    readRemote(r, r.object(o, QStringLiteral("yinbao"), {}), s.yinbao, QStringLiteral("yinbao."));

    const QJsonObject last = r.object(o, QStringLiteral("last_update"), {});
    // An absent member, an empty object and a wrong type all arrive as empty. None of them makes a
    // record, and the wrong type has already set r.error.
    if (!last.isEmpty()) {
        UpdateRecord u;
        r.text(last, QStringLiteral("filename"), u.filename, QStringLiteral("last_update."));
        // The upper limit is 2,147,483,647 bytes, although the field itself is a qint64.
        r.whole(last, QStringLiteral("size"), u.size, Range{0, INT32_MAX},
                QStringLiteral("last_update."));
        r.boolean(last, QStringLiteral("ok"), u.ok, QStringLiteral("last_update."));
        u.sha256 = last.value(QStringLiteral("sha256")).toString();  // absent in older files
        s.lastUpdate = u;
    }

    if (!r.error.isEmpty()) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    return s;
}

// Checks run from cheap to costly: existence, size, JSON syntax, member types, then reply size.
// error may be null, and it is written only on failure.
std::optional<DeviceState> StateFile::load(QString* error) const {
    auto fail = [&](const QString& why) -> std::optional<DeviceState> {
        if (error) *error = QStringLiteral("state file %1: %2").arg(path_, why);
        return std::nullopt;
    };
    QFile f(path_);
    if (!f.exists()) return DeviceState{};
    if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
    if (f.size() > kMaxStateFileSize)
        return fail(
            QStringLiteral("larger than %1 bytes, not a state file").arg(kMaxStateFileSize));
    QJsonParseError perr{};
    // Decodes UTF-8, unlike readDeviceJson: an é typed in this file is the single character U+00E9
    // and goes out in replies as the byte E9. Text received as the bytes C3 A9 is held as two
    // characters, and those survive a save and load unchanged.
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &perr);
    if (perr.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not valid JSON (%1 at offset %2)")
                        .arg(perr.errorString())
                        .arg(perr.offset));
    if (!doc.isObject()) return fail(QStringLiteral("not a JSON object"));
    QString why;
    auto state = stateFromJson(doc.object(), &why);
    if (!state) return fail(why);
    // Refused at load, so that an over-long text shows up as a file error and not later as a reply
    // too big for its frame.
    if (!repliesFit(*state))
        return fail(QStringLiteral("its texts are too long for the device's replies"));
    return state;
}

bool StateFile::save(const DeviceState& s, QString* error) const {
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves the old file as it was.
    QSaveFile f(path_);
    if (f.open(QIODevice::WriteOnly)) {
        // Comes before the write so that the password is not first written under wider
        // permissions.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QJsonDocument(stateToJson(s)).toJson(QJsonDocument::Indented));
        // commit also returns false if an earlier write failed, which is why the result of write
        // is not tested.
        if (f.commit()) return true;
    }
    if (error) *error = QStringLiteral("cannot save state to %1: %2").arg(path_, f.errorString());
    return false;
}

}  // namespace lumo::sim
