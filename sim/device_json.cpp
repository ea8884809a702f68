/*
 * Converts between JSON objects and the device's text by treating a byte and a character up to
 * U+00FF as the same thing. Writing walks the object recursively and appends to one shared buffer;
 * reading widens the bytes first, so that Qt's UTF-8 parser yields one character for each.
 * omitMembers edits an object in place.
 */
#include "device_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "jsontext.h"

namespace lumo::sim {

namespace {

void writeValue(QByteArray& out, const QJsonValue& v);

void writeString(QByteArray& out, const QString& s) {
    out += '"';
    for (QChar c : escapeJsonString(s)) {
        const char16_t u = c.unicode();
        if (u <= 0xFF)
            out += char(u);
        else
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1();
    }
    out += '"';
}

void writeNumber(QByteArray& out, double d) {
    // The bound is 2^53; below it the cast to qint64 is exact, so 30.0 goes out as 30. Other
    // finite values get 17 digits, enough to read the same double back. JSON has no infinity or
    // NaN, hence null.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15)
        out += QByteArray::number(qint64(d));
    else if (std::isfinite(d))
        out += QByteArray::number(d, 'g', 17);
    else
        out += "null";
}

void writeObject(QByteArray& out, const QJsonObject& o) {
    out += '{';
    bool first = true;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!first) out += ',';
        first = false;
        writeString(out, it.key());
        out += ':';
        writeValue(out, it.value());
    }
    out += '}';
}

void writeValue(QByteArray& out, const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Object:
            writeObject(out, v.toObject());
            break;
        case QJsonValue::Array: {
            out += '[';
            bool first = true;
            for (const QJsonValue& e : v.toArray()) {
                if (!first) out += ',';
                first = false;
                writeValue(out, e);
            }
            out += ']';
            break;
        }
        case QJsonValue::String:
            writeString(out, v.toString());
            break;
        case QJsonValue::Double:
            writeNumber(out, v.toDouble());
            break;
        case QJsonValue::Bool:
            out += v.toBool() ? "true" : "false";
            break;
        default:
            out += "null";
            break;
    }
}

// Takes one step per dot: "wlan.enable" finds the object "wlan", then removes "enable" from it. A
// missing member, or a step that is not an object, leaves everything as it was.
void omitPath(QJsonObject& o, QStringView path) {
    const qsizetype dot = path.indexOf(u'.');
    if (dot < 0) {
        o.remove(path.toString());
        return;
    }
    const QString head = path.left(dot).toString();
    auto it = o.find(head);
    if (it == o.end() || !it->isObject()) return;
    // toObject gives a copy, so the shortened object has to be assigned back through the iterator
    // below.
    QJsonObject inner = it->toObject();
    omitPath(inner, path.mid(dot + 1));
    *it = inner;
}

}  // namespace

QByteArray writeDeviceJson(const QJsonObject& doc) {
    QByteArray out;
    writeObject(out, doc);
    return out;
}

std::optional<QJsonObject> readDeviceJson(const QByteArray& body) {
    QJsonParseError err{};
    // Byte E9 becomes U+00E9, and the UTF-8 pair C3 A9 becomes two characters, which writeString
    // sends as the same two bytes.
    const QJsonDocument doc = QJsonDocument::fromJson(QString::fromLatin1(body).toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

void omitMembers(QJsonObject& doc, const QStringList& paths) {
    for (const QString& p : paths) omitPath(doc, p);
}

}  // namespace lumo::sim
