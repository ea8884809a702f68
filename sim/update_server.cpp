#include "update_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <array>

#include "frame.h"
#include "jsontext.h"

namespace lumo::sim {

namespace {

using Status = QHttpServerResponder::StatusCode;

constexpr qint64 kChunk = 64 * 1024;
// A download keeps at most this much queued in the socket: the file is streamed, never held.
constexpr qint64 kHighWater = 4 * kChunk;
const QByteArray kFormPrefix = "json=";
const QByteArray kNotJson = "<html><body>update service offline</body></html>\n";

// Control bytes as \xNN, so a log line stays one line whatever a peer sent.
QByteArray printable(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = uchar(c);
        if (u < 0x20 || u == 0x7f)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

QByteArray methodName(QHttpServerRequest::Method method) {
    const char* key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QByteArray(key).toUpper() : QByteArrayLiteral("UNKNOWN");
}

// The body's first bytes and, when there is more, how long it is: a log line stays short.
QByteArray bodyForLog(const QByteArray& body) {
    if (body.size() <= kLoggedBodyBytes) return body;
    return body.left(kLoggedBodyBytes) + "... (" + QByteArray::number(body.size()) + " bytes)";
}

QByteArray logLine(const QHttpServerRequest& request) {
    QByteArray line = "http " + methodName(request.method()) + ' ' +
                      request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (request.method() == QHttpServerRequest::Method::Post)
        line += " content-type=" + request.value("Content-Type") +
                " body=" + bodyForLog(request.body());
    return printable(line);
}

// Longest request head taken (request line and headers); the tool's are a few hundred bytes.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// Watches a connection's bytes before the HTTP server reads them. Qt's HTTP server reads a whole
// body into memory before any handler sees its request, so this is the one place to stop one:
// a request whose head announces a body over kMaxRequestBody, a body of no announced length
// (chunked) or a head that does not end is answered 413 and its connection closed. Only the
// framing is followed (heads and Content-Length), so requests on a kept-alive connection are
// told apart; what a request means stays the server's business.
class BodyCap : public QObject {
public:
    BodyCap(QTcpSocket* socket, UpdateServer* server)
        : QObject(socket), socket_(socket), server_(server) {
        // Connected before the server's own handler, so it sees each new byte first.
        connect(socket, &QTcpSocket::readyRead, this, &BodyCap::look);
    }

private:
    void look() {
        // The server reads all there is at every readyRead, so what is available is new.
        const QByteArray fresh = socket_->peek(socket_->bytesAvailable());
        for (qsizetype at = 0; at < fresh.size();) {
            if (bodyLeft_ > 0) {
                const qint64 n = std::min<qint64>(bodyLeft_, fresh.size() - at);
                bodyLeft_ -= n;
                at += n;
                continue;
            }
            const qsizetype searchFrom = std::max<qsizetype>(0, head_.size() - 3);
            const qsizetype taken = std::min(fresh.size() - at, kMaxRequestHead + 1 - head_.size());
            head_ += fresh.mid(at, taken);
            const qsizetype end = head_.indexOf("\r\n\r\n", searchFrom);
            if (end < 0) {
                if (head_.size() > kMaxRequestHead)
                    return refuse("refused: a request head over " +
                                  QByteArray::number(kMaxRequestHead) + " bytes");
                at += taken;
                continue;
            }
            at += end + 4 - (head_.size() - taken);
            head_.truncate(end);
            if (!takeHead()) return;
            head_.clear();
        }
    }

    // Sets the body length the head announces; false when the request was refused.
    bool takeHead() {
        const QList<QByteArray> lines = head_.split('\n');
        for (const QByteArray& raw : lines.mid(1)) {
            const qsizetype colon = raw.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = raw.left(colon).trimmed().toLower();
            const QByteArray value = raw.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                refuse(what() + " refused: a body without Content-Length (" + value + ")");
                return false;
            }
            if (name != "content-length") continue;
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0) continue;  // the server answers a malformed head itself
            if (length > kMaxRequestBody) {
                refuse(what() + " refused: Content-Length " + value + " is over " +
                       QByteArray::number(kMaxRequestBody) + " bytes");
                return false;
            }
            bodyLeft_ = length;
        }
        return true;
    }

    // "METHOD TARGET" of the head's request line.
    QByteArray what() const {
        const QList<QByteArray> words = head_.left(head_.indexOf('\r')).split(' ');
        return words.value(0) + ' ' + words.value(1);
    }

    void refuse(const QByteArray& why) {
        emit server_->requestLogged(printable("http " + why));
        // Nobody reads this connection again; what is in flight is dropped with it.
        disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr);
        const QByteArray text =
            "a request body may have at most " + QByteArray::number(kMaxRequestBody) + " bytes\n";
        socket_->write(
            "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\n"
            "Content-Length: " +
            QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
        socket_->disconnectFromHost();  // stops reading; closes once the answer is out
    }

    QTcpSocket* socket_;
    UpdateServer* server_;
    QByteArray head_;
    qint64 bodyLeft_ = 0;
};

// The update server's listener: every connection gets its BodyCap before the server sees it.
class CappedListener : public QTcpServer {
public:
    explicit CappedListener(UpdateServer* server) : QTcpServer(server), server_(server) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new BodyCap(socket, server_);
        addPendingConnection(socket);
    }

private:
    UpdateServer* server_;
};

// The form the tool posts: "json=" and then a JSON object.
bool isInfoForm(const QByteArray& body) {
    if (!body.startsWith(kFormPrefix)) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body.mid(kFormPrefix.size()), &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

// The regular, visible files of the folder in name order; no subfolders.
std::optional<QFileInfoList> firmwareFiles(const QString& dir, QString* error) {
    const QDir d(dir);
    if (!d.exists()) {
        *error = QStringLiteral("the firmware folder \"%1\" is gone").arg(dir);
        return std::nullopt;
    }
    return d.entryInfoList(QDir::Files, QDir::Name);
}

std::optional<QFileInfo> firmwareFile(const QString& dir, const QString& name) {
    QString error;
    const auto files = firmwareFiles(dir, &error);
    if (!files) return std::nullopt;
    const auto it = std::find_if(files->begin(), files->end(),
                                 [&name](const QFileInfo& f) { return f.fileName() == name; });
    if (it == files->end()) return std::nullopt;
    return *it;
}

// The 32-bit byte sum the device checks, read in chunks so a large file is never held whole.
std::optional<qint32> fileSum(const QFileInfo& file, QString* error) {
    QFile f(file.filePath());
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read \"%1\": %2").arg(f.fileName(), f.errorString());
        return std::nullopt;
    }
    std::array<char, kChunk> buffer;
    uint32_t sum = 0;
    for (;;) {
        const qint64 n = f.read(buffer.data(), kChunk);
        if (n < 0) {
            *error = QStringLiteral("cannot read \"%1\": %2").arg(f.fileName(), f.errorString());
            return std::nullopt;
        }
        if (n == 0) return qint32(sum);
        sum = byteSum(reinterpret_cast<const uint8_t*>(buffer.data()), size_t(n), sum);
    }
}

QByteArray jsonString(const QString& text) {
    return '"' + escapeJsonString(text).toUtf8() + '"';
}

// Streams one file's bytes into the connection as it drains; lives as long as the connection
// or until its bytes are out. With a limit below the file's length it stops there and leaves
// the connection open: a download that stalls.
class FileSender : public QObject {
public:
    FileSender(QTcpSocket* socket, const QString& path, qint64 limit)
        : QObject(socket), socket_(socket), file_(path), left_(limit) {
        connect(socket, &QTcpSocket::bytesWritten, this, &FileSender::pump);
    }
    bool open() { return file_.open(QIODevice::ReadOnly); }
    QString errorString() const { return file_.errorString(); }
    void pump() {
        if (socket_->state() != QAbstractSocket::ConnectedState) return;
        std::array<char, kChunk> buffer;
        while (left_ > 0 && socket_->bytesToWrite() < kHighWater) {
            const qint64 n = file_.read(buffer.data(), std::min(kChunk, left_));
            if (n <= 0) {  // the file shrank or failed: a short body tells the client
                socket_->abort();
                return;
            }
            socket_->write(buffer.data(), n);
            left_ -= n;
        }
        if (left_ == 0) deleteLater();
    }

private:
    QTcpSocket* socket_;
    QFile file_;
    qint64 left_;
};

}  // namespace

UpdateServer::UpdateServer(UpdateServerOptions options, QObject* parent)
    : QAbstractHttpServer(parent), options_(std::move(options)) {}

bool UpdateServer::start(const QHostAddress& address, quint16 port, QString* error) {
    auto* listener = new CappedListener(this);
    if (!listener->listen(address, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2 for the update server: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(listener->errorString());
        delete listener;
        return false;
    }
    bind(listener);
    listener_ = listener;
    return true;
}

void UpdateServer::answerText(const QHttpServerRequest& request, QTcpSocket* socket, int status,
                              const QByteArray& text) {
    makeResponder(request, socket)
        .write(text + '\n', QByteArrayLiteral("text/plain"), Status(status));
}

bool UpdateServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    emit requestLogged(logLine(request));
    const QString path = request.url().path();
    const auto method = request.method();
    if (path == QLatin1String(kUpdateInfoPath) && method == QHttpServerRequest::Method::Post)
        answerInfo(request, socket);
    else if (path.startsWith(QLatin1String(kFirmwarePath)) &&
             method == QHttpServerRequest::Method::Get)
        answerDownload(request, socket);
    else
        return false;
    return true;
}

void UpdateServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    answerText(request, socket, int(Status::NotFound), "not found");
}

void UpdateServer::answerInfo(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (options_.infoStatus) {
        answerText(request, socket, options_.infoStatus, "update information unavailable");
        return;
    }
    if (options_.notJson) {
        makeResponder(request, socket).write(kNotJson, QByteArrayLiteral("text/html"));
        return;
    }
    if (!isInfoForm(request.body())) {
        answerText(request, socket, int(Status::BadRequest),
                   "the body must be json= followed by a JSON object");
        return;
    }
    QString error;
    const QByteArray body = listing(request, socket, &error);
    if (body.isNull()) {
        answerText(request, socket, int(Status::InternalServerError), error.toUtf8());
        return;
    }
    makeResponder(request, socket).write(body, QByteArrayLiteral("application/json"));
}

// {"count":N,"files":[{"name":..,"size":..,"url":..,"crc":..},...]}, members in that order;
// a null array when the folder cannot be read.
QByteArray UpdateServer::listing(const QHttpServerRequest& request, QTcpSocket* socket,
                                 QString* error) const {
    const auto files = firmwareFiles(options_.firmwareDir, error);
    if (!files) return {};
    const QString base = downloadBase(request, socket);
    QByteArrayList entries;
    for (const QFileInfo& file : *files) {
        const auto sum = fileSum(file, error);
        if (!sum) return {};
        const QString name = file.fileName();
        const qint64 size = options_.announcedSize.value(
            name, file.size() + (options_.wrongSize.contains(name) ? 1 : 0));
        const qint32 crc = qint32(uint32_t(*sum) + (options_.wrongCrc.contains(name) ? 1 : 0));
        const QString url = base + QString::fromLatin1(QUrl::toPercentEncoding(name));
        entries += "{\"name\":" + jsonString(name) + ",\"size\":\"" + QByteArray::number(size) +
                   "\",\"url\":" + jsonString(url) + ",\"crc\":\"" + QByteArray::number(crc) +
                   "\"}";
    }
    return "{\"count\":" + QByteArray::number(entries.size()) + ",\"files\":[" + entries.join(',') +
           "]}";
}

// Where downloads are fetched: this server as the client addressed it, or the chosen prefix.
QString UpdateServer::downloadBase(const QHttpServerRequest& request, QTcpSocket* socket) const {
    if (options_.urlPrefix) return *options_.urlPrefix;
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    // Without a Host header (HTTP/1.0), or one without a port, the connection says where.
    const QUrl asked = request.url();
    base.setHost(asked.host().isEmpty() ? socket->localAddress().toString() : asked.host());
    base.setPort(asked.port() > 0 ? asked.port() : socket->localPort());
    return base.toString(QUrl::FullyEncoded) + QLatin1String(kFirmwarePath);
}

void UpdateServer::answerDownload(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (options_.downloadStatus) {
        answerText(request, socket, options_.downloadStatus, "download unavailable");
        return;
    }
    const QString name =
        request.url().path(QUrl::FullyDecoded).mid(qsizetype(sizeof kFirmwarePath) - 1);
    const auto file = firmwareFile(options_.firmwareDir, name);
    if (!file) {
        answerText(request, socket, int(Status::NotFound), "no such firmware file");
        return;
    }
    const qint64 size = file->size();
    const qint64 limit = options_.stallAfter >= 0 ? std::min(size, options_.stallAfter) : size;
    auto* sender = new FileSender(socket, file->filePath(), limit);
    if (!sender->open()) {
        answerText(request, socket, int(Status::InternalServerError),
                   sender->errorString().toUtf8());
        delete sender;
        return;
    }
    auto responder = makeResponder(request, socket);
    responder.writeStatusLine(Status::Ok);
    responder.writeHeader("Content-Type", "application/octet-stream");
    responder.writeHeader("Content-Length", QByteArray::number(size));
    socket->write("\r\n");
    sender->pump();
}

}  // namespace lumo::sim
