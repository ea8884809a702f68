// Frame layout, checksum and the limits of the packet buffers.
#include "frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "compacket.h"
#include "errors.h"

using namespace lumo;

namespace {
// Upper-case hex with a space between bytes, the spelling the expected headers below use.
QByteArray hex(const QByteArray& b) {
    return b.toHex(' ').toUpper();
}
// Copies the first n bytes out of the packet buffer, so the result stays the same when the buffer
// is refilled. n must not exceed the buffer size.
QByteArray sent(const ComPacket& c, int n) {
    return QByteArray(reinterpret_cast<const char*>(c.SendPacketBuffer.data()), n);
}
}  // namespace

// The eight header bytes are the two magic bytes, the body size in two bytes and the byte sum in
// four, both low byte first. For {"cmd":"reboot"} the 16 body bytes give 10 00, and the sum 1401 =
// 0x579 gives 79 05 00 00.
struct WorkedFrame {
    const char* body;
    int32_t crc;
    const char* header;
};

class WorkedFrames : public ::testing::TestWithParam<WorkedFrame> {};

TEST_P(WorkedFrames, HeaderChecksumAndLength) {
    const auto& p = GetParam();
    ComPacket c({});
    const QByteArray body(p.body);
    const int32_t len = c.build_json_command(body);
    EXPECT_EQ(len, 8 + body.size());
    EXPECT_EQ(ComPacket::get_crc(reinterpret_cast<const uint8_t*>(body.constData()),
                                 int32_t(body.size())),
              p.crc);
    EXPECT_EQ(hex(sent(c, 8)), QByteArray(p.header));
    EXPECT_EQ(sent(c, len).mid(8), body);
    // Nothing beyond the frame is touched.
    for (size_t i = size_t(len); i < c.SendPacketBuffer.size(); ++i)
        ASSERT_EQ(c.SendPacketBuffer[i], 0) << "offset " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WorkedFrames,
    ::testing::Values(WorkedFrame{R"({"cmd":"get_system_info"})", 2365, "55 AA 19 00 3D 09 00 00"},
                      WorkedFrame{R"({"cmd":"get_network_info"})", 2466, "55 AA 1A 00 A2 09 00 00"},
                      WorkedFrame{R"({"cmd":"get_wlan_ap"})", 1903, "55 AA 15 00 6F 07 00 00"},
                      WorkedFrame{R"({"cmd":"reboot"})", 1401, "55 AA 10 00 79 05 00 00"},
                      WorkedFrame{"abc", 294, "55 AA 03 00 26 01 00 00"},
                      WorkedFrame{"", 0, "55 AA 00 00 00 00 00 00"}));

// Read as a signed char, 0xC3 would add -61 instead of 195. A negative size must end the sum at
// once instead of turning into a huge unsigned count. Started at 0xFFFFFF00, the 450 of both bytes
// passes 2^32 and leaves 194.
TEST(Checksum, BytesCountUnsignedAndNonPositiveSizesGiveZero) {
    const uint8_t high[] = {0xC3, 0xFF};
    EXPECT_EQ(get_crc(high, 1), 195);
    EXPECT_EQ(get_crc(high, 2), 195 + 255);
    EXPECT_EQ(get_crc(high, 0), 0);
    EXPECT_EQ(get_crc(high, -5), 0);
    // Wraps modulo 2^32 and comes back signed.
    EXPECT_EQ(int32_t(byteSum(high, 2, 0xFFFFFF00u)), int32_t(0xFFFFFF00u + 450u));
}

// The sum runs eight bytes a step in lanes folded every 1024 bytes: every length and alignment
// around those boundaries, with all-0xFF bytes (the largest lane values), gives the byte loop's
// answer.
TEST(Checksum, WideSumEqualsTheByteLoopAtEveryBoundary) {
    // The 32 spare bytes cover the furthest read: offset 7 plus 3077 bytes ends at 3084 of 3104.
    std::vector<uint8_t> ones(3 * 1024 + 32, 0xFF), mixed(ones.size());
    // Varying bytes reveal a sum that reads the wrong position; with equal bytes that mistake
    // would give the same total.
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = uint8_t((i * 2654435761u) >> 11);
    for (const auto* data : {&ones, &mixed}) {
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 1023, 1024, 1025, 2047, 2048, 2049,
                                3 * 1024 + 5}) {
                // The start value lies 16 below 2^32, so a single 0xFF byte already wraps it, to
                // 239. Size 0 must hand it back unchanged.
                uint32_t expected = 0xFFFFFFF0u;
                for (size_t i = 0; i < size; ++i) expected += (*data)[offset + i];
                EXPECT_EQ(byteSum(data->data() + offset, size, 0xFFFFFFF0u), expected)
                    << "offset " << offset << " size " << size;
            }
        }
    }
}

TEST(Frame, BodyUpToTheBufferIsFramedAndLongerIsRefusedUntouched) {
    ComPacket c({});
    // The largest body fills the buffer to its last byte, which ties the two constants together:
    // they differ by the 8 header bytes.
    const QByteArray fits(kMaxBodySize, 'x');
    EXPECT_EQ(c.build_json_command(fits), kPacketBufferSize);
    EXPECT_EQ(readHead(c.SendPacketBuffer.data()).size, kMaxBodySize);

    // The frame just built must be cleared first, or its bytes would look like a write by the
    // refused call.
    c.SendPacketBuffer.fill(0);
    EXPECT_THROW(c.build_json_command(QByteArray(kMaxBodySize + 1, 'x')), RequestError);
    for (uint8_t b : c.SendPacketBuffer) ASSERT_EQ(b, 0);
}

TEST(Frame, EncodeAndReadHeadRoundTripBothMagics) {
    // The announce magic is the request magic with its two bytes swapped; the sum is 104 + 105 =
    // 209 = 0xD1.
    const QByteArray f = encodeFrame("hi", kAnnounceMagic);
    EXPECT_EQ(hex(f.left(8)), QByteArray("AA 55 02 00 D1 00 00 00"));
    const THead h = readHead(reinterpret_cast<const uint8_t*>(f.constData()));
    EXPECT_EQ(h.start, kAnnounceMagic);
    EXPECT_EQ(h.size, 2);
    EXPECT_EQ(h.crc, uint32_t('h' + 'i'));
}
