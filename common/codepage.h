#pragma once
// The 8-bit code page texts travel in, both ways: user text is encoded into it before it is
// sent, and the texts of replies are decoded from it for showing.
#include <QByteArray>
#include <QString>

namespace lumo {

class CodePage {
public:
    // The system's own: UTF-8 on Unix (what Qt 6 takes every locale's 8-bit encoding to be,
    // whatever LANG says), the ANSI code page on Windows.
    static QString systemName();

    explicit CodePage(QString name = systemName());
    const QString& name() const { return name_; }

    // Refuses, with a RequestError and before anything is sent: text holding U+FFFD (a
    // character that could not be read, err_unreadable_text), a character the code page
    // cannot encode exactly (err_cannot_encode, naming the first one), and any text when the
    // code page is not known here (err_unknown_codepage).
    QByteArray encode(const QString& text) const;
    // Bytes the code page cannot decode become U+FFFD; with an unknown code page, so does
    // every byte above 0x7F.
    QString decode(const QByteArray& bytes) const;

    // Whether the name is a code page this machine can convert to and from.
    static bool isKnown(const QString& name);

private:
    QString name_;
};

}  // namespace lumo
