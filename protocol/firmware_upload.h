#pragma once
// One firmware file for many devices: its size and byte sum are read once, in chunks, and each
// device then gets it streamed through a file handle of its own, so memory stays flat however
// many devices take it at once.
#include <QString>
#include <cstdint>
#include <functional>

#include "replies.h"

class QFile;

namespace lumo {

class ComPacket;

struct FirmwareSum {
    qint64 size = 0;
    uint32_t sum = 0;  // 32-bit sum of the bytes, as the announcement states it
};

// Reads file from its position to its end. Throws Error (err_file_unreadable, or
// err_file_too_large from 2 GiB on: the announcement holds a signed 32-bit size).
FirmwareSum sumFirmware(QFile& file, const QString& path);

enum class UploadOutcome { Accepted, Refused, NoReply, NoVerdict, FileChanged };

// Announces the file under its name with sum, then streams it from its start. A refused or
// unanswered announcement sends nothing. FileChanged: the file no longer has the summed size, so
// the device would not get what was announced. Throws Error when the file cannot be opened;
// the link's errors pass through.
UploadOutcome uploadFirmware(ComPacket& com, int way, const QString& path, const FirmwareSum& sum,
                             const std::function<void(qint64 done, qint64 total)>& progress);

}  // namespace lumo
