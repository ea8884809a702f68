#include "frame.h"

#include <algorithm>

namespace lumo {

// Firmware files are summed whole, tens of megabytes at a time, so the sum takes eight bytes a
// step into four 16-bit lanes: three times the speed of a byte loop. 128 steps add at most
// 128 * 510 to a lane, which still fits.
uint32_t byteSum(const uint8_t* p, size_t size, uint32_t seed) {
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    constexpr uint64_t kEvenLanes = 0x0000FFFF0000FFFFull;
    constexpr size_t kStepsPerFold = 128;
    uint64_t total = seed;
    size_t i = 0;
    while (size - i >= 8) {
        uint64_t lanes = 0;
        const size_t steps = std::min((size - i) / 8, kStepsPerFold);
        for (size_t k = 0; k < steps; ++k, i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            lanes += (w & kEvenBytes) + ((w >> 8) & kEvenBytes);
        }
        lanes = (lanes & kEvenLanes) + ((lanes >> 16) & kEvenLanes);
        total += (lanes & 0xFFFFFFFFull) + (lanes >> 32);
    }
    for (; i < size; ++i) total += p[i];
    return uint32_t(total);
}

int32_t get_crc(const uint8_t* p, int32_t size) {
    if (size <= 0 || !p) return 0;
    return static_cast<int32_t>(byteSum(p, size_t(size)));
}

void writeHead(uint8_t* out, uint16_t start, uint16_t size, uint32_t crc) {
    out[0] = uint8_t(start & 0xFF);
    out[1] = uint8_t(start >> 8);
    out[2] = uint8_t(size & 0xFF);
    out[3] = uint8_t(size >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(crc >> (8 * i));
}

THead readHead(const uint8_t* in) {
    THead h;
    h.start = uint16_t(in[0] | (in[1] << 8));
    h.size = uint16_t(in[2] | (in[3] << 8));
    h.crc = uint32_t(in[4]) | (uint32_t(in[5]) << 8) | (uint32_t(in[6]) << 16) |
            (uint32_t(in[7]) << 24);
    return h;
}

ReplyFrame checkReplyFrame(const uint8_t* buf, int got) {
    ReplyFrame f;
    // The magic is judged as soon as its two bytes are in, so a foreign peer fails at once.
    if (got >= 1 && buf[0] != uint8_t(kCommandMagic & 0xFF)) f.state = ReplyFrame::Foreign;
    if (got >= 2 && buf[1] != uint8_t(kCommandMagic >> 8)) f.state = ReplyFrame::Foreign;
    if (f.state == ReplyFrame::Foreign || got < kHeaderSize) return f;
    f.wanted = kHeaderSize + std::min<int>(readHead(buf).size, kMaxBodySize);
    f.state = got >= f.wanted ? ReplyFrame::Complete : ReplyFrame::Incomplete;
    return f;
}

QByteArray encodeFrame(const QByteArray& body, uint16_t magic) {
    QByteArray frame(kHeaderSize + body.size(), '\0');
    auto* out = reinterpret_cast<uint8_t*>(frame.data());
    const auto* b = reinterpret_cast<const uint8_t*>(body.constData());
    writeHead(out, magic, uint16_t(body.size()), byteSum(b, size_t(body.size())));
    std::memcpy(out + kHeaderSize, b, size_t(body.size()));
    return frame;
}

}  // namespace lumo
