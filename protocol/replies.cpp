/*
 * Fills the Home page's structure from a system information reply and judges the reply to a
 * command. The reader converts members in a fixed order, and one catch turns the first ReplyError
 * into the error message while fields already assigned stay. The verdict maps a parse failure to a
 * value of its own instead.
 */
#include "replies.h"

#include "errors.h"
#include "jsontext.h"

namespace lumo {

namespace {
// Both texts must convert before the line exists, so an interface without "mac" does not keep its
// "ip" either.
QString interfaceLine(const QJsonObject& doc, const QString& name, const CodePage& cp) {
    const QJsonObject o = memberObject(doc, name);
    return memberText(o, QStringLiteral("ip"), cp) + QStringLiteral(" | ") +
           memberText(o, QStringLiteral("mac"), cp);
}
}  // namespace

SystemInfoHome readSystemInfoHome(const QByteArray& reply, const CodePage& cp) {
    SystemInfoHome info;
    try {
        const QJsonObject doc = parseReplyObject(reply);
        info.name = memberText(doc, QStringLiteral("name"), cp);
        info.hardware = memberText(doc, QStringLiteral("hardware"), cp);
        info.software = memberText(doc, QStringLiteral("software"), cp);
        info.runtime = memberText(doc, QStringLiteral("runtime"), cp);
        info.eth0 = interfaceLine(doc, QStringLiteral("eth0"), cp);
        info.wlan = interfaceLine(doc, QStringLiteral("wlan"), cp);
        info.g4 = interfaceLine(doc, QStringLiteral("4g"), cp);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject usb = memberObject(doc, QStringLiteral("usb%1").arg(i));
            // The list is assigned only after its three texts were read. If "usb2" lacks "info",
            // usb[0] and usb[1] stay filled, while usb[2], usb[3] and dvsno stay empty.
            info.usb[i] = QStringList{memberText(usb, QStringLiteral("dev"), cp),
                                      memberText(usb, QStringLiteral("port"), cp),
                                      memberText(usb, QStringLiteral("info"), cp)};
        }
        info.dvsno =
            memberText(memberObject(doc, QStringLiteral("mqtt")), QStringLiteral("dvsno"), cp);
    } catch (const ReplyError& e) {
        info.error = e.text();
    }
    return info;
}

Verdict replyVerdict(const QByteArray& reply) {
    // Tested before parsing, because an empty reply would also fail to parse and be taken for
    // NoVerdict.
    if (reply.isEmpty()) return Verdict::NoReply;
    QJsonObject doc;
    try {
        doc = parseReplyObject(reply);
    } catch (const ReplyError&) {
        return Verdict::NoVerdict;
    }
    // The iterator tells an absent "result" from one that is null: null counts as present and is
    // accepted.
    const auto found = doc.constFind(QStringLiteral("result"));
    if (found == doc.constEnd()) return Verdict::NoVerdict;
    const QJsonValue r = found.value();
    // The text is compared exactly, so "0" refuses but "00" does not.
    if ((r.isDouble() && r.toDouble() == 0) || (r.isString() && r.toString() == u"0"))
        return Verdict::Refused;
    return Verdict::Accepted;
}

}  // namespace lumo
