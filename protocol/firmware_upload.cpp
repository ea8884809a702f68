/*
 * Measures a firmware file's size and byte sum, then sends it to a device in two exchanges: an
 * announcement with name, size and sum, and the bytes only once that is accepted. The caller sums
 * first and passes the result in, so the upload checks the size again before announcing and after
 * a short send. File errors are thrown; the device's answers come back as outcomes.
 */
#include "firmware_upload.h"

#include <QFile>
#include <QFileInfo>

#include "compacket.h"
#include "errors.h"
#include "frame.h"
#include "regular_file.h"

namespace lumo {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
// The largest int32_t, so the cast of the size for set_update cannot overflow.
constexpr qint64 kMaxFirmwareBytes = 0x7fffffff;

UploadOutcome outcomeOf(const QByteArray& reply) {
    switch (replyVerdict(reply)) {
        case Verdict::Accepted:
            return UploadOutcome::Accepted;
        case Verdict::Refused:
            return UploadOutcome::Refused;
        case Verdict::NoReply:
            return UploadOutcome::NoReply;
        case Verdict::NoVerdict:
            break;
    }
    return UploadOutcome::NoVerdict;
}

}  // namespace

FirmwareSum sumFirmware(QFile& file, const QString& path) {
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    FirmwareSum s;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) throw Error("err_file_unreadable", {path, file.errorString()});
        if (n == 0) return s;
        s.sum = byteSum(reinterpret_cast<const uint8_t*>(chunk.constData()), size_t(n), s.sum);
        s.size += n;
        if (s.size > kMaxFirmwareBytes) throw Error("err_file_too_large", {path});
    }
}

UploadOutcome uploadFirmware(ComPacket& com, int way, const QString& path, const FirmwareSum& sum,
                             const std::function<void(qint64 done, qint64 total)>& progress) {
    QFile file;
    const FileOpening opening = openRegularFile(file, path);
    if (!opening.opened()) throw Error(opening.message);
    // Replaced since it was summed: announcing the old size and sum would only be refused
    // after the whole transfer, or worse, taken.
    if (file.size() != sum.size) return UploadOutcome::FileChanged;

    QByteArray reply;
    com.set_update(way, reply, QFileInfo(path).fileName(), int32_t(sum.size), int32_t(sum.sum));
    if (const UploadOutcome o = outcomeOf(reply); o != UploadOutcome::Accepted) return o;

    qint64 sent = 0;
    com.setProgress([&](qint64 done, qint64 total) {
        sent = done;
        if (progress) progress(done, total);
    });
    // The callback holds references to locals here, so it must be gone from com on every exit, a
    // thrown LinkError included.
    struct Unhook {
        ComPacket& c;
        ~Unhook() { c.setProgress({}); }
    } unhook{com};
    // update_sendfile appends to reply; the announcement's answer left in it would be judged along
    // with the final one.
    reply.clear();
    com.update_sendfile(way, reply, file);
    // Fewer bytes than announced from a file that shrank meanwhile: not what was announced.
    if (sent != sum.size && file.size() != sum.size) return UploadOutcome::FileChanged;
    // A short send of an unchanged file also ends here: the device may have answered early, and
    // that answer decides.
    return outcomeOf(reply);
}

}  // namespace lumo
