#include "update_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace lumo {

namespace {

bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

// A whole number given as a JSON number or as a text of decimal digits (with an optional minus
// sign when negative is true).
std::optional<qint64> wholeNumber(const QJsonValue& v, bool negative) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        constexpr double kLimit = 9007199254740992.0;  // 2^53: every whole double below is exact
        // The range is checked before the conversion: a double beyond qint64 has none.
        if (!(d < kLimit && d > -kLimit) || d != std::trunc(d)) return std::nullopt;
        if (d < 0 && !negative) return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (!v.isString()) return std::nullopt;
    QString t = v.toString();
    const bool minus = negative && t.startsWith(u'-');
    if (minus) t.remove(0, 1);
    if (t.isEmpty() || t.size() > 18) return std::nullopt;
    for (QChar c : t)
        if (c < u'0' || c > u'9') return std::nullopt;
    const qint64 n = t.toLongLong();
    return minus ? -n : n;
}

// The byte sum is a signed 32-bit number; a server may print it unsigned.
std::optional<int32_t> checksum(const QJsonValue& v) {
    const auto n = wholeNumber(v, true);
    if (!n || *n < std::numeric_limits<int32_t>::min() ||
        *n > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*n));
}

UpdateEntry skip(Message why) {
    UpdateEntry e;
    e.skipped = std::move(why);
    return e;
}

UpdateEntry readEntry(const QJsonValue& v, int index) {
    const QString position = QString::number(index + 1);
    if (!v.isObject()) return skip(Message("upd_entry_not_object", {position}));
    const QJsonObject o = v.toObject();
    for (const char* member : {"name", "size", "url", "crc"})
        if (!o.contains(QLatin1String(member)))
            return skip(Message("upd_entry_missing", {position, QString::fromLatin1(member)}));

    UpdateFile f;
    f.name = o.value(QLatin1String("name")).toString();
    if (!o.value(QLatin1String("name")).isString() || !isPlainFileName(f.name))
        return skip(Message("upd_bad_name", {position, printableName(f.name)}));
    const QJsonValue size = o.value(QLatin1String("size"));
    const auto sizeValue = wholeNumber(size, false);
    if (!sizeValue) return skip(Message("upd_bad_number", {f.name, QStringLiteral("size")}));
    f.size = *sizeValue;
    f.sizeText = size.isString() ? size.toString() : QString::number(f.size);
    // The announcement to the device carries the length as a signed 32-bit number, so a larger
    // file could never be sent: it is not fetched at all.
    if (f.size > std::numeric_limits<int32_t>::max())
        return skip(Message("upd_too_large", {f.name, f.sizeText}));
    const auto crc = checksum(o.value(QLatin1String("crc")));
    if (!crc) return skip(Message("upd_bad_number", {f.name, QStringLiteral("crc")}));
    f.crc = *crc;
    // Qt would fetch file: and qrc: addresses too; the server may only point at the web.
    f.url = QUrl(o.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    const QString scheme = f.url.scheme().toLower();
    if (!f.url.isValid() || f.url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return skip(Message("upd_bad_url", {f.name}));
    UpdateEntry e;
    e.file = std::move(f);
    return e;
}

// The entry's name for a summary, made printable; its position where it gives no name.
QString entryLabel(const QJsonValue& v, int index) {
    const QJsonValue name = v.toObject().value(QLatin1String("name"));
    if (name.isString() && !name.toString().isEmpty()) return printableName(name.toString());
    return u'#' + QString::number(index + 1);
}

}  // namespace

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (isControl(c)) return false;
    return true;
}

QString printableName(const QString& name) {
    QString out;
    for (QChar c : name) out += isControl(c) ? QChar(0xFFFD) : c;
    return out;
}

UpdateInfo readUpdateInfo(const QByteArray& body) {
    UpdateInfo info;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        info.error = Message("upd_not_json");
        return info;
    }
    const QJsonObject o = doc.object();
    for (const char* member : {"count", "files"})
        if (!o.contains(QLatin1String(member))) {
            info.error = Message("upd_reply_missing", {QString::fromLatin1(member)});
            return info;
        }
    const auto count = wholeNumber(o.value(QLatin1String("count")), false);
    if (!count) {
        info.error = Message("upd_reply_bad", {QStringLiteral("count")});
        return info;
    }
    if (!o.value(QLatin1String("files")).isArray()) {
        info.error = Message("upd_reply_bad", {QStringLiteral("files")});
        return info;
    }
    info.count = *count;
    const QJsonArray files = o.value(QLatin1String("files")).toArray();
    for (int i = 0; i < files.size(); ++i) {
        UpdateEntry e = readEntry(files.at(i), i);
        e.label = entryLabel(files.at(i), i);
        info.files.push_back(std::move(e));
    }
    return info;
}

}  // namespace lumo
