#pragma once
// The online-update server: answers the update-information request with the files of a firmware
// folder (name, length, byte sum, download address) and serves their downloads, streamed from
// disk. The folder is read at every request, so what it lists follows the folder's changes.
// Fault switches bend the listing or the downloads, so a client's checks can be tried.
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <optional>

namespace lumo::sim {

struct UpdateServerOptions {
    QString firmwareDir;
    QSet<QString> wrongSize;              // announced one byte longer than they are
    QSet<QString> wrongCrc;               // announced with a sum one too high
    int downloadStatus = 0;               // nonzero: every download answers this HTTP status
    int infoStatus = 0;                   // nonzero: the information request answers this status
    bool notJson = false;                 // the information request answers a body that is no JSON
    std::optional<QString> urlPrefix;     // download addresses start with this, not this server
    qint64 stallAfter = -1;               // >= 0: downloads send this many body bytes, then hang
    QMap<QString, qint64> announcedSize;  // these files are announced with this size instead
};

// The longest request body taken: the information request's is a few dozen bytes.
inline constexpr qint64 kMaxRequestBody = 64 * 1024;
// How much of a body a request's log line shows.
inline constexpr qsizetype kLoggedBodyBytes = 256;

inline constexpr char kUpdateInfoPath[] = "/getupdateinfo.php";
inline constexpr char kFirmwarePath[] = "/firmware/";

class UpdateServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit UpdateServer(UpdateServerOptions options, QObject* parent = nullptr);

    // Port 0 picks a free one. On failure error says why.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return listener_ ? listener_->serverPort() : 0; }

signals:
    // One line per request: what came in, control bytes shown as \xNN. Without a line end.
    void requestLogged(const QByteArray& line);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void answerInfo(const QHttpServerRequest& request, QTcpSocket* socket);
    void answerDownload(const QHttpServerRequest& request, QTcpSocket* socket);
    QByteArray listing(const QHttpServerRequest& request, QTcpSocket* socket, QString* error) const;
    static void answerText(const QHttpServerRequest& request, QTcpSocket* socket, int status,
                           const QByteArray& text);
    QString downloadBase(const QHttpServerRequest& request, QTcpSocket* socket) const;

    UpdateServerOptions options_;
    QTcpServer* listener_ = nullptr;  // owned by this object once bound
};

}  // namespace lumo::sim
