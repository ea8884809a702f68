#pragma once
// lumo-cli over many print servers: --hosts (network) or --ids (MQTT), --jobs at a time, a line
// per device as each finishes or one JSON document, exit status 0 only when every one succeeded.
#include <functional>

#include "commands.h"

namespace lumo {
class ComPacket;
}

namespace lumo::cli {

// One device's run of the command: the same code a single-device run uses.
using DeviceRun =
    std::function<int(ComPacket& com, int way, const Options& o, const Config& c,
                      const Output& io)>;

// Whether command can run over a fleet (device commands, update-online, backup, restore).
bool isFleetCommand(const QString& command);

// Runs o.command on every device o.hosts or o.ids names. Throws UsageError before any device
// is reached when the list or the command line cannot be used.
int runFleet(const Options& o, const Config& c, const Output& io, const DeviceRun& run);

}  // namespace lumo::cli
