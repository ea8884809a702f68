#include "first_bytes.h"

#include "frame.h"

namespace lumo::sim {

FirstBytes classifyFirstBytes(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    // The magic is checked byte by byte so raw data is told apart from the first byte on.
    const uint8_t magic[2] = {uint8_t(kCommandMagic & 0xFF), uint8_t(kCommandMagic >> 8)};
    for (qsizetype i = 0; i < 2 && i < n; ++i)
        if (b[i] != magic[i]) return FirstBytes::NotCommand;
    if (n < kHeaderSize) return FirstBytes::TooFew;
    const THead head = readHead(b);
    if (head.size > kMaxBodySize) return FirstBytes::NotCommand;
    if (n < kHeaderSize + head.size) return FirstBytes::TooFew;
    return byteSum(b + kHeaderSize, head.size) == head.crc ? FirstBytes::Command
                                                           : FirstBytes::NotCommand;
}

}  // namespace lumo::sim
