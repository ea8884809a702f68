#pragma once
// Building requests and reading replies: JSON string escaping for requests, and the
// conversions the reply readers share ("text" and "whole number" members).
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "codepage.h"

namespace lumo {

// Escapes quotation mark, reverse solidus and U+0000..U+001F as RFC 8259 prescribes; works on
// characters, so the code page conversion that follows never splits an escape.
QString escapeJsonString(const QString& text);

// Parses a reply text (one character per byte) as a JSON object; throws ReplyError otherwise.
// Each reply byte stays one character: the bytes are not decoded as UTF-8.
QJsonObject parseReplyObject(const QByteArray& reply);

// A reply string holds one character per byte; the runs of them are decoded with the code page
// (what it cannot read becomes U+FFFD). A character above U+00FF came from a \u escape and is
// kept as it is.
QString decodeReplyText(const QString& raw, const CodePage& codepage);

// A string decoded with the code page, a number in decimal, true/false; null or a missing
// member throws ReplyError.
QString jsonText(const QJsonValue& v, const QString& member, const CodePage& codepage);
QString memberText(const QJsonObject& o, const QString& member, const CodePage& codepage);
// A number, or a string holding a decimal integer; anything else throws ReplyError.
int jsonWhole(const QJsonValue& v, const QString& member);
int memberWhole(const QJsonObject& o, const QString& member);
QJsonObject memberObject(const QJsonObject& o, const QString& member);

}  // namespace lumo
