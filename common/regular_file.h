#pragma once
// Opening a file the user or a configuration names: only a regular file is opened, and the check
// comes first, so a pipe never blocks the open and a device never feeds an endless read.
#include <QFile>
#include <QString>

#include "message.h"

namespace lumo {

// Far above any real config.ini or language file; a larger one is refused unread.
inline constexpr qint64 kMaxSettingsFileBytes = 4 * 1024 * 1024;

struct FileOpening {
    enum Outcome { Opened, Missing, NotRegular, TooLarge, Unreadable };
    Outcome outcome = Missing;
    // Empty when opened; otherwise names the file and what to do.
    Message message;

    bool opened() const { return outcome == Opened; }
    // Refused for its kind or size, as opposed to absent or not permitted.
    bool refused() const { return outcome == NotRegular || outcome == TooLarge; }
};

// Opens path read-only in file when it is a regular file of at most maxBytes (no bound when
// maxBytes is negative). Never blocks on a pipe; on anything but Opened, file stays closed.
FileOpening openRegularFile(QFile& file, const QString& path, qint64 maxBytes = -1);

// The whole of a small file of at most maxBytes, read through openRegularFile; a file that grows
// past maxBytes while it is read is refused as too large.
FileOpening readSmallFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

}  // namespace lumo
