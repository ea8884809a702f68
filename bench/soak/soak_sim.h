#pragma once
// The lumo-sim child of a soak: started with a state file, its fault changed through standard
// input between commands, its state read back from that file at the end.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "device_state.h"

namespace lumo::soak {

class SoakSim {
public:
    // extra: the sides to serve (--usb DIR, --mqtt ...). readyLine: the last ready line to wait
    // for ("command-port", "usb", "mqtt").
    SoakSim(const QString& program, const QStringList& extra, const QByteArray& readyLine);
    ~SoakSim();
    SoakSim(const SoakSim&) = delete;
    SoakSim& operator=(const SoakSim&) = delete;

    bool ok() const { return port_ > 0 && ready_; }
    quint16 port() const { return port_; }
    qint64 pid() const { return proc_.processId(); }
    // Sends one request ("fault cut 5", "unplug") and waits for its "ok" line; throws when
    // lumo-sim refuses it or does not answer.
    void request(const QByteArray& line);
    // What the device holds now, as its state file says.
    std::optional<sim::DeviceState> state(QString* error) const;
    // Lines lumo-sim wrote on standard error so far (its trouble reports).
    QByteArray errors();

private:
    QTemporaryDir dir_;
    QString stateFile_;
    QProcess proc_;
    quint16 port_ = 0;
    bool ready_ = false;
};

}  // namespace lumo::soak
