#pragma once
// A text for the user: a key of the main window's language file with its arguments. The window
// shows it in the chosen language; the command line and logs use the English built in here, the
// same words the English language file holds.
#include <QString>
#include <QStringList>
#include <functional>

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
    // Shows argument index (from 0) as the text of nameKey, in the reader's language: a word
    // such as a character's name. args() holds its English.
    Message& nameArg(int index, const char* nameKey);
    // The English text, arguments filled in.
    QString english() const;
    // The text from a template of another language, the arguments named by a key in words
    // that translate gives; the English one when templ is empty.
    QString in(const QString& templ,
               const std::function<QString(const QString& key)>& translate = {}) const;

private:
    QString key_;
    QStringList args_;
    QStringList argKeys_;  // per argument, the key of its words; empty for plain ones
    QString plain_;
};

// Puts args[0] where %1 stands, args[1] for %2 ... in one pass, so an argument holding "%2"
// stays as it is. "%%" gives one "%".
QString fillIn(const QString& templ, const QStringList& args);

// Every key Message knows, with its English template: what the language files must cover.
QStringList messageKeys();
QString englishTemplate(const QString& key);

}  // namespace lumo
