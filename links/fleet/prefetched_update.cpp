/*
 * Does all the downloading in the constructor, then answers the same requests from memory. A
 * failed request is stored as an exception pointer in place of its bytes, and replay() rethrows it
 * each time that item is asked for.
 */
#include "prefetched_update.h"

#include "update_info.h"

namespace lumo::fleet {

PrefetchedUpdate::PrefetchedUpdate(UpdateSource& client, const Stage& stage,
                                   const Progress& progress) {
    try {
        info_.bytes = client.requestUpdateInfo();
    } catch (...) {
        info_.error = std::current_exception();
        // Without the information there is no file list: files_ stays empty and download() throws
        // Error for any URL.
        return;
    }
    const UpdateInfo info = readUpdateInfo(info_.bytes);
    for (const UpdateEntry& e : info.files) {
        if (!e.file) continue;
        const QString key = e.file->url.toString();
        // Entries with the same URL share one fetch, even a failed one: three entries over two
        // URLs make two downloads.
        if (files_.count(key) > 0) continue;
        Fetched& f = files_[key];
        if (stage) stage(e.file->name);
        try {
            f.bytes = client.download(e.file->url, e.file->size, progress);
        } catch (...) {
            f.error = std::current_exception();
        }
    }
}

QByteArray PrefetchedUpdate::replay(const Fetched& f) {
    if (f.error) std::rethrow_exception(f.error);
    return f.bytes;
}

QByteArray PrefetchedUpdate::requestUpdateInfo() {
    return replay(info_);
}

QByteArray PrefetchedUpdate::download(const QUrl& url, qint64, const Progress& progress) {
    const auto it = files_.find(url.toString());
    if (it == files_.end())
        throw Error(QStringLiteral("%1 was not fetched with the update information").arg(
            url.toString()));
    const QByteArray bytes = replay(it->second);
    if (progress) progress(bytes.size(), bytes.size());
    return bytes;
}

}  // namespace lumo::fleet
