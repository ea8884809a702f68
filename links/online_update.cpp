/*
 * Carries out one update run: the server's list is fetched and judged, the user is asked, then the
 * listed files are taken one after another through download, length and CRC check, announcement
 * and transfer to the device. run() drives this and passes one OnlineUpdateSummary down by
 * reference; the steps below it add to its counts and return true when the file counts as
 * accepted. An UpdateCancelled thrown by a download unwinds to run(), which returns the counts
 * reached so far. The log hook must be set, and isReady and confirm too unless the run is dry;
 * fetching and stage may be left empty.
 */
#include "online_update.h"

#include <QBuffer>

#include "compacket.h"
#include "replies.h"

namespace lumo {

namespace {

// An entry without a file was skipped when the list was read and has no name to offer, so the
// question names just what can be downloaded.
QStringList offeredNames(const std::vector<UpdateEntry>& all) {
    QStringList names;
    for (const UpdateEntry& e : all)
        if (e.file) names << e.file->name;
    return names;
}

}  // namespace

OnlineUpdate::OnlineUpdate(ComPacket& com, int ctype, UpdateSource& client,
                           OnlineUpdateHooks hooks)
    : com_(com), ctype_(ctype), client_(client), hooks_(std::move(hooks)) {}

OnlineUpdateSummary OnlineUpdate::run(bool dryRun) {
    OnlineUpdateSummary sum;
    const std::optional<UpdateInfo> fetched = fetchInfo();
    if (!fetched) {
        log("upd_info_cancelled");
        sum.end = OnlineUpdateSummary::End::Cancelled;
        return sum;
    }
    const UpdateInfo& info = *fetched;
    if (!info.error.isEmpty()) {
        hooks_.log(info.error);
        sum.end = OnlineUpdateSummary::End::Unusable;
        return sum;
    }
    sum.listed = int(info.files.size());
    // With a count of 3 and two entries this is true and listed is 2; the run then goes on with
    // those two.
    sum.countDiffers = info.count != qint64(info.files.size());
    // Both must say nothing: a count of 0 beside one entry goes on, and that entry is handled. The
    // summary keeps its initial NothingToDo here.
    if (info.count == 0 && !sum.countDiffers) {
        log("upd_none");
        return sum;
    }
    log("upd_count", {QString::number(info.count)});
    // The list decides what is fetched; a count that says otherwise is the server's fault.
    if (sum.countDiffers)
        log("upd_count_differs", {QString::number(info.count), QString::number(sum.listed)});
    if (!askFirst(info, dryRun)) {
        log("upd_declined");
        sum.end = OnlineUpdateSummary::End::Declined;
        return sum;
    }
    // Cancelling is the one exception that becomes a summary here; others leave run(). The file in
    // hand when the user cancels is not added to notTaken, as the throw skips that step.
    try {
        for (const UpdateEntry& e : info.files) {
            bool taken = false;
            if (e.file) {
                taken = updateFile(*e.file, dryRun, sum);
            } else {
                hooks_.log(e.skipped);
                // Each handled entry adds one to exactly one of accepted, refused and failed, so
                // after a full pass the three add up to listed.
                ++sum.failed;
            }
            if (!taken) sum.notTaken << e.label;
        }
    } catch (const UpdateCancelled&) {
        log("upd_cancelled");
        sum.end = OnlineUpdateSummary::End::Cancelled;
        return sum;
    }
    closeRun(dryRun, sum);
    return sum;
}

std::optional<UpdateInfo> OnlineUpdate::fetchInfo() {
    log("upd_fetching");
    if (hooks_.fetching) hooks_.fetching();
    try {
        return readUpdateInfo(client_.requestUpdateInfo());
    } catch (const UpdateCancelled&) {
        return std::nullopt;
    }
}

// Only a run that may send asks, and before anything is fetched, so that no line speaks of
// updating the print server before the user agreed.
bool OnlineUpdate::askFirst(const UpdateInfo& info, bool dryRun) {
    // With no device ready the run goes on unasked; updateFile() looks at isReady again before it
    // sends.
    if (dryRun || !hooks_.isReady()) return true;
    const QStringList names = offeredNames(info.files);
    // With no usable entry there is nothing to agree to, and going on still logs why the entries
    // were skipped.
    return names.isEmpty() || hooks_.confirm(names);
}

// The closing lines say the update is done only when the device took every listed file;
// otherwise one line says how many it took and which it did not.
void OnlineUpdate::closeRun(bool dryRun, OnlineUpdateSummary& sum) {
    const QString took = QString::number(sum.accepted);
    const QString listed = QString::number(sum.listed);
    if (dryRun) {
        sum.end = OnlineUpdateSummary::End::DryRun;
        log("upd_dry_run_summary", {took, listed});
        return;
    }
    sum.end = OnlineUpdateSummary::End::Finished;
    // The test for listed > 0 keeps 0 of 0 from being reported as finished. An empty list gets
    // this far when the server's count was not 0, for example 2.
    if (sum.listed > 0 && sum.accepted == sum.listed) {
        log("upd_rule");
        log("upd_finished");
    } else if (sum.listed == 0) {
        log("upd_summary_no_files");
    } else {
        log("upd_summary", {took, listed, sum.notTaken.join(QStringLiteral(", "))});
    }
}

bool OnlineUpdate::updateFile(const UpdateFile& f, bool dryRun, OnlineUpdateSummary& sum) {
    log("upd_downloading", {f.name, f.sizeText});
    if (hooks_.stage) hooks_.stage(f.name, true);
    const QByteArray data = client_.download(f.url, f.size, hooks_.downloadProgress);
    // The length is settled before the CRC is computed; a download that is too long gets an extra
    // line ahead of the general one.
    if (data.size() != f.size) {
        if (data.size() > f.size) log("upd_too_long", {f.name});
        log("upd_length_differs");
        ++sum.failed;
        return false;
    }
    log("upd_downloaded", {QString::number(data.size())});
    const int32_t crc = get_crc(reinterpret_cast<const uint8_t*>(data.constData()),
                                int32_t(data.size()));
    if (crc != f.crc) {
        log("upd_bad_crc", {f.name});
        ++sum.failed;
        return false;
    }
    // The CRC is held as a signed 32-bit number, so one with its top bit set is logged as
    // negative.
    log("upd_crc", {QString::number(crc)});
    if (dryRun) {
        log("upd_dry_run", {f.name});
        ++sum.accepted;
        return true;
    }
    if (!hooks_.isReady()) {
        log("upd_not_connected");
        ++sum.failed;
        return false;
    }
    if (hooks_.stage) hooks_.stage(f.name, false);
    return sendFile(f, data, crc, sum);
}

// Two exchanges: the announcement gives name, length and CRC, and the data follows if the device
// does not refuse. An error from set_update other than RequestError is not caught here.
bool OnlineUpdate::sendFile(const UpdateFile& f, const QByteArray& data, int32_t crc,
                            OnlineUpdateSummary& sum) {
    QByteArray reply;
    try {
        // A name the device cannot be told (too long for a frame, outside the code page) is
        // refused before anything is sent: only this file is skipped. A link error ends the run.
        com_.set_update(ctype_, reply, f.name, int32_t(data.size()), crc);
    } catch (const RequestError& e) {
        hooks_.log(e.text());
        log("upd_file_failed", {f.name});
        ++sum.failed;
        return false;
    }
    try {
        const Verdict announced = replyVerdict(reply);
        if (announced == Verdict::NoReply || announced == Verdict::NoVerdict)
            throw ReplyError(Message("upd_no_verdict"));
        if (announced == Verdict::Refused) {
            log("upd_announce_refused", {f.name});
            ++sum.refused;
            return false;
        }
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        // Emptied so that the answer to the announcement cannot be taken for the verdict on the
        // transfer.
        reply.clear();
        com_.update_sendfile(ctype_, reply, buffer);
        const Verdict taken = replyVerdict(reply);
        if (taken == Verdict::NoReply || taken == Verdict::NoVerdict)
            throw ReplyError(Message("upd_no_verdict"));
        if (taken == Verdict::Refused) {
            log("upd_file_failed", {f.name});
            ++sum.refused;
            return false;
        }
        log("upd_file_done", {f.name});
        ++sum.accepted;
        // From the first verdict on, an Error counts against this file alone and the run moves to
        // the next one.
        return true;
    } catch (const Error&) {
        log("upd_file_failed", {f.name});
        ++sum.failed;
        return false;
    }
}

}  // namespace lumo
