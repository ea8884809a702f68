#pragma once
// Small INI reader/writer with the profile-file rules our files rely on: sections and keys
// match without regard to case, values are trimmed and lose one pair of surrounding quotes,
// and a missing or unreadable file reads as empty. A rewrite keeps every line it does not
// change (comments, blank lines, keys it does not know) in its place.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "message.h"

namespace lumo {

class IniFile {
public:
    IniFile() = default;
    // Reads UTF-8 (with or without BOM) or UTF-16 with BOM; never throws. Only a regular file
    // of at most kMaxSettingsFileBytes is read: anything else reads as empty, with refusal()
    // saying why.
    static IniFile load(const QString& path);
    static IniFile parse(const QByteArray& bytes);

    // Why load() did not read the file (not a regular file, too large); empty when it did, or
    // when the file is missing or unreadable.
    const Message& refusal() const { return refusal_; }

    bool hasKey(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // Whole number as the profile functions read it; fallback when absent or not a number.
    int intValue(const QString& section, const QString& key, int fallback) const;
    // Whether value() would give value back once it is written: anything on one line that
    // holds no half of a surrogate pair.
    static bool canStore(const QString& value);
    // Rewrites the key's line in place, or adds one at the end of its section. False, with
    // nothing changed, when the value cannot be stored (a line break) or the names could not
    // be read back as given.
    bool setValue(const QString& section, const QString& key, const QString& value);
    // Removes every line of the key, so no later duplicate takes its place.
    void removeKey(const QString& section, const QString& key);

    // The lines as read, with the changed ones rewritten; UTF-8, keeping a BOM and CRLF ends.
    QByteArray serialize() const;
    // Writes a temporary file beside path and renames it over; returns false with nothing
    // changed when that fails. ownerOnly (a file holding a secret) writes it readable by its
    // owner only; without it an existing file keeps its mode, so an owner-only one stays so.
    bool save(const QString& path, bool ownerOnly = false) const;

    QStringList sections() const;
    QStringList keys(const QString& section) const;

private:
    struct Entry {
        QString key;
        QString value;
        // Every line of the key in this section; the first one is the one read.
        QList<qsizetype> lines;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
        // Index into entries by the case-folded key: a language file has hundreds of keys a
        // section, and every one is looked up.
        QHash<QString, qsizetype> byKey;
        // Where a new key goes: after the section's last key, or its header.
        qsizetype lastLine = 0;
    };
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    const Entry* findEntry(const QString& section, const QString& key) const;
    // Rebuilds sections_ from lines_.
    void index();
    QString lineEnd() const { return crlf_ ? QStringLiteral("\r") : QString(); }

    // The text split at '\n', each line without it (a CRLF file's lines keep their CR).
    QStringList lines_;
    bool bom_ = false;
    bool crlf_ = false;
    QList<Section> sections_;
    Message refusal_;
};

}  // namespace lumo
