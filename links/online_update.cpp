#include "online_update.h"

#include <QBuffer>

#include "compacket.h"
#include "replies.h"

namespace lumo {

namespace {

QStringList offeredNames(const std::vector<UpdateEntry>& all) {
    QStringList names;
    for (const UpdateEntry& e : all)
        if (e.file) names << e.file->name;
    return names;
}

}  // namespace

OnlineUpdate::OnlineUpdate(ComPacket& com, int ctype, UpdateClient& client,
                           OnlineUpdateHooks hooks)
    : com_(com), ctype_(ctype), client_(client), hooks_(std::move(hooks)) {}

OnlineUpdateSummary OnlineUpdate::run(bool dryRun) {
    OnlineUpdateSummary sum;
    confirmed_ = false;
    log("upd_fetching");
    const UpdateInfo info = readUpdateInfo(client_.requestUpdateInfo());
    if (!info.error.isEmpty()) {
        hooks_.log(info.error);
        sum.end = OnlineUpdateSummary::End::Unusable;
        return sum;
    }
    if (info.count == 0) {
        log("upd_none");
        return sum;
    }
    log("upd_count", {QString::number(info.count)});
    try {
        for (const UpdateEntry& e : info.files) {
            if (!e.file) {
                hooks_.log(e.skipped);
                ++sum.failed;
                continue;
            }
            if (updateFile(*e.file, info.files, dryRun, sum) == FileEnd::Stop) return sum;
        }
    } catch (const UpdateCancelled&) {
        log("upd_cancelled");
        sum.end = OnlineUpdateSummary::End::Cancelled;
        return sum;
    }
    if (dryRun) {
        sum.end = OnlineUpdateSummary::End::DryRun;
        return sum;
    }
    log("upd_rule");
    log("upd_finished");
    sum.end = OnlineUpdateSummary::End::Finished;
    return sum;
}

OnlineUpdate::FileEnd OnlineUpdate::updateFile(const UpdateFile& f,
                                               const std::vector<UpdateEntry>& all, bool dryRun,
                                               OnlineUpdateSummary& sum) {
    log("upd_downloading", {f.name, f.sizeText});
    if (hooks_.stage) hooks_.stage(f.name, true);
    const QByteArray data = client_.download(f.url, f.size, hooks_.downloadProgress);
    if (data.size() != f.size) {
        if (data.size() > f.size) log("upd_too_long", {f.name});
        log("upd_length_differs");
        ++sum.failed;
        return FileEnd::Next;
    }
    log("upd_downloaded", {QString::number(data.size())});
    const int32_t crc = get_crc(reinterpret_cast<const uint8_t*>(data.constData()),
                                int32_t(data.size()));
    if (crc != f.crc) {
        log("upd_bad_crc", {f.name});
        ++sum.failed;
        return FileEnd::Next;
    }
    log("upd_crc", {QString::number(crc)});
    if (dryRun) {
        log("upd_dry_run", {f.name});
        return FileEnd::Next;
    }
    if (!hooks_.isReady()) {
        log("upd_not_connected");
        ++sum.failed;
        return FileEnd::Next;
    }
    if (!confirmed_) {
        if (!hooks_.confirm(offeredNames(all))) {
            log("upd_declined");
            sum.end = OnlineUpdateSummary::End::Declined;
            return FileEnd::Stop;
        }
        confirmed_ = true;
    }
    if (hooks_.stage) hooks_.stage(f.name, false);
    sendFile(f, data, crc, sum);
    return FileEnd::Next;
}

void OnlineUpdate::sendFile(const UpdateFile& f, const QByteArray& data, int32_t crc,
                            OnlineUpdateSummary& sum) {
    QByteArray reply;
    // An error here (the link, a name the code page cannot carry) ends the run.
    com_.set_update(ctype_, reply, f.name, int32_t(data.size()), crc);
    try {
        const Verdict announced = firmwareVerdict(reply);
        if (announced == Verdict::NoReply || announced == Verdict::NoVerdict)
            throw ReplyError(Message("upd_no_verdict"));
        if (announced == Verdict::Refused) {
            log("upd_announce_refused", {f.name});
            ++sum.refused;
            return;
        }
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reply.clear();
        com_.update_sendfile(ctype_, reply, buffer);
        const Verdict taken = firmwareVerdict(reply);
        if (taken == Verdict::NoReply || taken == Verdict::NoVerdict)
            throw ReplyError(Message("upd_no_verdict"));
        if (taken == Verdict::Refused) {
            log("upd_file_failed", {f.name});
            ++sum.refused;
            return;
        }
        log("upd_file_done", {f.name});
        ++sum.accepted;
    } catch (const Error&) {
        log("upd_file_failed", {f.name});
        ++sum.failed;
    }
}

}  // namespace lumo
