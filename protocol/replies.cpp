#include "replies.h"

#include "errors.h"
#include "jsontext.h"

namespace lumo {

namespace {
QString interfaceLine(const QJsonObject& doc, const QString& name) {
    const QJsonObject o = memberObject(doc, name);
    return memberText(o, QStringLiteral("ip")) + QStringLiteral(" | ") +
           memberText(o, QStringLiteral("mac"));
}
}  // namespace

SystemInfoHome readSystemInfoHome(const QByteArray& reply) {
    SystemInfoHome info;
    try {
        const QJsonObject doc = parseReplyObject(reply);
        info.name = memberText(doc, QStringLiteral("name"));
        info.hardware = memberText(doc, QStringLiteral("hardware"));
        info.software = memberText(doc, QStringLiteral("software"));
        info.runtime = memberText(doc, QStringLiteral("runtime"));
        info.eth0 = interfaceLine(doc, QStringLiteral("eth0"));
        info.wlan = interfaceLine(doc, QStringLiteral("wlan"));
        info.g4 = interfaceLine(doc, QStringLiteral("4g"));
        for (int i = 0; i < 4; ++i) {
            const QJsonObject usb = memberObject(doc, QStringLiteral("usb%1").arg(i));
            info.usb[i] = QStringList{memberText(usb, QStringLiteral("dev")),
                                      memberText(usb, QStringLiteral("port")),
                                      memberText(usb, QStringLiteral("info"))};
        }
        info.dvsno = memberText(memberObject(doc, QStringLiteral("mqtt")), QStringLiteral("dvsno"));
    } catch (const ReplyError& e) {
        info.error = e.text();
    }
    return info;
}

Verdict replyVerdict(const QByteArray& reply) {
    if (reply.isEmpty()) return Verdict::NoReply;
    try {
        const QJsonValue r = parseReplyObject(reply).value(QStringLiteral("result"));
        if ((r.isDouble() && r.toDouble() == 0) || (r.isString() && r.toString() == u"0"))
            return Verdict::Refused;
    } catch (const ReplyError&) {
        // A reply came, even if it cannot be read; only a clear 0 counts as refusal.
    }
    return Verdict::Accepted;
}

}  // namespace lumo
