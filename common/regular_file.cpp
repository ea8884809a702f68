#include "regular_file.h"

#include <algorithm>

#ifdef _WIN32
#include <QFileInfo>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace lumo {

namespace {

// Reads go straight to the file: a caller that reads it twice sees its size change.
constexpr QIODevice::OpenMode kMode = QIODevice::ReadOnly | QIODevice::Unbuffered;

FileOpening outcome(FileOpening::Outcome o, Message m = {}) {
    return FileOpening{o, std::move(m)};
}

FileOpening notRegular(const QString& path) {
    return outcome(FileOpening::NotRegular, Message("err_not_regular_file", {path}));
}

FileOpening tooLarge(const QString& path, qint64 maxBytes) {
    return outcome(FileOpening::TooLarge,
                   Message("err_file_over_limit", {path, QString::number(maxBytes >> 20)}));
}

FileOpening unreadable(const QString& path, const QString& reason) {
    return outcome(FileOpening::Unreadable, Message("err_file_unreadable", {path, reason}));
}

#ifdef _WIN32

// Named pipes and devices live outside the file system's folders here; what the folder holds
// as a file is a file.
FileOpening openChecked(QFile& file, const QString& path, qint64 maxBytes) {
    const QFileInfo info(path);
    if (!info.exists())
        return outcome(FileOpening::Missing,
                       Message("err_file_unreadable", {path, QStringLiteral("no such file")}));
    if (!info.isFile()) return notRegular(path);
    if (maxBytes >= 0 && info.size() > maxBytes) return tooLarge(path, maxBytes);
    file.setFileName(path);
    if (!file.open(kMode)) return unreadable(path, file.errorString());
    return outcome(FileOpening::Opened);
}

#else

FileOpening openFailed(const QString& path, int error) {
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    if (error == ENOENT || error == ENOTDIR)
        return outcome(FileOpening::Missing, Message("err_file_unreadable", {path, reason}));
    return unreadable(path, reason);
}

// The kind is checked by name before the open, so a device is not even opened, and again on
// the descriptor, which is what is read; O_NONBLOCK keeps a pipe swapped in between from
// blocking the open.
FileOpening openChecked(QFile& file, const QString& path, qint64 maxBytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return openFailed(path, errno);
    if (!S_ISREG(st.st_mode)) return notRegular(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return openFailed(path, errno);
    FileOpening result = outcome(FileOpening::Opened);
    if (::fstat(fd, &st) != 0)
        result = openFailed(path, errno);
    else if (!S_ISREG(st.st_mode))
        result = notRegular(path);
    else if (maxBytes >= 0 && st.st_size > maxBytes)
        result = tooLarge(path, maxBytes);
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        result = openFailed(path, errno);
    if (!result.opened()) {
        ::close(fd);
        return result;
    }
    // From here the file owns the descriptor, opened or not.
    if (!file.open(fd, kMode, QFileDevice::AutoCloseHandle))
        return unreadable(path, file.errorString());
    return result;
}

#endif

}  // namespace

FileOpening openRegularFile(QFile& file, const QString& path, qint64 maxBytes) {
    if (file.isOpen()) file.close();
    return openChecked(file, path, maxBytes);
}

FileOpening readSmallFile(const QString& path, qint64 maxBytes, QByteArray& bytes) {
    bytes.clear();
    QFile file;
    FileOpening result = openRegularFile(file, path, maxBytes);
    if (!result.opened()) return result;
    // One byte more than allowed tells a file that grew meanwhile from one that just fits. The
    // buffer starts at the file's size, not at the limit: a buffer of the limit for every
    // language file read moved the heap of a long-running window up by megabytes.
    const qint64 limit = maxBytes + 1;
    qint64 got = 0;
    bytes.resize(std::min(limit, std::max<qint64>(file.size(), 0) + 1));
    for (;;) {
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            bytes.clear();
            return unreadable(path, file.errorString());
        }
        got += n;
        if (n == 0 || got >= limit) break;
        if (got == bytes.size()) bytes.resize(std::min(limit, got * 2));
    }
    bytes.resize(got);
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return tooLarge(path, maxBytes);
    }
    return result;
}

}  // namespace lumo
