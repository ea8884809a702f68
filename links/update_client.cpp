#include "update_client.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <memory>

#include "failure_reason.h"
#include "local_wait.h"

namespace lumo {

namespace {

bool isWebScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == u"http" || s == u"https";
}

struct ReplyDeleter {
    void operator()(QNetworkReply* r) const {
        r->disconnect();
        r->abort();
        r->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QNetworkRequest request(const QUrl& url, const char* contentType) {
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(contentType));
    // A redirect is followed only to another web address (Qt would also go to file: and qrc:).
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::UserVerifiedRedirectPolicy);
    return r;
}

void allowWebRedirects(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (isWebScheme(to)) emit reply->redirectAllowed();
    });
}

// The most one read takes from a reply: what a read allocates must not follow a peer's word.
constexpr qint64 kReadChunk = 64 * 1024;
// The most a download's reply holds that has not been read yet.
constexpr qint64 kReplyBuffer = 1024 * 1024;

QString stalledSeconds(int ms) {
    return QString::number(ms / 1000.0, 'g', 3);
}

}  // namespace

UpdateServerSettings UpdateServerSettings::from(const Config& c) {
    // QUrl would quietly drop a port out of range and ask port 80.
    if (!isPortNumber(c.updatePort))
        throw SettingError("err_update_port", {QString::number(c.updatePort)});
    return {c.updateHost, c.updatePort, c.updatePath, c.updateStallTimeoutMs};
}

QUrl UpdateServerSettings::infoUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(path.startsWith(u'/') ? path : u'/' + path);
    return url;
}

UpdateClient::UpdateClient(UpdateServerSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // Tests and users point the tool at a local server; a proxy must not take that over.
    manager_.setProxy(QNetworkProxy::NoProxy);
}

QByteArray UpdateClient::requestBody() {
    return QByteArrayLiteral(R"(json={"dvsno":"xxxxxx","version":"xxxxxx"})");
}

void UpdateClient::cancel() {
    cancelled_ = true;
    emit cancelRequested();
}

UpdateClient::Ended UpdateClient::wait(QNetworkReply* reply, const std::function<bool()>& take) {
    while (!reply->isFinished()) {
        if (cancelled_) return Ended::Cancelled;  // pressed while the data was being taken
        // The limit runs from the last sign of progress, not from the start.
        LocalWait w(settings_.stallTimeoutMs);
        w.quitOn(reply, &QNetworkReply::finished);
        w.quitOn(reply, &QNetworkReply::readyRead);
        w.quitOn(reply, &QNetworkReply::uploadProgress);
        w.quitOn(this, &UpdateClient::cancelRequested);
        const bool inTime = w.exec();
        if (cancelled_) return Ended::Cancelled;
        if (!take()) return Ended::Finished;
        if (!inTime && !reply->isFinished()) return Ended::Stalled;
    }
    take();
    return Ended::Finished;
}

QByteArray UpdateClient::requestUpdateInfo() {
    const QUrl url = settings_.infoUrl();
    ReplyPtr reply(manager_.post(request(url, "application/json"), requestBody()));
    allowWebRedirects(reply.get());
    QByteArray body;
    bool tooLong = false;
    const Ended ended = wait(reply.get(), [&] {
        body += reply->read(kMaxInfoSize + 1 - body.size());
        tooLong = body.size() > kMaxInfoSize;
        return !tooLong;
    });
    const QString where = url.toDisplayString();
    if (ended == Ended::Cancelled) throw UpdateCancelled();
    if (ended == Ended::Stalled)
        throw UpdateInfoError("err_update_stalled",
                              {where, stalledSeconds(settings_.stallTimeoutMs)});
    if (tooLong)
        throw UpdateInfoError("err_update_info_long", {where, QString::number(kMaxInfoSize)});
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateInfoError(Message("err_update_info", {where}).add(replyReason(*reply)));
    return body;
}

QByteArray UpdateClient::download(const QUrl& url, qint64 limit, const Progress& progress) {
    const QString where = url.toDisplayString();
    if (!isWebScheme(url))
        throw Error(Message("err_update_download", {where}).add(Message("why_not_web_address")));
    ReplyPtr reply(manager_.get(request(url, "application/octet-stream")));
    // Without a bound Qt's network thread queues whatever the server sends ahead of our reads.
    reply->setReadBufferSize(kReplyBuffer);
    allowWebRedirects(reply.get());
    QByteArray data;
    // The announced size is the server's word: it bounds what is kept, never what is allocated.
    // Memory grows with the bytes that came, a bounded read at a time.
    const Ended ended = wait(reply.get(), [&] {
        while (data.size() <= limit && reply->bytesAvailable() > 0)
            data += reply->read(
                std::min({reply->bytesAvailable(), kReadChunk, limit + 1 - qint64(data.size())}));
        if (progress) progress(qMin<qint64>(data.size(), limit), limit);
        return data.size() <= limit;
    });
    if (ended == Ended::Cancelled) throw UpdateCancelled();
    if (ended == Ended::Stalled)
        throw Error("err_update_stalled", {where, stalledSeconds(settings_.stallTimeoutMs)});
    if (data.size() > limit) return data;
    if (reply->error() != QNetworkReply::NoError)
        throw Error(Message("err_update_download", {where}).add(replyReason(*reply)));
    return data;
}

}  // namespace lumo
