#pragma once
// The device's command port: each connection's bytes go to a command stream of its own, which
// answers request frames (with the configured faults) and takes firmware uploads.
// It keeps serving through a shortage of file descriptors: accepting resumes once they free up.
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include "command_handler.h"
#include "faults.h"
#include "firmware_receiver.h"

namespace lumo::sim {

class TcpCommandServer : public QObject {
    Q_OBJECT
public:
    TcpCommandServer(CommandHandler& handler, FirmwareReceiver& firmware, const Faults& faults,
                     QObject* parent = nullptr);

    // Port 0 picks a free one. On failure error says why.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }

signals:
    // Something the operator should know; once per episode of failed accepts, not per failure.
    void trouble(const QString& message);

private:
    void acceptQueued();
    void serve(QTcpSocket* socket);
    void acceptFailed(const QString& why);
    void setAccepting(bool on);
    void resumeAccepting();
    void retryAccepting();

    CommandHandler& handler_;
    FirmwareReceiver& firmware_;
    const Faults& faults_;
    QTcpServer server_;
    QSocketNotifier* incoming_ = nullptr;  // where this side accepts by itself (see listen)
    // After a failed accept, accepting waits until a connection closes and frees a descriptor;
    // this timer retries through the episode as a backstop, and ends the episode after a whole
    // period without a failure.
    QTimer acceptRetry_;
    bool acceptPaused_ = false;
    bool failedSinceRetry_ = false;
};

}  // namespace lumo::sim
