#pragma once
// Building requests and reading replies: JSON string escaping for requests, and the
// conversions the reply readers share ("text" and "whole number" members).
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace lumo {

// Escapes quotation mark, reverse solidus and U+0000..U+001F as RFC 8259 prescribes; works on
// characters, so the code page conversion that follows never splits an escape.
QString escapeJsonString(const QString& text);

// Parses a reply text (one character per byte) as a JSON object; throws ReplyError otherwise.
// Each reply byte stays one character: the bytes are not decoded as UTF-8.
QJsonObject parseReplyObject(const QByteArray& reply);

// A string as is, a number in decimal, true/false; null or a missing member throws ReplyError.
QString jsonText(const QJsonValue& v, const QString& member);
QString memberText(const QJsonObject& o, const QString& member);
// A number, or a string holding a decimal integer; anything else throws ReplyError.
int jsonWhole(const QJsonValue& v, const QString& member);
int memberWhole(const QJsonObject& o, const QString& member);
QJsonObject memberObject(const QJsonObject& o, const QString& member);

}  // namespace lumo
