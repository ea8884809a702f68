// The code page texts travel in: reply bytes decoded for showing, user text encoded for sending.
// The code page's name comes from config.ini, so it is input too. Decoding never fails; encoding
// refuses with a RequestError or gives bytes that read as a text that is sent as the same bytes
// (not always the same text: SHIFT_JIS reads 5C as the yen sign, and sends both as 5C). The input's last byte
// picks the code page (mostly one of a list, sometimes a name taken from the input).
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include "codepage.h"
#include "errors.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    static const char* const kNames[] = {"UTF-8", "GBK", "CP1252", "ISO-8859-1", "SHIFT_JIS",
                                         "BIG5", "KOI8-R", "ISO-2022-JP"};
    FuzzedDataProvider in(data, size);
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    const QString name = pick < std::size(kNames) * 24
                             ? QString::fromLatin1(kNames[pick % std::size(kNames)])
                             : QString::fromStdString(in.ConsumeRandomLengthString(16));
    const CodePage cp(name);
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    const QByteArray bytes(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));

    const QString decoded = cp.decode(bytes);
    const QString units(reinterpret_cast<const QChar*>(rest.data()), qsizetype(rest.size() / 2));
    for (const QString& text : {decoded, units}) {
        try {
            const QByteArray sent = cp.encode(text);
            fuzz::require(cp.encode(cp.decode(sent)) == sent, "sent bytes read back as themselves");
        } catch (const RequestError&) {
        }
    }
    if (name == u"UTF-8" && !decoded.contains(QChar(0xFFFD)))
        fuzz::require(cp.encode(decoded) == bytes, "readable UTF-8 goes back as it came");
    return 0;
}
