#pragma once
// A text for the user: a key of the main window's language file with its arguments. The window
// shows it in the chosen language; the command line and logs use the English built in here, the
// same words the English language file holds.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace lumo {

class Message {
public:
    Message() = default;
    Message(const char* key, QStringList args = {});
    // A text that comes from outside (a system error string) and is shown as it stands.
    static Message plain(const QString& text);

    // Adds an argument that is a message of its own (why a connection failed), so it is shown
    // in the same language as the message around it.
    Message& add(const Message& part);

    bool isEmpty() const { return key_.isEmpty() && plain_.isEmpty(); }
    const QString& key() const { return key_; }
    const QStringList& args() const { return args_; }
    // The English text, arguments filled in.
    QString english() const;
    // The text from a template of another language; the English one when templ is empty.
    // translate gives the added parts in that language (English without it).
    using Translate = std::function<QString(const Message&)>;
    QString in(const QString& templ, const Translate& translate = {}) const;

private:
    QString key_;
    QStringList args_;                             // an added part's English stands at its place
    QList<std::shared_ptr<const Message>> parts_;  // beside args_; null for a plain argument
    QString plain_;
};

// Puts args[0] where %1 stands, args[1] for %2 ... in one pass, so an argument holding "%2"
// stays as it is. "%%" gives one "%".
QString fillIn(const QString& templ, const QStringList& args);

// Every key Message knows, with its English template: what the language files must cover.
QStringList messageKeys();
QString englishTemplate(const QString& key);

}  // namespace lumo
