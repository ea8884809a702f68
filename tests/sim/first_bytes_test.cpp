// Telling a connection's first bytes: a valid command frame, or not, or not yet.
#include "first_bytes.h"

#include <gtest/gtest.h>

#include "frame.h"

using namespace lumo::sim;

namespace {

// A valid command frame that several cases below cut short, extend or damage.
const QByteArray kFrame = lumo::encodeFrame(R"({"cmd":"get_system_info"})");

// Replaces only the checksum, keeping magic and size. The frame is taken by value, so kFrame stays
// intact.
QByteArray withSum(QByteArray frame, uint32_t crc) {
    const lumo::THead h = lumo::readHead(reinterpret_cast<const uint8_t*>(frame.constData()));
    lumo::writeHead(reinterpret_cast<uint8_t*>(frame.data()), h.start, h.size, crc);
    return frame;
}

// A bare header with a checksum of 0. With size 0 it is already a complete frame, because the sum
// of no bytes is 0.
QByteArray header(uint16_t magic, uint16_t size) {
    QByteArray h(lumo::kHeaderSize, '\0');
    lumo::writeHead(reinterpret_cast<uint8_t*>(h.data()), magic, size, 0);
    return h;
}

TEST(FirstBytesTest, DecidesOnAsFewBytesAsItCan) {
    // Takes the true sum from the frame, so that sum + 1 is certain to be wrong.
    const uint32_t sum = lumo::readHead(reinterpret_cast<const uint8_t*>(kFrame.constData())).crc;
    struct Case {
        const char* what;
        QByteArray bytes;
        FirstBytes expected;
    };
    // A refusal comes as soon as the bytes rule a command out: after one byte for 0x7F, and from
    // the header alone when the size is too big, without waiting for a body. Acceptance needs the
    // whole body, as only then can the sum be checked. Bytes after the frame do not change the
    // answer.
    const Case cases[] = {
        {"nothing yet", {}, FirstBytes::TooFew},
        {"first magic byte", "\x55", FirstBytes::TooFew},
        {"wrong first byte", "\x7f", FirstBytes::NotCommand},
        {"wrong second byte", "\x55\x55", FirstBytes::NotCommand},
        {"announcement magic", header(lumo::kAnnounceMagic, 4), FirstBytes::NotCommand},
        {"part of a header", kFrame.left(lumo::kHeaderSize - 1), FirstBytes::TooFew},
        {"header only", kFrame.left(lumo::kHeaderSize), FirstBytes::TooFew},
        {"size too big", header(lumo::kCommandMagic, lumo::kMaxBodySize + 1),
         FirstBytes::NotCommand},
        {"part of the body", kFrame.chopped(1), FirstBytes::TooFew},
        {"whole frame", kFrame, FirstBytes::Command},
        {"frame and more", kFrame + "\x55\xaa", FirstBytes::Command},
        {"empty body", header(lumo::kCommandMagic, 0), FirstBytes::Command},
        {"largest body", lumo::encodeFrame(QByteArray(lumo::kMaxBodySize, '\0')),
         FirstBytes::Command},
        {"wrong sum", withSum(kFrame, sum + 1), FirstBytes::NotCommand},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyFirstBytes(c.bytes), c.expected) << c.what;
}

}  // namespace
