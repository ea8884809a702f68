// A datagram on the discovery port: the announcement frame, then the name in its body, decoded
// with a single-byte and a multi-byte code page, then recorded in the device list.
#include <QByteArray>

#include "discovery.h"
#include "frame.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> body = decodeAnnouncement(datagram);
    if (!body) return 0;
    fuzz::require(body->size() <= datagram.size() - kHeaderSize, "the body lies in the datagram");
    DeviceList devices;
    for (const char* cp : {"UTF-8", "GBK"}) {
        if (const std::optional<QString> name = announcementName(*body, CodePage(QString::fromLatin1(cp))))
            devices.AddDevice(*name, QStringLiteral("127.0.0.1"));
    }
    fuzz::require(devices.size() <= 1, "one entry per sender");
    return 0;
}
