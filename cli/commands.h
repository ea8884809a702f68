#pragma once
// Runs one lumo-cli command over a ComPacket and turns the outcome into an exit status.
#include <QStringList>
#include <cstdio>
#include <functional>

#include "cli_options.h"

namespace lumo {
class ComPacket;
}

namespace lumo::cli {

struct Output {
    FILE* out = stdout;
    FILE* err = stderr;
    // Told of every firmware chunk sent, beside the progress line on err (a fleet run's own).
    std::function<void(qint64 sent, qint64 total)> progress;
    bool raw = false;  // --raw: a reply is not indented even at a terminal
};

// Sums a firmware file in chunks, so memory stays flat whatever its size. Throws UsageError
// when it cannot be read or the device could not take it.
Options::FileSum sumFirmware(const QString& path);

// Device commands: everything but discover. Throws UsageError for bad arguments; lets
// LinkError and RequestError through to the caller.
int runDeviceCommand(ComPacket& com, int way, const Options& o, const Output& io);
bool isDeviceCommand(const QString& command);

// Listens for announcements for the given time and prints address TAB name per server.
int runDiscover(const Options& o, const Config& c, const Output& io);

}  // namespace lumo::cli
