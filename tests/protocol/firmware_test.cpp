// Announcing a file and streaming it, over the USB and network paths of fake links.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryFile>

#include "compacket.h"
#include "fake_link.h"
#include "frame.h"

using namespace lumo;
using lumo::test::FakeLink;

namespace {

// The net link stays connected between calls, which lets the announcement and the data share one
// connection. Pauses are recorded instead of waited for. The recorder captures this, so a Rig must
// not be copied or moved once built.
struct Rig {
    FakeLink usb, net, mqtt;
    ComPacket com{{&usb, &net, &mqtt}};
    std::vector<int> pauses;
    Rig() {
        net.stayConnected = true;
        com.setPause([this](int ms) { pauses.push_back(ms); });
    }
};

// Bytes run 3, 10, 17 and so on, wrapping at 256. Because 7 is odd, 256 bytes in a row contain
// every value, zero included, so code that stopped at a zero byte would be noticed.
QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(i * 7 + 3);
    return b;
}

std::vector<qsizetype> sizes(const std::vector<QByteArray>& writes) {
    std::vector<qsizetype> out;
    for (const auto& w : writes) out.push_back(w.size());
    return out;
}

}  // namespace

TEST(Firmware, UploadWritesChunksAndAnnouncesSizeAndSum) {
    struct Case {
        int size;
        std::vector<qsizetype> chunks;
    };
    // The sizes sit around the chunk limit: an empty file causes no data write, 4096 leaves no
    // empty write behind it, 4097 spills one byte, and 10000 is twice 4096 plus 1808.
    for (const Case& c : {Case{0, {}}, Case{4096, {4096}}, Case{4097, {4096, 1}},
                          Case{10000, {4096, 4096, 1808}}}) {
        Rig rig;
        const QByteArray file = pattern(c.size);
        const int32_t sum = int32_t(
            byteSum(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())));
        // The first reply answers the announcement, the second answers the data.
        rig.net.replies = {encodeFrame(R"({"result":"1"})"), encodeFrame(R"({"result":"1"})")};
        QByteArray ret;
        ASSERT_TRUE(rig.com.set_update(1, ret, QStringLiteral("fw.bin"), c.size, sum));
        // Size and sum travel as quoted decimal strings, not as JSON numbers.
        EXPECT_EQ(rig.net.writes.at(0),
                  encodeFrame(R"({"cmd":"set_update","filename":"fw.bin","filesize":")" +
                              QByteArray::number(c.size) + R"(","crc":")" +
                              QByteArray::number(sum) + R"("})"));
        EXPECT_EQ(rig.net.log, QByteArray("owr")) << "the connection stays open for the data";

        QBuffer ms;
        ms.setData(file);
        ms.open(QIODevice::ReadOnly);
        // Drops the announcement so that the checks below see data writes only. The count of opens
        // is kept on purpose.
        rig.net.writes.clear();
        ASSERT_TRUE(rig.com.update_sendfile(1, ret, ms));
        EXPECT_EQ(sizes(rig.net.writes), c.chunks) << c.size;
        EXPECT_EQ(rig.net.allWritten(), file);
        EXPECT_EQ(rig.net.opens, 1) << "no new connection while the first is up";
        // Exactly one pause per upload, however many chunks went out, and also for the empty file.
        EXPECT_EQ(rig.pauses, std::vector<int>{kFinalReplyPauseMs});
        EXPECT_TRUE(ms.atEnd());
        // Both calls append to the same ret, so the two bodies stand one behind the other.
        EXPECT_EQ(ret, QByteArray(R"({"result":"1"}{"result":"1"})"));
    }
}

TEST(Firmware, SumFrom2To31IsAnnouncedNegative) {
    Rig rig;
    // 0x80000005 is 2147483653. Read as a signed 32 bit number it is that minus 4294967296, which
    // gives -2147483643.
    const uint32_t big = 0x80000000u + 5;
    QByteArray ret;
    rig.com.set_update(1, ret, QStringLiteral("big.bin"), 100, int32_t(big));
    EXPECT_TRUE(rig.net.writes.at(0).contains(R"("crc":"-2147483643")"));
}

TEST(Firmware, DroppedConnectionIsOpenedAgainForTheData) {
    Rig rig;
    QByteArray ret;
    // 294 is the byte sum of "abc": 97 + 98 + 99.
    rig.com.set_update(1, ret, QStringLiteral("a.bin"), 3, 294);
    rig.net.isConnected = false;  // the device went away in between
    QBuffer ms;
    ms.setData("abc");
    ms.open(QIODevice::ReadOnly);
    ASSERT_TRUE(rig.com.update_sendfile(1, ret, ms));
    EXPECT_EQ(rig.net.opens, 2);
    // The first run has no close, as the connection was meant to stay up. The second is a complete
    // exchange that closes after the final reply.
    EXPECT_EQ(rig.net.log, QByteArray("owr"
                                      "owrc"));
}

TEST(Firmware, ReconnectThatFailsSendsNothing) {
    Rig rig;
    // The link was never connected here, so the upload must open it itself before it can send.
    rig.net.openResult = false;
    QBuffer ms;
    ms.setData("abc");
    ms.open(QIODevice::ReadOnly);
    QByteArray ret = "keep";
    EXPECT_FALSE(rig.com.update_sendfile(1, ret, ms));
    EXPECT_TRUE(rig.net.writes.empty());
    EXPECT_EQ(ret, QByteArray("keep"));
}

TEST(Firmware, UsbUsesTwoOpeningsAndNoPause) {
    Rig rig;
    rig.usb.replies = {encodeFrame(R"({"result":"1"})"), encodeFrame(R"({"result":"1"})")};
    QByteArray ret;
    rig.com.set_update(0, ret, QStringLiteral("u.bin"), 5000, 1);
    QBuffer ms;
    ms.setData(pattern(5000));
    ms.open(QIODevice::ReadOnly);
    rig.com.update_sendfile(0, ret, ms);
    // The announcement closes its own opening. The data then goes out in a second one with two
    // writes, 4096 and 904 bytes, ahead of the single read.
    EXPECT_EQ(rig.usb.log, QByteArray("owrc"
                                      "owwrc"));
    EXPECT_TRUE(rig.pauses.empty());
    EXPECT_TRUE(rig.net.log.isEmpty());
}

TEST(Firmware, MqttWayTakesTheNetworkPath) {
    Rig rig;
    QByteArray ret;
    rig.com.set_update(2, ret, QStringLiteral("m.bin"), 0, 0);
    // Way 2 selects mqtt for ordinary commands, but firmware goes over the net link instead.
    EXPECT_EQ(rig.net.opens, 1);
    EXPECT_TRUE(rig.mqtt.log.isEmpty());
}

TEST(Firmware, ProgressReportsEveryChunk) {
    Rig rig;
    std::vector<qint64> seen;
    rig.com.setProgress([&](qint64 sent, qint64 total) {
        EXPECT_EQ(total, 9000);
        seen.push_back(sent);
    });
    QBuffer ms;
    ms.setData(pattern(9000));
    ms.open(QIODevice::ReadOnly);
    QByteArray ret;
    rig.com.update_sendfile(1, ret, ms);
    // The values are running totals, not chunk sizes; the last step adds the remaining 808 bytes
    // and so reaches the total.
    EXPECT_EQ(seen, (std::vector<qint64>{4096, 8192, 9000}));
}

TEST(Firmware, FileStreamIsReadChunkByChunkFromItsPosition) {
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    const QByteArray file = pattern(9000);
    f.write(file);
    f.seek(100);  // the caller positions the stream; the rest is what goes out
    Rig rig;
    QByteArray ret;
    ASSERT_TRUE(rig.com.update_sendfile(1, ret, f));
    // Chunks are counted from the stream's position, not from the start of the file: 8900 bytes
    // remain, which is twice 4096 plus 708.
    EXPECT_EQ(sizes(rig.net.writes), (std::vector<qsizetype>{4096, 4096, 708}));
    EXPECT_EQ(rig.net.allWritten(), file.mid(100));
    EXPECT_TRUE(f.atEnd());
}

TEST(Firmware, FileStreamsLongerThanOneReadGoOutIn4096ByteWritesUpToWhereTheLinkStopped) {
    // 70000 bytes span two of the stream's reads; the link refusing its 17th write is a device
    // that answered before the end.
    struct Case {
        int writesTaken;
        qsizetype sent;
        std::vector<qsizetype> chunks;
    };
    std::vector<qsizetype> all(17, 4096);
    // 17 full chunks make 69632 bytes and leave 368 for the last write.
    all.push_back(70000 - 17 * 4096);
    for (const Case& c :
         {Case{-1, 70000, all}, Case{16, 16 * 4096, std::vector<qsizetype>(16, 4096)}}) {
        QTemporaryFile f;
        ASSERT_TRUE(f.open());
        const QByteArray file = pattern(70000);
        f.write(file);
        f.seek(0);
        Rig rig;
        // -1 sets no limit; 16 lets sixteen writes through, 65536 bytes, and refuses the next.
        rig.net.writesTaken = c.writesTaken;
        QByteArray ret;
        // A link that stops taking data early is still a success, since the device's reply is what
        // counts from there.
        ASSERT_TRUE(rig.com.update_sendfile(1, ret, f));
        EXPECT_EQ(sizes(rig.net.writes), c.chunks) << c.writesTaken;
        EXPECT_EQ(rig.net.allWritten(), file.left(c.sent));
        // Bytes read ahead but not sent must not move the position, so it is 65536 in the stopped
        // case.
        EXPECT_EQ(f.pos(), c.sent) << "the stream stands after what was sent";
    }
}
