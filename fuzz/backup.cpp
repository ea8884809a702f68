// A backup file as restore reads it: refused with a reason, or a document that is written and
// read back to the same bytes, so what restore sends is what the file says.
#include "backup.h"

#include <QByteArray>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    const BackupParse parsed =
        parseBackup(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    fuzz::require(parsed.document.has_value() == parsed.error.isEmpty(),
                  "a file is taken or refused with a reason");
    if (!parsed.document) return 0;
    const QByteArray written = writeBackup(*parsed.document);
    const BackupParse again = parseBackup(written);
    fuzz::require(again.document.has_value(), "a document written is read back");
    fuzz::require(writeBackup(*again.document) == written, "a document reads back unchanged");
    const std::vector<SettingChange> changes =
        differences(*parsed.document, *again.document, {.withIdentity = true});
    fuzz::require(changes.empty(), "a document differs from nothing of its own");
    return 0;
}
