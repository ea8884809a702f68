// The update server's list of firmware files: every entry is read and checked before anything
// would be fetched; what passes must be safe to use as a file name and an address.
#include <QByteArray>

#include "fuzz_check.h"
#include "update_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    const UpdateInfo info =
        readUpdateInfo(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const UpdateEntry& e : info.files) {
        fuzz::require(e.file.has_value() == e.skipped.isEmpty(), "an entry is taken or skipped");
        (void)e.skipped.english();
        if (!e.file) continue;
        fuzz::require(isPlainFileName(e.file->name), "a taken name is a plain file name");
        fuzz::require(e.file->size >= 0, "a taken size is not negative");
        const QString scheme = e.file->url.scheme();
        fuzz::require(scheme == u"http" || scheme == u"https", "a taken address is http(s)");
        (void)printableName(e.file->name);
    }
    (void)info.error.english();
    return 0;
}
