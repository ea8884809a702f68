/*
 * Reads the System and Network pages' settings, access points and remote printing parameters from
 * reply documents, and derives a MAC address from a device number. The page readers and the scan
 * reader assign results as they go and let a ReplyError from a required member end the reading, so
 * what came before survives beside the error message. Optional settings and remote parameters
 * absorb their failures one by one. None of the readers lets a ReplyError reach its caller.
 */
#include "settings_replies.h"

#include <QJsonArray>

#include "errors.h"
#include "jsontext.h"

namespace lumo {

namespace {

// Marking the setting as reached before reading separates two empty cases: reached without a value
// means the member was unusable, not reached means an earlier required member stopped the reader.
// Catching here lets that reader go on to the next setting.
template <typename T, typename Read>
void readOptional(OptionalSetting<T>& setting, Read read) {
    setting.reached = true;
    try {
        setting.value = read();
    } catch (const ReplyError&) {
        // Firmware that lacks the setting: its controls go off, without a message.
    }
}

// true/false, a number (not 0 is true), or a string holding either.
std::optional<bool> truthValue(const QJsonValue& v) {
    // Nothing here throws; what fits no form gives an empty result. " TRUE " and "-1" are true and
    // "0" is false, while "yes", "1.5" and a number too large for qlonglong are empty.
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0;
    if (v.isString()) {
        const QString s = v.toString().trimmed();
        if (s.compare(u"true", Qt::CaseInsensitive) == 0) return true;
        if (s.compare(u"false", Qt::CaseInsensitive) == 0) return false;
        bool ok = false;
        const qlonglong n = s.toLongLong(&ok, 10);
        if (ok) return n != 0;
    }
    return std::nullopt;
}

// Writes straight into out, so a throw leaves the members read so far: without "mask", dhcp and ip
// are set and gateway and dns stay empty.
void readInterface(const QJsonObject& doc, const QString& name, const CodePage& cp,
                   InterfaceAddressing& out) {
    const QJsonObject o = memberObject(doc, name);
    out.dhcp = memberWhole(o, QStringLiteral("dhcp"));
    out.ip = memberText(o, QStringLiteral("ip"), cp);
    out.mask = memberText(o, QStringLiteral("mask"), cp);
    out.gateway = memberText(o, QStringLiteral("gateway"), cp);
    out.dns = memberText(o, QStringLiteral("dns"), cp);
}

}  // namespace

SystemSettings readSystemSettings(const QByteArray& reply, const CodePage& cp) {
    SystemSettings s;
    try {
        const QJsonObject doc = parseReplyObject(reply);
        s.name = memberText(doc, QStringLiteral("name"), cp);
        s.printmode = memberWhole(doc, QStringLiteral("printmode"));
        // From here to mDNS a missing or unusable member costs only its own setting; the members
        // after that are required again.
        readOptional(s.reboot, [&] { return memberWhole(doc, QStringLiteral("reboot")); });
        readOptional(s.recvtimeout,
                     [&] { return memberText(doc, QStringLiteral("recvtimeout"), cp); });
        readOptional(s.heartbeat, [&] { return memberWhole(doc, QStringLiteral("heartbeat")); });
        readOptional(s.mDNS, [&] { return memberWhole(doc, QStringLiteral("mDNS")); });
        s.eth0Mac =
            memberText(memberObject(doc, QStringLiteral("eth0")), QStringLiteral("mac"), cp);
        for (int i = 0; i < 4; ++i) {
            const QString usb = QStringLiteral("usb%1").arg(i);
            // A missing "usb1" leaves usbPort[0] set and the remaining ports empty.
            s.usbPort[i] = memberText(memberObject(doc, usb), QStringLiteral("port"), cp);
        }
    } catch (const ReplyError& e) {
        s.error = e.text();
    }
    return s;
}

NetworkSettings readNetworkSettings(const QByteArray& reply, const CodePage& cp) {
    NetworkSettings s;
    try {
        const QJsonObject doc = parseReplyObject(reply);
        readInterface(doc, QStringLiteral("eth0"), cp, s.eth0);
        readInterface(doc, QStringLiteral("wlan"), cp, s.wlan);
        // Reached only when both interfaces were read without a throw, so "wlan" is known to be an
        // object here. A missing "enable" arrives as an undefined value, which truthValue turns
        // into an empty one without an error.
        s.wlanEnable.reached = true;
        s.wlanEnable.value = truthValue(
            doc.value(QStringLiteral("wlan")).toObject().value(QStringLiteral("enable")));
    } catch (const ReplyError& e) {
        s.error = e.text();
    }
    return s;
}

AccessPointList readAccessPoints(const QByteArray& reply, const CodePage& cp) {
    AccessPointList list;
    try {
        const QJsonObject doc = parseReplyObject(reply);
        const QJsonValue ap = doc.value(QStringLiteral("ap"));
        if (ap.isUndefined()) throw ReplyError("err_member_missing", {QStringLiteral("ap")});
        if (!ap.isArray()) throw ReplyError("err_member_not_list", {QStringLiteral("ap")});
        // Set before the elements are looked at: an empty array counts as a list that was read,
        // and a bad element later does not take this back.
        list.listRead = true;
        const QJsonArray points = ap.toArray();
        for (qsizetype i = 0; i < points.size(); ++i) {
            if (!points[i].isObject())
                throw ReplyError("err_member_not_object", {QStringLiteral("ap[%1]").arg(i)});
            const QJsonObject o = points[i].toObject();
            // Built separately and appended only when all three texts converted, so no half-read
            // point enters the list. If ap[1] lacks "mac", the list holds ap[0] alone and error
            // names the member.
            AccessPoint p;
            p.ssid = memberText(o, QStringLiteral("ssid"), cp);
            p.mac = memberText(o, QStringLiteral("mac"), cp);
            p.signal = memberText(o, QStringLiteral("signal"), cp);
            list.points.push_back(std::move(p));
        }
    } catch (const ReplyError& e) {
        list.error = e.text();
    }
    return list;
}

RemoteParamsRead readRemoteParams(const QByteArray& reply, const CodePage& cp) {
    RemoteParamsRead read;
    QJsonObject doc;
    try {
        doc = parseReplyObject(reply);
    } catch (const ReplyError&) {
        // Both flags are still false and all values empty, which tells the caller that nothing
        // came from the device.
        return read;
    }
    auto text = [&](const QJsonObject& o, const char* member) {
        try {
            return memberText(o, QLatin1String(member), cp);
        } catch (const ReplyError&) {
            return QString();  // missing, null or no text: this box stays empty
        }
    };
    auto service = [&](const char* name, bool& there, QString& appid, QString& appkey, QString& url,
                       QString& dvsno) {
        // When the member is absent or not an object, toObject gives an empty object. The four
        // lookups then each yield an empty text, and only the flag tells this from a service whose
        // values are blank.
        const QJsonValue v = doc.value(QLatin1String(name));
        there = v.isObject();
        const QJsonObject o = v.toObject();
        appid = text(o, "appid");
        appkey = text(o, "appkey");
        url = text(o, "server_url");
        dvsno = text(o, "dvsno");
    };
    RemoteParams& p = read.values;
    service("mqtt", read.mqtt, p.sys_appid, p.sys_appkey, p.sys_url, p.sys_dvsno);
    service("yinbao", read.yinbao, p.yb_appid, p.yb_appkey, p.yb_url, p.yb_dvsno);
    return read;
}

QString eth0MacFromDeviceNumber(const QString& dvsno) {
    const QString digits = dvsno.right(7);
    // Without this check an empty text would skip the loop and yield the address for number 0.
    if (digits.isEmpty()) return {};
    int n = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return {};
        // At most seven digits are added up, so n stays within 9999999 and cannot overflow.
        n = n * 10 + (c.unicode() - u'0');
    }
    // Seven decimal digits never need more than six hexadecimal ones (9999999 is 98967F).
    const QString hex = QStringLiteral("%1").arg(n, 6, 16, QLatin1Char('0')).toUpper();
    // The zero padding guarantees six digits, so each pair is complete: "SN0000255" gives 255,
    // then 0000FF, and the address ends in 00:00:FF.
    return QStringLiteral("08:00:27:%1:%2:%3").arg(hex.mid(0, 2), hex.mid(2, 2), hex.mid(4, 2));
}

// Stricter than replyVerdict, which accepts a "result" of 2 where this returns false. A missing
// "result" is undefined, neither number nor text, and so gives false as well.
bool resultIsOne(const QByteArray& reply) {
    try {
        const QJsonValue r = parseReplyObject(reply).value(QStringLiteral("result"));
        return (r.isDouble() && r.toDouble() == 1) || (r.isString() && r.toString() == u"1");
    } catch (const ReplyError&) {
        return false;
    }
}

}  // namespace lumo
