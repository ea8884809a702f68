#include "settings_replies.h"

#include <QJsonArray>

#include "errors.h"
#include "jsontext.h"

namespace lumo {

namespace {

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
        readOptional(s.reboot, [&] { return memberWhole(doc, QStringLiteral("reboot")); });
        readOptional(s.recvtimeout,
                     [&] { return memberText(doc, QStringLiteral("recvtimeout"), cp); });
        readOptional(s.heartbeat, [&] { return memberWhole(doc, QStringLiteral("heartbeat")); });
        readOptional(s.mDNS, [&] { return memberWhole(doc, QStringLiteral("mDNS")); });
        s.eth0Mac =
            memberText(memberObject(doc, QStringLiteral("eth0")), QStringLiteral("mac"), cp);
        for (int i = 0; i < 4; ++i) {
            const QString usb = QStringLiteral("usb%1").arg(i);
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
        list.listRead = true;
        const QJsonArray points = ap.toArray();
        for (qsizetype i = 0; i < points.size(); ++i) {
            if (!points[i].isObject())
                throw ReplyError("err_member_not_object", {QStringLiteral("ap[%1]").arg(i)});
            const QJsonObject o = points[i].toObject();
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

}  // namespace lumo
