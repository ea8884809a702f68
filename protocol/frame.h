#pragma once
// The 8-byte frame header shared by commands, replies and (with the magic reversed)
// discovery announcements, and the additive checksum over a body.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstring>

namespace lumo {

inline constexpr int kPacketBufferSize = 4096;
inline constexpr int kHeaderSize = 8;
inline constexpr int kMaxBodySize = kPacketBufferSize - kHeaderSize;  // 4088
inline constexpr uint16_t kCommandMagic = 0xAA55;                     // wire: 55 AA
inline constexpr uint16_t kAnnounceMagic = 0x55AA;                    // wire: AA 55

using PacketBuffer = std::array<uint8_t, kPacketBufferSize>;

#pragma pack(push, 1)
struct THead {
    uint16_t start;
    uint16_t size;
    uint32_t crc;
};
#pragma pack(pop)
static_assert(sizeof(THead) == kHeaderSize);
using PHead = THead*;

// Plain 32-bit byte sum (wraps modulo 2^32); no polynomial despite the name.
int32_t get_crc(const uint8_t* p, int32_t size);
uint32_t byteSum(const uint8_t* p, size_t size, uint32_t seed = 0);

// Header fields little-endian whatever the host order.
void writeHead(uint8_t* out, uint16_t start, uint16_t size, uint32_t crc);
THead readHead(const uint8_t* in);

// How far a reply frame read from a stream has come. A reply must start with the command magic:
// anything else on the command port (a web server, a proxy) is no print server. A header whose
// size is above what the buffer holds wants only the part that fits.
struct ReplyFrame {
    enum State { Incomplete, Complete, Foreign };
    State state = Incomplete;
    int wanted = kHeaderSize;  // bytes the whole frame takes, as far as known
};
ReplyFrame checkReplyFrame(const uint8_t* buf, int got);

// Collects one reply frame into buf from a stream that hands bytes over in pieces, as the
// network and USB links read it. Knows no transport: the link passes what reads a piece.
class ReplyCollector {
public:
    explicit ReplyCollector(uint8_t* buf) : buf_(buf) {}
    // Asks readSome(at, room) for at most what the frame still wants, until the frame is complete
    // or foreign or readSome gives nothing (0 or less).
    template <typename ReadSome>
    void drain(ReadSome&& readSome) {
        while (frame_.state == ReplyFrame::Incomplete) {
            const int64_t n = readSome(buf_ + got_, frame_.wanted - got_);
            if (n <= 0) break;
            got_ += int(n);
            frame_ = checkReplyFrame(buf_, got_);
        }
    }
    bool incomplete() const { return frame_.state == ReplyFrame::Incomplete; }
    int got() const { return got_; }

private:
    uint8_t* buf_;
    int got_ = 0;
    ReplyFrame frame_;
};

// A complete frame (header + body) for peers that build frames outside the packet buffers,
// such as the simulator and the benchmark's raw client. The body must fit the 16-bit size.
QByteArray encodeFrame(const QByteArray& body, uint16_t magic = kCommandMagic);

}  // namespace lumo
