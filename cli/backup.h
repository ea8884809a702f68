#pragma once
// lumo-cli backup and restore: a device's configuration into a file, and a file onto a device.
// Both run as one device of a fleet too, so they write only to the Output they are handed and
// read nothing from standard input.
#include <QString>

#include "commands.h"

namespace lumo {
class ComPacket;
}

namespace lumo::cli {

inline const QString kBackupCommand = QStringLiteral("backup");
inline const QString kRestoreCommand = QStringLiteral("restore");

bool isBackupCommand(const QString& command);

// The device's name in files and lines: its address, its MQTT identifier, or "usb".
QString deviceLabel(const Options& o);
// label as a file name of its own: anything but letters, digits, '-', '_' and an inner '.' as
// %XX of its UTF-8 bytes ("::1" gives "%3A%3A1").
QString safeFileName(const QString& label);

// backup [--with-secrets] [--output PATH]. Throws UsageError for bad arguments.
int runBackup(ComPacket& com, int way, const Options& o, const Output& io);
// restore FILE [--dry-run] [--with-identity] [--wifi-ssid SSID --wifi-password-file FILE].
// Throws UsageError for bad arguments or a backup it refuses, before anything is sent.
int runRestore(ComPacket& com, int way, const Options& o, const Output& io);

}  // namespace lumo::cli
