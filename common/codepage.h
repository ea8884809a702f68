#pragma once
// Converts user text to the configured 8-bit code page, the form every request travels in.
#include <QByteArray>
#include <QString>

namespace lumo {

inline constexpr const char* kDefaultCodePage = "windows-1252";

class CodePage {
public:
    explicit CodePage(QString name = QString::fromLatin1(kDefaultCodePage));
    const QString& name() const { return name_; }
    // A character the code page lacks becomes a similar one where the converter knows one,
    // else a question mark, as the system's own conversion does.
    QByteArray encode(const QString& text) const;
    // Whether the name is a code page this machine can convert to.
    static bool isKnown(const QString& name);

private:
    QString name_;
};

}  // namespace lumo
