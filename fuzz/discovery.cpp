// A datagram on the discovery port: the announcement frame, then the name in its body, decoded
// with a single-byte and a multi-byte code page, then recorded in the device list.
//
// The last byte of the input is no part of the datagram: when it is odd, the target writes the
// right byte sum into the header first, so the name reader is reached without guessing sums.
#include <QByteArray>

#include "discovery.h"
#include "frame.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    if (size == 0) return 0;
    QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size - 1));
    if ((data[size - 1] & 1) && datagram.size() >= kHeaderSize) {
        auto* bytes = reinterpret_cast<uint8_t*>(datagram.data());
        const THead head = readHead(bytes);
        const size_t body = std::min<size_t>(head.size, size_t(datagram.size() - kHeaderSize));
        writeHead(bytes, head.start, head.size, byteSum(bytes + kHeaderSize, body));
    }
    const std::optional<QByteArray> body = decodeAnnouncement(datagram);
    if (!body) return 0;
    fuzz::require(body->size() <= datagram.size() - kHeaderSize, "the body lies in the datagram");
    DeviceList devices;
    for (const char* cp : {"UTF-8", "GBK"}) {
        if (const std::optional<QString> name =
                announcementName(*body, CodePage(QString::fromLatin1(cp))))
            devices.AddDevice(*name, QStringLiteral("127.0.0.1"));
    }
    fuzz::require(devices.size() <= 1, "one entry per sender");
    return 0;
}
