#pragma once
// The commands a soak sends through the core, every query, setting, a small firmware update and
// the reboot, and the ledger of settings reported as taken, checked against the device's state
// at the end.
#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <random>
#include <vector>

#include "device_state.h"
#include "soak_plan.h"

namespace lumo {
class ComPacket;
}

namespace lumo::soak {

// What a setting last reported as taken, and the values tried after it that failed: one of
// those may have been carried out all the same, so the device may hold any of them.
class Ledger {
public:
    void record(const QString& key, const QString& value, bool accepted);
    // "key: device holds X, taken was Y" for every setting the device does not hold.
    QStringList lost(const std::function<QString(const QString& key)>& held) const;
    int taken() const { return int(taken_.size()); }

private:
    QMap<QString, QString> taken_;
    QMap<QString, QSet<QString>> maybe_;
};

struct Attempt {
    bool success = false;
    bool clearFailure = false;  // a failure that says what went wrong
    int exchanges = 1;
    qsizetype replyBytes = 0;  // the body of the last reply read
    QString why;               // the failure's message
};

struct SoakCommand {
    const char* name;
    CommandClass kind;
    int exchanges;
    // Sends the command over way and judges its reply as the tool does.
    std::function<Attempt(ComPacket&, int way, std::mt19937&, Ledger&)> run;
};

// Every command, firmware included unless the carrier cannot take firmware (MQTT).
std::vector<SoakCommand> soakCommands(bool firmware);

// The value the device holds for a ledger key.
QString heldValue(const sim::DeviceState& s, const QString& key);

}  // namespace lumo::soak
