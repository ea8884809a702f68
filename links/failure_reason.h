#pragma once
// Why a connection failed, as a message of its own that the error around it carries, so the
// reason is shown in the window's language. A failure no key names keeps the system's own text.
#include <QAbstractSocket>
#include <QNetworkReply>

#include "message.h"

namespace lumo {

// err is an errno value.
Message systemReason(int err, const QString& text);
Message socketReason(QAbstractSocket::SocketError error, const QString& text);
// A finished reply: an HTTP status says which; the server's own phrase is not repeated.
Message replyReason(const QNetworkReply& reply);

}  // namespace lumo
