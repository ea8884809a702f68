#pragma once
// One query over the MQTT link against the minimal client, through a private mosquitto broker
// (loopback, password file) and lumo-sim behind it.
#include <QString>

namespace lumo::bench {

// Prints one line; returns 0, or 1 when the broker or the simulator could not be started.
int mqttBenchmark(const QString& simPath, int rounds, int queriesPerRound);

}  // namespace lumo::bench
