#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for tests of the online update: it answers each
// "METHOD PATH" it was given with fixed bytes, anything else with 404, one request per
// connection. It runs on a thread of its own, so a test may block waiting for a child process
// that talks to it.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace lumo::test {

class HttpFileServer : public QThread {
public:
    HttpFileServer() {
        start();
        ready_.acquire();
    }
    ~HttpFileServer() override {
        quit();
        wait();
    }

    int port() const { return port_; }
    // route is "POST /getupdateinfo.php", "GET /f/fw.bin" and the like.
    void serve(const QByteArray& route, const QByteArray& body) {
        QMutexLocker lock(&mutex_);
        routes_[route] = body;
    }
    // The routes asked for so far, in order.
    QList<QByteArray> requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { readRequest(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        ready_.release();
        exec();
    }

private:
    // Answers once the head and the Content-Length bytes of body have come.
    void readRequest(QTcpSocket* s) {
        QByteArray buffered = s->property("buffered").toByteArray() + s->readAll();
        s->setProperty("buffered", buffered);
        const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QList<QByteArray> head = buffered.left(headEnd).split('\n');
        qsizetype length = 0;
        for (const QByteArray& line : head)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        if (buffered.size() < headEnd + 4 + length) return;
        const QList<QByteArray> requestLine = head.value(0).trimmed().split(' ');
        answer(s, requestLine.value(0) + ' ' + requestLine.value(1));
    }

    void answer(QTcpSocket* s, const QByteArray& route) {
        QByteArray status = "200 OK";
        QByteArray body;
        {
            QMutexLocker lock(&mutex_);
            requests_ << route;
            if (routes_.contains(route))
                body = routes_.value(route);
            else
                status = "404 Not Found";
        }
        s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    QSemaphore ready_;
    int port_ = 0;
    mutable QMutex mutex_;
    QMap<QByteArray, QByteArray> routes_;
    QList<QByteArray> requests_;
};

}  // namespace lumo::test
