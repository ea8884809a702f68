/*
 * Converts between application text and the JSON that requests and replies carry. A reply is
 * widened byte by byte into characters before parsing, so its strings still hold raw code page
 * bytes until decodeReplyText converts them. The member functions look a name up and pass the
 * value to their json counterparts, which throw ReplyError with a message key and the member's
 * name when it does not convert.
 */
#include "jsontext.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

#include "errors.h"

namespace lumo {

// The result is only the string's content; the surrounding quotation marks are left to the caller.
QString escapeJsonString(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'\b':
                out += u"\\b";
                break;
            case u'\f':
                out += u"\\f";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                if (u < 0x20)
                    out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    return out;
}

QJsonObject parseReplyObject(const QByteArray& reply) {
    QJsonParseError err{};
    // fromJson expects UTF-8, and code page bytes above 0x7F would often be malformed there. Going
    // through Latin-1 turns byte 0xC4 into U+00C4, which parses and comes back as one character.
    // The error offset counts in this converted text, so each earlier high byte shifts it by one.
    const QJsonDocument doc = QJsonDocument::fromJson(QString::fromLatin1(reply).toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw ReplyError("err_reply_not_json", {err.errorString(), QString::number(err.offset)});
    if (!doc.isObject()) throw ReplyError("err_reply_not_object", {});
    return doc.object();
}

static QString numberText(double d) {
    // Whole numbers below 2^53 print as integers: 2e15 gives 2000000000000000, where the 15-digit
    // format would give 2e+15. The bound also keeps the cast within qint64.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 15);
}

QString decodeReplyText(const QString& raw, const CodePage& codepage) {
    QString out;
    QByteArray bytes;
    for (QChar c : raw) {
        // Bytes are gathered into a run, because a multi-byte character has to reach the decoder
        // in one piece.
        if (c.unicode() <= 0xFF) {
            bytes += char(c.unicode());
            continue;
        }
        // The pending run goes out before the wide character, which keeps the text in order.
        out += codepage.decode(bytes);
        bytes.clear();
        out += c;
    }
    return out + codepage.decode(bytes);
}

QString jsonText(const QJsonValue& v, const QString& member, const CodePage& codepage) {
    switch (v.type()) {
        case QJsonValue::String:
            return decodeReplyText(v.toString(), codepage);
        case QJsonValue::Double:
            return numberText(v.toDouble());
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Undefined:
            throw ReplyError("err_member_missing", {member});
        // Null, arrays and objects end up here.
        default:
            throw ReplyError("err_member_not_text", {member});
    }
}

QString memberText(const QJsonObject& o, const QString& member, const CodePage& codepage) {
    return jsonText(o.value(member), member, codepage);
}

int jsonWhole(const QJsonValue& v, const QString& member) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The range is checked before the cast, since converting a double outside int is
        // undefined. 3.0 gives 3, while 3.5 falls through to the final throw.
        if (std::floor(d) == d && d >= INT_MIN && d <= INT_MAX) return int(d);
    } else if (v.isString()) {
        bool ok = false;
        // Blanks around the digits are tolerated: " 12 " gives 12, but "1.5" and an empty text
        // leave ok false.
        const int n = v.toString().trimmed().toInt(&ok, 10);
        if (ok) return n;
    } else if (v.isUndefined()) {
        throw ReplyError("err_member_missing", {member});
    }
    throw ReplyError("err_member_not_number", {member});
}

int memberWhole(const QJsonObject& o, const QString& member) {
    return jsonWhole(o.value(member), member);
}

// An absent member and one of another type, null included, get different messages.
QJsonObject memberObject(const QJsonObject& o, const QString& member) {
    const QJsonValue v = o.value(member);
    if (v.isUndefined()) throw ReplyError("err_member_missing", {member});
    if (!v.isObject()) throw ReplyError("err_member_not_object", {member});
    return v.toObject();
}

}  // namespace lumo
