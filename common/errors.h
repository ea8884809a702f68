#pragma once
// Errors that end a handler and reach the standard error box (or a command-line status).
#include <QString>
#include <stdexcept>

namespace lumo {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The link could not carry the exchange: refused, unreachable, closed without answer.
class LinkError : public Error {
public:
    using Error::Error;
};

// A reply document lacks a member a reader needs, or a value does not convert.
class ReplyError : public Error {
public:
    using Error::Error;
};

// A request that cannot be sent as asked (for example a body too long for a frame).
class RequestError : public Error {
public:
    using Error::Error;
};

}  // namespace lumo
