#pragma once
// The device's command port: reads request frames on each connection, answers each with one
// reply frame (with the configured faults) and hands raw bytes to a pending firmware upload.
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "command_handler.h"
#include "faults.h"
#include "firmware_receiver.h"

namespace lumo::sim {

class TcpCommandServer : public QObject {
    Q_OBJECT
public:
    TcpCommandServer(CommandHandler& handler, FirmwareReceiver& firmware, Faults faults,
                     QObject* parent = nullptr);

    // Port 0 picks a free one. On failure error says why.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }

private:
    void accept();

    CommandHandler& handler_;
    FirmwareReceiver& firmware_;
    Faults faults_;
    QTcpServer server_;
    FirmwareReceiver::Owner nextId_ = 1;
};

}  // namespace lumo::sim
