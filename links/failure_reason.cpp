/*
 * Turns a failed connection into a message key, and falls back to the text that came with the
 * error when no case fits.
 */
#include "failure_reason.h"

namespace lumo {

namespace {
constexpr int kFirstHttpError = 400;
}  // namespace

Message tcpReason(const TcpError& error) {
    switch (error.failure) {
        case TcpFailure::Refused:
            return Message("why_refused");
        case TcpFailure::Unreachable:
            return Message("why_network_unreachable");
        case TcpFailure::TimedOut:
            return Message("why_timed_out");
        case TcpFailure::None:
        case TcpFailure::Lost:
            return Message("why_lost");
        case TcpFailure::Other:
            break;
    }
    return Message::plain(QString::fromLocal8Bit(error.text.c_str()));
}

Message replyReason(const QNetworkReply& reply) {
    // Without an HTTP response the attribute is invalid and toInt() gives 0, so the switch below
    // decides. A status such as 404 has to be caught first, because Qt reports it as a network
    // error too and it would otherwise end in the default text.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= kFirstHttpError) return Message("why_http_status", {QString::number(status)});
    switch (reply.error()) {
        case QNetworkReply::ConnectionRefusedError:
            return Message("why_refused");
        case QNetworkReply::RemoteHostClosedError:
            return Message("why_lost");
        case QNetworkReply::HostNotFoundError:
            return Message("why_host_not_found");
        case QNetworkReply::TimeoutError:
            return Message("why_timed_out");
        default:
            return Message::plain(reply.errorString());
    }
}

}  // namespace lumo
