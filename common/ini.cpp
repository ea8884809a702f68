#include "ini.h"

#include <QSaveFile>
#include <QStringDecoder>

#include "regular_file.h"

namespace lumo {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// Half a surrogate pair is no character, and a rewrite in UTF-8 has no form for it: it reads as
// U+FFFD, as bytes that are no UTF-8 do, so what a rewrite keeps is what was read.
QString withoutLoneSurrogates(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto enc = bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE;
        QStringDecoder dec(enc);
        return withoutLoneSurrogates(dec(bytes.mid(2)));
    }
    if (bytes.startsWith(kUtf8Bom)) return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

QString unquote(QString v) {
    v = v.trimmed();
    if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front()) v = v.mid(1, v.size() - 2);
    return v;
}

// The reader trims a value and strips one pair of quotes around it, whatever lies between, so
// a value that would lose a blank or a quote at either end is wrapped in one more pair.
QString quoted(const QString& v) {
    if (v.isEmpty()) return v;
    const bool exposed =
        v.front().isSpace() || v.back().isSpace() || isQuote(v.front()) || isQuote(v.back());
    return exposed ? u'"' + v + u'"' : v;
}

bool hasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

// One line of text the file can hold: UTF-8 has no form for half a surrogate pair.
bool storable(const QString& text) {
    return !hasLineBreak(text) && text.isValidUtf16();
}

// A name the reader finds again as written: one line, not trimmed away, and not taken for a
// comment, a header or the end of a key.
bool readableName(const QString& name, const QString& stops) {
    if (name.isEmpty() || name != name.trimmed() || !storable(name)) return false;
    if (name.front() == u';' || name.front() == u'#' || name.front() == u'[') return false;
    for (QChar c : stops)
        if (name.contains(c)) return false;
    return true;
}

}  // namespace

IniFile IniFile::load(const QString& path) {
    QByteArray bytes;
    const FileOpening read = readSmallFile(path, kMaxSettingsFileBytes, bytes);
    IniFile ini = read.opened() ? parse(bytes) : IniFile();
    if (read.refused()) ini.refusal_ = read.message;
    return ini;
}

IniFile IniFile::parse(const QByteArray& bytes) {
    IniFile ini;
    ini.bom_ = bytes.startsWith(kUtf8Bom);
    const QString text = decode(bytes);
    ini.crlf_ = text.contains(QStringLiteral("\r\n"));
    ini.lines_ = text.split(u'\n');
    // The piece after a final line end is no line.
    if (ini.lines_.last().isEmpty()) ini.lines_.removeLast();
    ini.index();
    return ini;
}

void IniFile::index() {
    sections_.clear();
    qsizetype current = -1;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QStringView line = QStringView(lines_.at(i)).trimmed();
        if (line.isEmpty() || line.front() == u';' || line.front() == u'#') continue;
        if (line.front() == u'[') {
            const auto close = line.indexOf(u']');
            if (close < 0) continue;
            const QString name = line.mid(1, close - 1).trimmed().toString();
            const Section* known = findSection(name);
            if (!known) sections_.append(Section{name, {}, {}, i});
            current = known ? known - sections_.constData() : sections_.size() - 1;
            continue;
        }
        const auto eq = line.indexOf(u'=');
        if (current < 0 || eq <= 0) continue;
        Section& s = sections_[current];
        s.lastLine = i;
        const QString key = line.left(eq).trimmed().toString();
        // The first occurrence of a key wins, as with the profile functions.
        const auto seen = s.byKey.constFind(key.toCaseFolded());
        if (seen != s.byKey.constEnd()) {
            s.entries[*seen].lines.append(i);
        } else {
            s.byKey.insert(key.toCaseFolded(), s.entries.size());
            s.entries.append(Entry{key, unquote(line.mid(eq + 1).toString()), {i}});
        }
    }
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    for (const Section& s : sections_)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& name) {
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

const IniFile::Entry* IniFile::findEntry(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    const auto at = s->byKey.constFind(key.toCaseFolded());
    return at == s->byKey.constEnd() ? nullptr : &s->entries.at(*at);
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
    return findEntry(section, key) != nullptr;
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    const Entry* e = findEntry(section, key);
    return e ? e->value : fallback;
}

int IniFile::intValue(const QString& section, const QString& key, int fallback) const {
    bool ok = false;
    const int v = value(section, key).toInt(&ok);
    return ok ? v : fallback;
}

bool IniFile::canStore(const QString& value) {
    return storable(value);
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    if (!canStore(value) || !readableName(section, QStringLiteral("]")) ||
        !readableName(key, QStringLiteral("=")))
        return false;
    const QString end = lineEnd();
    const QString line = key + u'=' + quoted(value) + end;
    if (const Section* s = findSection(section)) {
        if (const Entry* e = findEntry(section, key))
            lines_[e->lines.first()] = e->key + u'=' + quoted(value) + end;
        else
            lines_.insert(s->lastLine + 1, line);
    } else {
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_.append(end);
        lines_.append(u'[' + section + u']' + end);
        lines_.append(line);
    }
    index();
    return true;
}

void IniFile::removeKey(const QString& section, const QString& key) {
    const Entry* e = findEntry(section, key);
    if (!e) return;
    // From the last line up, so the earlier indexes stay right.
    for (auto it = e->lines.crbegin(); it != e->lines.crend(); ++it) lines_.removeAt(*it);
    index();
}

QByteArray IniFile::serialize() const {
    QByteArray out = bom_ ? QByteArray(kUtf8Bom) : QByteArray();
    for (const QString& line : lines_) out += line.toUtf8() + '\n';
    return out;
}

bool IniFile::save(const QString& path, bool ownerOnly) const {
    // The temporary file takes the existing file's mode from its creation; an owner-only one is
    // made so before a byte is written.
    QSaveFile f(path);
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (ownerOnly && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        f.cancelWriting();
        return false;
    }
    f.write(serialize());
    return f.commit();
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Section& s : sections_) out << s.name;
    return out;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries) out << e.key;
    return out;
}

}  // namespace lumo
