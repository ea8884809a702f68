#pragma once
// Reads the update server's list of current firmware files. The list comes from outside, so
// every entry is checked before anything is fetched or sent: a plain file name, a size and a
// checksum that are numbers, and an http or https address.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

#include "message.h"

namespace lumo {

struct UpdateFile {
    QString name;      // as the server sent it: announced to the device, shown in the log
    QString sizeText;  // as the server sent it, joined into the log
    qint64 size = 0;
    QUrl url;
    int32_t crc = 0;  // the byte sum the download must have
};

struct UpdateEntry {
    std::optional<UpdateFile> file;
    Message skipped;  // why the entry is skipped (a log line); empty when file is set
    QString label;    // its name in a summary: the name made printable, or "#N" without one
};

struct UpdateInfo {
    Message error;  // the reply is unusable: the run ends with this log line
    qint64 count = 0;
    std::vector<UpdateEntry> files;
};

UpdateInfo readUpdateInfo(const QByteArray& body);

// A name a device or a folder takes as one file: no folder separators, no "..", not ".", no
// control characters, not empty.
bool isPlainFileName(const QString& name);
// The name with control characters made visible, for a log line.
QString printableName(const QString& name);

}  // namespace lumo
