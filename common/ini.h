#pragma once
// Small INI reader/writer with the profile-file rules our files rely on: sections and keys
// match without regard to case, values are trimmed and lose one pair of surrounding quotes,
// and a missing or unreadable file reads as empty.
#include <QList>
#include <QString>

namespace lumo {

class IniFile {
public:
    IniFile() = default;
    // Reads UTF-8 (with or without BOM) or UTF-16 with BOM; never throws.
    static IniFile load(const QString& path);
    static IniFile parse(const QByteArray& bytes);

    bool hasKey(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // Whole number as the profile functions read it; fallback when absent or not a number.
    int intValue(const QString& section, const QString& key, int fallback) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void removeKey(const QString& section, const QString& key);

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
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    QList<Section> sections_;
};

}  // namespace lumo
