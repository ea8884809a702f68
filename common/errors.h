#pragma once
// Errors that end a handler and reach the standard error box (or a command-line status). Each
// carries a Message, so the window can show it in its language; what() is the English text.
#include <QString>
#include <stdexcept>

#include "message.h"

namespace lumo {

class Error : public std::runtime_error {
public:
    explicit Error(Message m)
        : std::runtime_error(m.english().toStdString()), text_(std::move(m)) {}
    Error(const char* key, QStringList args) : Error(Message(key, std::move(args))) {}
    // A text shown as it stands in every language (the command line's own words).
    explicit Error(const QString& plainText) : Error(Message::plain(plainText)) {}
    QString message() const { return QString::fromStdString(what()); }
    const Message& text() const { return text_; }

private:
    Message text_;
};

// The link could not carry the exchange: refused, unreachable, closed without answer.
class LinkError : public Error {
public:
    using Error::Error;
};

// The command went out whole and the connection ended before its reply came: the device may
// have carried it out, so what it holds now has to be read again. peer() names the other end
// for texts of the command line's own.
class LostReplyError : public LinkError {
public:
    LostReplyError(const char* key, QStringList args, QString peer)
        : LinkError(key, std::move(args)), peer_(std::move(peer)) {}
    LostReplyError(Message m, QString peer) : LinkError(std::move(m)), peer_(std::move(peer)) {}
    const QString& peer() const { return peer_; }

private:
    QString peer_;
};

// A reply document lacks a member a reader needs, or a value does not convert.
class ReplyError : public Error {
public:
    using Error::Error;
};

// A settings file, or a value in it, that cannot be used: the message names what to correct.
class SettingError : public Error {
public:
    using Error::Error;
};

// A request that cannot be sent as asked (for example a body too long for a frame).
class RequestError : public Error {
public:
    using Error::Error;
};

}  // namespace lumo
