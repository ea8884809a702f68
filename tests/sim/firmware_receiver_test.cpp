// The firmware receiver: counting, summing and judging an upload, and who may feed it.
#include "firmware_receiver.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <vector>

using namespace lumo::sim;

namespace {

constexpr FirmwareReceiver::Owner kA = 1, kB = 2;

// Collects the records the receiver reports. The callback captures this, so an instance must stay
// where it was built: in a copy, the callback would still point at the old object.
struct Receiver {
    std::vector<UpdateRecord> finished;
    FirmwareReceiver r{[this](const UpdateRecord& u) { finished.push_back(u); }};

    // Feeds data in pieces of the given size; returns the verdict if one came.
    std::optional<bool> feedAll(FirmwareReceiver::Owner o, const QByteArray& data, int piece) {
        std::optional<bool> verdict;
        // Stops at the first verdict. mid() shortens the last piece to what is left, so 4097 bytes
        // in pieces of 4096 are fed as 4096 and then 1.
        for (qsizetype at = 0; at < data.size() && !verdict; at += piece) {
            qint64 used = 0;
            const QByteArray p = data.mid(at, piece);
            verdict = r.feed(o, p.constData(), p.size(), used);
            // Without a verdict the upload is still short of its size, so feed must have taken the
            // whole piece.
            if (!verdict) {
                EXPECT_EQ(used, p.size());
            }
        }
        return verdict;
    }
};

TEST(FirmwareReceiverTest, JudgesTheSumOfExactlyTheAnnouncedBytes) {
    struct Case {
        QByteArray data;
        uint32_t crc;
        int piece;
        bool ok;
    };
    // The sum adds bytes as unsigned values: "abc" gives 97 + 98 + 99 = 294, and 0x80 and 0xFF
    // count as 128 and 255 even where char is signed. The rows expected to fail announce a sum
    // that is off by one.
    const Case cases[] = {
        {"abc", 294, 1, true},
        {"abc", 295, 3, false},
        {QByteArray(4097, '\x80'), 4097u * 0x80, 4096, true},
        {QByteArray(70000, '\xff'), 70000u * 0xff, 1000, true},
        {QByteArray(70000, '\xff'), 70000u * 0xff - 1, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        Receiver rx;
        rx.r.announce(QStringLiteral("fw.bin"), c.data.size(), c.crc);
        ASSERT_TRUE(rx.r.claim(kA));
        EXPECT_EQ(rx.feedAll(kA, c.data, c.piece), c.ok);
        // The verdict ends the upload whether the sum matched or not, and a record is reported in
        // both cases, with the verdict in it.
        EXPECT_FALSE(rx.r.pending());
        ASSERT_EQ(rx.finished.size(), 1u);
        // The hash is of the bytes received, pieces and all, so it names the file's content.
        const QString sha256 = QString::fromLatin1(
            QCryptographicHash::hash(c.data, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(rx.finished[0],
                  (UpdateRecord{QStringLiteral("fw.bin"), c.data.size(), c.ok, sha256}));
    }
}

TEST(FirmwareReceiverTest, TheSumWrapsAt32Bits) {
    // 16843009 bytes 0xFF sum to 0xFFFFFFFF; one more byte 0x01 wraps to 0.
    Receiver rx;
    const qint64 n = 16843009;
    rx.r.announce(QStringLiteral("big"), n + 1, 0);
    ASSERT_TRUE(rx.r.claim(kA));
    // One block is fed again and again, so the test needs 1 MiB of memory rather than 16. The
    // 16843009 bytes make 16 full blocks and a last piece of 65793.
    const QByteArray block(1 << 20, '\xff');
    qint64 left = n, used = 0;
    while (left > 0) {
        const qint64 k = std::min<qint64>(left, block.size());
        // On an optional, ASSERT_FALSE means that no verdict has come yet. A verdict of false
        // would be a filled optional and would fail here.
        ASSERT_FALSE(rx.r.feed(kA, block.constData(), k, used));
        left -= k;
    }
    EXPECT_EQ(rx.r.feed(kA, "\x01", 1, used), true);
}

TEST(FirmwareReceiverTest, BytesBeyondTheAnnouncedSizeAreLeftToTheCaller) {
    Receiver rx;
    rx.r.announce(QStringLiteral("f"), 2, 'a' + 'b');
    ASSERT_TRUE(rx.r.claim(kA));
    qint64 used = 0;
    EXPECT_EQ(rx.r.feed(kA, "abNEXT", 6, used), true);
    // The count tells the caller where its own data goes on: the 4 bytes of "NEXT" are not part of
    // the upload.
    EXPECT_EQ(used, 2);
}

TEST(FirmwareReceiverTest, AnEmptyFileCompletesAtOnce) {
    Receiver rx;
    rx.r.announce(QStringLiteral("empty"), 0, 0);
    ASSERT_TRUE(rx.r.claim(kA));
    qint64 used = 0;
    // The verdict still takes a call to feed, here with no bytes; the sum of nothing is 0, which
    // matches the announced sum.
    EXPECT_EQ(rx.r.feed(kA, nullptr, 0, used), true);
    EXPECT_EQ(rx.finished.size(), 1u);
}

TEST(FirmwareReceiverTest, OnlyTheOwnerFeedsAndAnotherTakesOverOnlyOnceReleased) {
    Receiver rx;
    rx.r.announce(QStringLiteral("f"), 1, 'x');
    ASSERT_TRUE(rx.r.claim(kA));
    EXPECT_FALSE(rx.r.claim(kB));
    qint64 used = 0;
    // A feed from a caller that is not the owner gives no verdict, takes no bytes and leaves the
    // remaining count alone.
    EXPECT_FALSE(rx.r.feed(kB, "x", 1, used));
    EXPECT_EQ(used, 0);
    EXPECT_EQ(rx.r.remaining(), 1);

    rx.r.release(kB);  // not the owner: changes nothing
    EXPECT_TRUE(rx.r.ownedBy(kA));
    rx.r.release(kA);
    // Releasing gives up the ownership but keeps the announcement, so another owner can claim the
    // same upload.
    EXPECT_TRUE(rx.r.pending());
    EXPECT_TRUE(rx.r.claim(kB));
    EXPECT_EQ(rx.r.feed(kB, "x", 1, used), true);
}

TEST(FirmwareReceiverTest, ANewAnnouncementReplacesAPendingOne) {
    Receiver rx;
    rx.r.announce(QStringLiteral("old"), 100, 0);
    ASSERT_TRUE(rx.r.claim(kA));
    rx.r.announce(QStringLiteral("new"), 1, 'y');
    // A new announcement also drops the claim on the old one. Size and sum start again, so a
    // single byte completes the upload, and the first record is the new file's.
    EXPECT_FALSE(rx.r.ownedBy(kA));
    ASSERT_TRUE(rx.r.claim(kB));
    qint64 used = 0;
    EXPECT_EQ(rx.r.feed(kB, "y", 1, used), true);
    EXPECT_EQ(rx.finished.at(0).filename, QStringLiteral("new"));
}

// A receiver on a clock the test moves.
struct TimedReceiver {
    static constexpr int kLimitMs = 5000;
    // The receiver reads this through its clock callback, so adding to it is all a test needs to
    // let time pass.
    qint64 now = 1000;
    std::vector<UpdateRecord> finished;
    FirmwareReceiver r{[this](const UpdateRecord& u) { finished.push_back(u); }, kLimitMs,
                       [this] { return now; }};
};

TEST(FirmwareReceiverTest, AnAbandonedUploadIsForgottenAfterTheReadLimit) {
    TimedReceiver rx;
    rx.r.announce(QStringLiteral("gone"), 10, 0);
    ASSERT_TRUE(rx.r.claim(kA));
    rx.r.release(kA);
    // Announced at 1000 with a limit of 5000, the upload has 1 ms left at 5999 and is gone at
    // 6000.
    rx.now += TimedReceiver::kLimitMs - 1;
    EXPECT_TRUE(rx.r.claimable());
    EXPECT_EQ(rx.r.msLeft(), 1);

    rx.now += 1;
    // No call came in between: moving the clock is enough for the queries to see the upload as
    // expired.
    EXPECT_FALSE(rx.r.pending());
    EXPECT_FALSE(rx.r.claimable());
    EXPECT_EQ(rx.r.msLeft(), 0);
    EXPECT_EQ(rx.r.remaining(), 0);
    EXPECT_FALSE(rx.r.claim(kB));
    qint64 used = 0;
    EXPECT_FALSE(rx.r.feed(kB, "0123456789", 10, used));
    EXPECT_EQ(used, 0);
    EXPECT_TRUE(rx.finished.empty());  // nothing was uploaded, so nothing is recorded

    // and the next announcement starts afresh
    rx.r.announce(QStringLiteral("next"), 1, 'z');
    // The earlier expiry does not carry over: the new announcement can be claimed and completed.
    ASSERT_TRUE(rx.r.claim(kB));
    EXPECT_EQ(rx.r.feed(kB, "z", 1, used), true);
}

TEST(FirmwareReceiverTest, EachByteRestartsTheReadLimitEvenForTheOwner) {
    TimedReceiver rx;
    rx.r.announce(QStringLiteral("slow"), 3, 'a' + 'b' + 'c');
    ASSERT_TRUE(rx.r.claim(kA));
    qint64 used = 0;
    // The clock starts at 1000, so the bytes arrive at 5000 and 9000. A limit counted from the
    // announcement would have ended at 6000; counted from the last byte, it is back to the full
    // 5000 ms after the second one.
    rx.now += 4000;
    ASSERT_FALSE(rx.r.feed(kA, "a", 1, used));
    rx.now += 4000;  // 8 s after the announcement, 4 s after the last byte
    ASSERT_FALSE(rx.r.feed(kA, "b", 1, used));
    EXPECT_EQ(used, 1);
    EXPECT_EQ(rx.r.msLeft(), TimedReceiver::kLimitMs);

    rx.r.feed(kA, nullptr, 0, used);  // no byte, no new lease
    rx.now += TimedReceiver::kLimitMs;
    // Expiry takes the upload from its owner too, so the third byte, which would have completed
    // it, is not taken and no record is made.
    EXPECT_FALSE(rx.r.ownedBy(kA));
    EXPECT_FALSE(rx.r.feed(kA, "c", 1, used));
    EXPECT_EQ(used, 0);
    EXPECT_TRUE(rx.finished.empty());
}

}  // namespace
