#pragma once
// A text for the user: a key of the main window's language file with its arguments. The window
// shows it in the chosen language; the command line and logs use the English built in here, the
// same words the English language file holds.
#include <QString>
#include <QStringList>

namespace lumo {

class Message {
public:
    Message() = default;
    Message(const char* key, QStringList args = {});
    // A text that comes from outside (a system error string) and is shown as it stands.
    static Message plain(const QString& text);

    bool isEmpty() const { return key_.isEmpty() && plain_.isEmpty(); }
    const QString& key() const { return key_; }
    const QStringList& args() const { return args_; }
    // The English text, arguments filled in.
    QString english() const;
    // The text from a template of another language; the English one when templ is empty.
    QString in(const QString& templ) const;

private:
    QString key_;
    QStringList args_;
    QString plain_;
};

// Puts args[0] where %1 stands, args[1] for %2 ... in one pass, so an argument holding "%2"
// stays as it is. "%%" gives one "%".
QString fillIn(const QString& templ, const QStringList& args);

// Every key Message knows, with its English template: what the language files must cover.
QStringList messageKeys();
QString englishTemplate(const QString& key);

}  // namespace lumo
