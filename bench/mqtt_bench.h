#pragma once
// One get_system_info over the MQTT link, through a private broker on loopback and a simulator
// behind it, against a minimal libmosquitto client making the same exchange.
#include <QString>
#include <optional>

#include "paired.h"

namespace lumo::bench {

// Seconds per query of each side, pair by pair; nullopt when the broker or simulator would
// not start (the reason is on standard error).
std::optional<Paired> mqttRoundTrips(const QString& simPath, int pairs, int queriesPerRound);

}  // namespace lumo::bench
