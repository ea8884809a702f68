#pragma once
// The device's discovery side: sends its name in an announcement datagram at a fixed period,
// the first one at once. Each announcement carries the name the device holds at that moment.
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include "device_state.h"

namespace lumo::sim {

class Announcer : public QObject {
    Q_OBJECT
public:
    Announcer(const DeviceState& state, QHostAddress target, quint16 port, int periodMs,
              QObject* parent = nullptr);

    // Binds the sending socket and sends the first announcement. On failure error says why. A
    // device announces from its own address: from, when it is one of the target's kind (the
    // command port's address), else any.
    bool start(QString* error, const QHostAddress& from = {});

    // The datagram for a device name: the frame header with the announcement magic, then
    // {"name":"..."} written as the device writes its replies.
    static QByteArray announcement(const QString& name);

private:
    void announce();

    const DeviceState& state_;
    QHostAddress target_;
    quint16 port_;
    QUdpSocket socket_;
    QTimer timer_;
};

}  // namespace lumo::sim
