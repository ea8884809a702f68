#pragma once
// Runs one lumo-cli command over a ComPacket and turns the outcome into an exit status.
#include <QStringList>
#include <cstdio>

#include "cli_options.h"

namespace lumo {
class ComPacket;
}

namespace lumo::cli {

struct Output {
    FILE* out = stdout;
    FILE* err = stderr;
};

// Device commands: everything but discover. Throws UsageError for bad arguments; lets
// LinkError and RequestError through to the caller.
int runDeviceCommand(ComPacket& com, int way, const Options& o, const Output& io);
bool isDeviceCommand(const QString& command);

// Listens for announcements for the given time and prints address TAB name per server.
int runDiscover(const Options& o, const Config& c, const Output& io);

}  // namespace lumo::cli
