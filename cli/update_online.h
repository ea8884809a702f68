#pragma once
// lumo-cli update-online: the online update of the window, run from a terminal or a script.
#include <QString>

#include "commands.h"

namespace lumo {
class ComPacket;
}

namespace lumo::cli {

inline const QString kUpdateOnlineCommand = QStringLiteral("update-online");

// Reads one line from in: y or yes in any case agrees; anything else, the end included, not.
bool readYes(FILE* in);

// Asks the update server of config.ini's [update] for the current firmware and sends it over
// the link of way, printing the run's log lines on io.out. Throws UsageError for bad arguments
// or the MQTT link (before the update server is asked); lets the run's errors through.
int runUpdateOnline(ComPacket& com, int way, const Options& o, const Config& c, const Output& io);

}  // namespace lumo::cli
