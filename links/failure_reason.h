#pragma once
// Why a connection failed, as a message of its own that the error around it carries, so the
// reason is shown in the window's language. A failure no key names keeps the system's own text.
#include <QNetworkReply>

#include "message.h"
#include "tcp/tcp_port.h"

namespace lumo {

// Why the network link's socket failed, from whichever system's error it was.
Message tcpReason(const TcpError& error);
// A finished reply: an HTTP status says which; the server's own phrase is not repeated.
Message replyReason(const QNetworkReply& reply);

}  // namespace lumo
