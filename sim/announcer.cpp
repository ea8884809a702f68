/*
 * Keeps a device discoverable by sending its name in a UDP datagram once from start() and then on
 * each timer tick. The constructor prepares the timer and start() binds the socket, so nothing is
 * sent before start() succeeds. The name is read from the shared device state at each send, so a
 * rename shows up in the next datagram.
 */
#include "announcer.h"

#include <cstdio>

#include "device_json.h"
#include "frame.h"

namespace lumo::sim {

// The state is held by reference, so it must outlive this object.
Announcer::Announcer(const DeviceState& state, QHostAddress target, quint16 port, int periodMs,
                     QObject* parent)
    : QObject(parent), state_(state), target_(std::move(target)), port_(port) {
    timer_.setInterval(periodMs);
    connect(&timer_, &QTimer::timeout, this, &Announcer::announce);
}

bool Announcer::start(QString* error, const QHostAddress& from) {
    // A default-constructed address has an unknown protocol, so it never counts as own. For an
    // IPv4 target, a from of ::1 also falls back to 0.0.0.0.
    const bool own = from.protocol() == target_.protocol() && !from.isEqual(QHostAddress::AnyIPv4) &&
                     !from.isEqual(QHostAddress::AnyIPv6);
    const QHostAddress local = own ? from
                               : target_.protocol() == QAbstractSocket::IPv6Protocol
                                   ? QHostAddress(QHostAddress::AnyIPv6)
                                   : QHostAddress(QHostAddress::AnyIPv4);
    // Port 0 lets the system pick a free sending port.
    if (!socket_.bind(local, 0)) {
        if (error)
            *error = QStringLiteral("cannot open the announcement socket: %1")
                         .arg(socket_.errorString());
        return false;
    }
    // The timer first fires after a full period, so the first datagram is sent by hand.
    announce();
    timer_.start();
    return true;
}

QByteArray Announcer::announcement(const QString& name) {
    return encodeFrame(writeDeviceJson({{QStringLiteral("name"), name}}), kAnnounceMagic);
}

void Announcer::announce() {
    // A lost datagram is what UDP does; the next period sends another.
    if (socket_.writeDatagram(announcement(state_.name), target_, port_) < 0)
        std::fprintf(stderr, "lumo-sim: announcement to %s:%u not sent: %s\n",
                     qPrintable(target_.toString()), unsigned(port_),
                     qPrintable(socket_.errorString()));
}

}  // namespace lumo::sim
