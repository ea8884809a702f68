// The address boxes' text: a dotted IPv4 address with decimal, octal or hexadecimal parts. What
// is taken has exactly four parts, and its plain dotted decimal form reads back the same.
#include <QString>

#include "fuzz_check.h"
#include "ipv4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    // The bytes as UTF-16 units too, so characters beyond Latin-1 and lone surrogates come in.
    const QString texts[] = {
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)),
        QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2)),
    };
    for (const QString& t : texts) {
        const auto a = parseIPv4(t);
        if (!a) continue;
        fuzz::require(t.count(u'.') == 3, "four parts");
        const QString plain = QStringLiteral("%1.%2.%3.%4")
                                  .arg(*a >> 24).arg((*a >> 16) & 0xFF).arg((*a >> 8) & 0xFF)
                                  .arg(*a & 0xFF);
        fuzz::require(parseIPv4(plain) == a, "the dotted decimal form reads back");
    }
    return 0;
}
