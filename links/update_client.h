#pragma once
// The update server's client: the update-information request and the firmware downloads over
// HTTP. It waits the window's way (repainting, input discarded) and ends a request that makes
// no progress for the stall limit, or that the user cancels.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "config.h"
#include "errors.h"

class QNetworkReply;

namespace lumo {

struct UpdateServerSettings {
    QString host = QStringLiteral("localhost");
    int port = kUpdatePort;
    QString path = QStringLiteral("/getupdateinfo.php");
    int stallTimeoutMs = kUpdateStallTimeoutMs;

    static UpdateServerSettings from(const Config& c);
    QUrl infoUrl() const;
};

// The update-information request failed (the run shows it and ends).
class UpdateInfoError : public Error {
public:
    using Error::Error;
};

// The user stopped a request with the page's Cancel button.
class UpdateCancelled : public Error {
public:
    UpdateCancelled() : Error(Message("upd_cancelled")) {}
};

// Where an online update gets its information and files: the update server itself, or files
// fetched once for a whole fleet.
class UpdateSource {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    virtual ~UpdateSource() = default;
    virtual QByteArray requestUpdateInfo() = 0;
    virtual QByteArray download(const QUrl& url, qint64 limit, const Progress& progress) = 0;
};

class UpdateClient : public QObject, public UpdateSource {
    Q_OBJECT
public:
    using Progress = UpdateSource::Progress;
    // Longest update-information reply taken; a list of files is a few hundred bytes.
    static constexpr qint64 kMaxInfoSize = 1 << 20;

    explicit UpdateClient(UpdateServerSettings settings, QObject* parent = nullptr);

    // The request body, the same for every run and device.
    static QByteArray requestBody();

    // POSTs the update-information request and returns the reply body. Throws UpdateInfoError.
    QByteArray requestUpdateInfo() override;
    // GETs url. Once more than limit bytes have come the download stops, and the limit plus one
    // byte is returned, so the caller sees the length differ. Throws Error, or UpdateCancelled.
    QByteArray download(const QUrl& url, qint64 limit, const Progress& progress) override;

    const UpdateServerSettings& settings() const { return settings_; }

public slots:
    // Ends the running request, or the next one when pressed between two (the page lets events
    // run there); that request throws UpdateCancelled, as does every later one of this client.
    void cancel();

signals:
    void cancelRequested();

private:
    enum class Ended { Finished, Stalled, Cancelled };
    // Waits until reply finishes, taking its data with take() as it comes.
    Ended wait(QNetworkReply* reply, const std::function<bool()>& take);

    UpdateServerSettings settings_;
    QNetworkAccessManager manager_;
    bool cancelled_ = false;
};

}  // namespace lumo
