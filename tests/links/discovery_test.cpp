/*
 * Follows a device announcement from raw datagram to list entry, first step by step and then
 * through a live listener. A datagram must pass the frame checks (magic, length, checksum) before
 * its JSON body is searched for a name, and the sender's address is the key under which that name
 * is listed. The listener tests send real UDP datagrams over loopback to a port the system picked.
 * Sending does not wait for arrival, so they wait for the announcing signal before they look at
 * the list. The signal spy keeps the full history, while the list holds only the latest name of
 * each address.
 */
#include "discovery.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QUdpSocket>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "frame.h"

namespace lumo {
namespace {

// The damaged cases start from a frame built here and change one thing, so a refusal can be traced
// to that change.
QByteArray announcement(const QByteArray& body) {
    return encodeFrame(body, kAnnounceMagic);
}

// The frame is taken by value, so the caller's copy stays whole. A delta of -1 becomes 0xFFFFFFFF,
// and the unsigned addition wraps round to the checksum minus one.
QByteArray withCrcOffBy(QByteArray frame, int delta) {
    const auto* b = reinterpret_cast<const uint8_t*>(frame.constData());
    const THead h = readHead(b);
    writeHead(reinterpret_cast<uint8_t*>(frame.data()), h.start, h.size, h.crc + uint32_t(delta));
    return frame;
}

// Touches the header alone and keeps the old checksum, so it also works on a datagram cut down to
// its 8 header bytes.
QByteArray withLength(QByteArray frame, uint16_t length) {
    const THead h = readHead(reinterpret_cast<const uint8_t*>(frame.constData()));
    writeHead(reinterpret_cast<uint8_t*>(frame.data()), h.start, length, h.crc);
    return frame;
}

// A body whose frame is exactly frameSize bytes long.
QByteArray paddedBody(const QByteArray& name, int frameSize) {
    const QByteArray head = "{\"name\":\"" + name + "\",\"pad\":\"";
    const QByteArray tail = "\"}";
    // For the name "bad" the head takes 21 bytes and the tail 2, which with the 8 byte header
    // leaves frameSize - 31 for padding. A frameSize below the fixed parts cannot be met.
    const qsizetype pad = frameSize - kHeaderSize - head.size() - tail.size();
    return head + QByteArray(pad, 'x') + tail;
}

const QByteArray kNamed = R"({"name":"lumo-7"})";

TEST(DecodeAnnouncement, FrameChecks) {
    struct Case {
        const char* what;
        QByteArray datagram;
        std::optional<QByteArray> body;
    };
    // The frame is 25 bytes, 8 of header and 17 of body. The length 0xFFFF also guards the bounds
    // check against 16-bit arithmetic, where 65535 + 8 would wrap to 7 and seem to fit. The
    // checksum 256 too high would pass if only the lowest byte were compared.
    const QByteArray frame = announcement(kNamed);
    const std::vector<Case> cases = {
        {"empty datagram", QByteArray(), std::nullopt},
        {"7 bytes", frame.left(7), std::nullopt},
        {"header only, length 1", withLength(frame.left(8), 1), std::nullopt},
        {"command magic 55 AA", encodeFrame(kNamed, kCommandMagic), std::nullopt},
        {"one magic byte right", QByteArray("\xAA\xAA", 2) + frame.mid(2), std::nullopt},
        {"length one past the datagram", frame.left(frame.size() - 1), std::nullopt},
        {"length field 0xFFFF", withLength(frame, 0xFFFF), std::nullopt},
        {"checksum one too high", withCrcOffBy(frame, 1), std::nullopt},
        {"checksum one too low", withCrcOffBy(frame, -1), std::nullopt},
        {"checksum 256 too high", withCrcOffBy(frame, 256), std::nullopt},
        {"length 0, checksum 0", QByteArray("\xAA\x55\0\0\0\0\0\0", 8), QByteArray()},
        {"exact frame", frame, kNamed},
        {"extra bytes after the frame", frame + "\xAA\x55junk", kNamed},
        {"shorter length, checksum of the shorter body", announcement("{}") + "\"name\":1}",
         QByteArray("{}")},
        {"body byte 0xE9", announcement("{\"name\":\"caf\xE9\"}"),
         QByteArray("{\"name\":\"caf\xE9\"}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An accepted frame with an empty body and a refused datagram are different results: the
        // first holds an empty array, the second holds nothing.
        EXPECT_EQ(decodeAnnouncement(c.datagram), c.body);
    }
}

TEST(DecodeAnnouncement, ChecksumCountsBytesAsUnsigned) {
    // 0xFF bytes sum to 510, not -2: a signed sum would reject every non-ASCII name.
    const QByteArray body("{\"name\":\"\xFF\xFF\"}");
    QByteArray frame = announcement(body);
    // Checks the test's own frame first, so that a failure below points to the decoder and not to
    // the encoder.
    ASSERT_EQ(readHead(reinterpret_cast<const uint8_t*>(frame.constData())).crc,
              byteSum(reinterpret_cast<const uint8_t*>(body.constData()), body.size()));
    EXPECT_EQ(decodeAnnouncement(frame), body);
}

TEST(AnnouncementName, TurnsTheNameIntoText) {
    struct Case {
        const char* what;
        QByteArray body;
        std::optional<QString> name;
    };
    // Strings, numbers and booleans become text; null, objects and arrays give no name at all,
    // which is not the same as the empty name. A byte that is not valid UTF-8 turns into U+FFFD
    // and the rest of the name is kept. The garbage case passes its length because it contains a
    // zero byte.
    const std::vector<Case> cases = {
        {"string", R"({"name":"lumo-7"})", QStringLiteral("lumo-7")},
        {"other members ignored", R"({"id":1,"name":"a","ip":[1,2]})", QStringLiteral("a")},
        {"whole number in decimal", R"({"name":42})", QStringLiteral("42")},
        {"negative number", R"({"name":-7})", QStringLiteral("-7")},
        {"fraction", R"({"name":1.5})", QStringLiteral("1.5")},
        {"true", R"({"name":true})", QStringLiteral("true")},
        {"false", R"({"name":false})", QStringLiteral("false")},
        {"empty string", R"({"name":""})", QString()},
        {"UTF-8 bytes decoded", "{\"name\":\"caf\xC3\xA9\"}", QStringLiteral(u"caf\u00E9")},
        {"byte UTF-8 cannot read", "{\"name\":\"caf\xE9\"}", QStringLiteral(u"caf\uFFFD")},
        {"null name", R"({"name":null})", std::nullopt},
        {"no name", R"({"id":"x"})", std::nullopt},
        {"name in other case", R"({"Name":"x"})", std::nullopt},
        {"name is an object", R"({"name":{"x":1}})", std::nullopt},
        {"name is an array", R"({"name":["x"]})", std::nullopt},
        {"array", R"(["name","x"])", std::nullopt},
        {"string document", R"("name")", std::nullopt},
        {"empty body", "", std::nullopt},
        {"unterminated", R"({"name":"x")", std::nullopt},
        {"garbage", QByteArray("\x01\xFFname\0{", 8), std::nullopt},
        {"trailing garbage", R"({"name":"x"} y)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(announcementName(c.body, CodePage(QStringLiteral("UTF-8"))), c.name);
    }
}

TEST(AnnouncementAddress, ReportsIPv4AsDottedText) {
    struct Case {
        const char* sender;
        const char* text;
    };
    // A socket that serves both IP versions reports an IPv4 sender in the ::ffff: form. Without
    // the conversion one device could appear under two addresses.
    const std::vector<Case> cases = {
        {"127.0.0.2", "127.0.0.2"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::1", "::1"},
        {"fd00::2", "fd00::2"},
        {"::", "::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(announcementAddress(QHostAddress(QString::fromLatin1(c.sender))),
                  QString::fromLatin1(c.text));
    }
}

TEST(DeviceList, OneEntryPerAddressKeepingTheLatestName) {
    DeviceList list;
    EXPECT_EQ(list.AddDevice("alpha", "192.0.2.10"), 0);
    EXPECT_EQ(list.AddDevice("twin", "192.0.2.11"), 1);
    EXPECT_EQ(list.AddDevice("twin", "192.0.2.12"), 2);
    EXPECT_EQ(list.AddDevice("alpha-renamed", "192.0.2.10"), 0);

    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).address, "192.0.2.10");
    EXPECT_EQ(list.at(0).name, "alpha-renamed");
    EXPECT_EQ(list.at(1).address, "192.0.2.11");
    EXPECT_EQ(list.at(1).name, "twin");
    EXPECT_EQ(list.at(2).address, "192.0.2.12");
    EXPECT_EQ(list.at(2).name, "twin");
}

TEST(DeviceList, FullListRefusesNewAddressesButRenamesListedOnes) {
    DeviceList list;
    // Writes the index in hexadecimal, so 7 gives fd00::7 and 10 gives fd00::a, a different
    // address for each index.
    auto address = [](qsizetype i) {
        return QStringLiteral("fd00::%1").arg(i, 0, 16);
    };
    for (qsizetype i = 0; i < kMaxDevices; ++i)
        ASSERT_EQ(list.AddDevice(QStringLiteral("printer"), address(i)), i);
    EXPECT_EQ(list.AddDevice(QStringLiteral("one too many"), address(kMaxDevices)), -1);
    EXPECT_EQ(list.size(), kMaxDevices);
    EXPECT_EQ(list.AddDevice(QStringLiteral("renamed"), address(7)), 7);
    EXPECT_EQ(list.at(7).name, QStringLiteral("renamed"));
    // The refused device must not have taken the place of the last entry.
    EXPECT_EQ(list.at(kMaxDevices - 1).address, address(kMaxDevices - 1));
}

TEST(LocalIP, ShowsOutsideIPv4AddressesFirstAndLoopbackOnlyAlone) {
    struct Case {
        const char* what;
        QList<QHostAddress> addresses;
        const char* text;
    };
    const QHostAddress lo(QStringLiteral("127.0.0.1")), eth(QStringLiteral("192.0.2.2")),
        wlan(QStringLiteral("10.0.0.5")), lo6(QStringLiteral("::1")), v6(QStringLiteral("fd00::2"));
    // Loopback is left out as soon as an outside IPv4 address exists, and IPv6 addresses are not
    // shown. With nothing to show the text is a single space, not an empty string.
    const std::vector<Case> cases = {
        {"two outside addresses in order", {lo, eth, lo6, v6, wlan}, "192.0.2.2, 10.0.0.5"},
        {"loopback alone", {lo, lo6}, "127.0.0.1"},
        {"IPv6 only", {lo6, v6}, " "},
        {"nothing", {}, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(localIPText(c.addresses), QString::fromLatin1(c.text));
    }
    // The addresses of the machine running the test are unknown, so this can check only that some
    // text comes back.
    EXPECT_FALSE(LocalIP().isEmpty());
}

// Random datagrams, many of them nearly valid, must never crash the decoder or the name reader,
// and whatever the decoder accepts must really be a frame of the datagram.
TEST(DecodeAnnouncement, SurvivesRandomDatagrams) {
    // The fixed seed makes repeated runs of one build draw the same datagrams, so a failure can be
    // reproduced.
    std::mt19937 rng(20240601);
    // The remainder is taken while the value is still unsigned, which keeps the result within 0 to
    // n - 1. n must be above zero.
    auto below = [&](int n) { return int(rng() % unsigned(n)); };
    const std::vector<QByteArray> pieces = {"{",     "}",       "\"name\"", ":", ",",
                                            "\"x\"", "null",    "1e999",    "[", "]",
                                            "true",  "\\u0000", "\"\xE9\"", "-0"};
    for (int i = 0; i < 5000; ++i) {
        QByteArray body;
        const int parts = below(8);
        for (int p = 0; p < parts; ++p) {
            if (below(4) == 0)
                body.append(char(below(256)));
            else
                body.append(pieces[below(int(pieces.size()))]);
        }
        // Starts from a correct frame, because purely random bytes would almost always fail at the
        // magic and leave the later checks untried.
        QByteArray datagram = announcement(body);
        switch (below(5)) {
            case 0:
                break;
            case 1:
                // The index is valid even for an empty body, since the header alone makes the
                // datagram non-empty.
                datagram[below(int(datagram.size()))] = char(below(256));
                break;
            case 2:
                // The extra one lets the cut fall at the full length too, which leaves the
                // datagram unchanged.
                datagram.truncate(below(int(datagram.size()) + 1));
                break;
            case 3:
                datagram.append(QByteArray(below(16), char(below(256))));
                break;
            case 4:
                datagram = QByteArray(below(40), '\0');
                for (char& b : datagram) b = char(below(256));
                break;
        }
        const std::optional<QByteArray> decoded = decodeAnnouncement(datagram);
        if (!decoded) continue;
        // Comes before the header is read again, as it also proves that the datagram is long
        // enough to hold one.
        ASSERT_GE(datagram.size(), kHeaderSize + decoded->size());
        const THead h = readHead(reinterpret_cast<const uint8_t*>(datagram.constData()));
        ASSERT_EQ(h.start, kAnnounceMagic);
        ASSERT_EQ(h.size, decoded->size());
        ASSERT_EQ(h.crc,
                  byteSum(reinterpret_cast<const uint8_t*>(decoded->constData()), decoded->size()));
        const std::optional<QString> name = announcementName(*decoded, CodePage());
        if (name) {
            // The body also holds the braces and the name key, so the text read from it should not
            // come out longer.
            ASSERT_LE(name->size(), decoded->size());
        }
    }
}

// The listener on a free port of this machine, with senders bound to loopback addresses.
class ListenerTest : public ::testing::Test {
protected:
    static constexpr int kWaitMs = 10000;

    void SetUp() override {
        // Port 0 lets the system choose a free port, so runs side by side do not collide. start
        // returns an error message, which is empty on success.
        ASSERT_TRUE(listener.start(0).isEmpty());
        ASSERT_TRUE(listener.isActive());
        port = listener.port();
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<QUdpSocket> sender(const QString& address) {
        auto s = std::make_unique<QUdpSocket>();
        EXPECT_TRUE(s->bind(QHostAddress(address), 0)) << s->errorString().toStdString();
        return s;
    }

    // A failed ASSERT leaves only this function, so the calling test goes on and then fails in its
    // waitFor.
    void send(QUdpSocket& from, const QByteArray& datagram,
              const QHostAddress& to = QHostAddress::LocalHost) {
        ASSERT_EQ(from.writeDatagram(datagram, to, port), datagram.size())
            << from.errorString().toStdString();
    }

    // Waits for the announcement of name (from address, if given); true once its signal came.
    bool waitFor(const QString& name, const QString& address = QString()) {
        // Searches all signals recorded so far, including those that came before the call. A name
        // already announced is therefore found at once unless the address tells the two apart.
        auto heard = [&] {
            for (const QList<QVariant>& args : spy)
                if (args.at(1).toString() == name &&
                    (address.isNull() || args.at(0).toString() == address))
                    return true;
            return false;
        };
        QDeadlineTimer deadline(kWaitMs);
        while (!heard()) {
            if (deadline.hasExpired()) return false;
            // wait returns at the next signal, whichever sender it is from, so the loop looks
            // again with the time that is left. The limit thus covers the whole search and does
            // not restart with each signal.
            spy.wait(int(deadline.remainingTime()));
        }
        return true;
    }

    // Every announcement in order of arrival, repeats and renames included.
    std::vector<std::pair<QString, QString>> announced() const {
        std::vector<std::pair<QString, QString>> out;
        for (const QList<QVariant>& args : spy)
            out.emplace_back(args.at(0).toString(), args.at(1).toString());
        return out;
    }

    // The state of the list now, with one pair for each address in the order they were first
    // heard.
    std::vector<std::pair<QString, QString>> listed() const {
        std::vector<std::pair<QString, QString>> out;
        for (const DeviceEntry& e : listener.devices().entries())
            out.emplace_back(e.address, e.name);
        return out;
    }

    using Pairs = std::vector<std::pair<QString, QString>>;

    // Has to be declared before spy, which connects to it while the fixture is being built.
    DiscoveryListener listener;
    QSignalSpy spy{&listener, &DiscoveryListener::deviceAnnounced};
    quint16 port = 0;
};

TEST_F(ListenerTest, ListsEachSenderOnceUnderItsLatestName) {
    auto a = sender("127.0.0.1");
    auto b = sender("127.0.0.2");

    send(*a, announcement(R"({"name":"lumo"})"));
    ASSERT_TRUE(waitFor("lumo"));
    send(*b, announcement(R"({"name":"lumo","id":"b"})"));  // same name, second server
    // The address is needed here: the first sender's "lumo" is already recorded and would end the
    // wait before the second datagram was read.
    ASSERT_TRUE(waitFor("lumo", "127.0.0.2"));
    send(*a, announcement(R"({"name":"lumo-renamed"})"));
    ASSERT_TRUE(waitFor("lumo-renamed"));

    EXPECT_EQ(announced(),
              (Pairs{{"127.0.0.1", "lumo"}, {"127.0.0.2", "lumo"}, {"127.0.0.1", "lumo-renamed"}}));
    EXPECT_EQ(listed(), (Pairs{{"127.0.0.1", "lumo-renamed"}, {"127.0.0.2", "lumo"}}));
}

TEST_F(ListenerTest, DecodesNamesWithTheSystemsCodePageOrTheOneItIsGiven) {
    auto a = sender("127.0.0.1");
    send(*a, announcement("{\"name\":\"Caf\xC3\xA9\"}"));
    ASSERT_TRUE(waitFor(QStringLiteral(u"Caf\u00E9")));
    // The bytes sent next are two characters in GBK but not valid UTF-8, so the expected name can
    // appear only if the new code page is in use. The entry already listed is then renamed.
    listener.setCodePage(CodePage(QStringLiteral("GBK")));
    send(*a, announcement("{\"name\":\"\xB4\xF2\xD3\xA1\"}"));
    ASSERT_TRUE(waitFor(QStringLiteral(u"\u6253\u5370")));
    EXPECT_EQ(listed(), (Pairs{{"127.0.0.1", QStringLiteral(u"\u6253\u5370")}}));
}

TEST_F(ListenerTest, DropsDamagedAnnouncementsAndKeepsListening) {
    const QByteArray renaming = announcement(R"({"name":"bad"})");
    struct Case {
        const char* what;
        QByteArray datagram;
    };
    // The first five fail the frame checks, and the next four are sound frames whose body yields
    // no name. Most carry the name "bad" and come from the address listed as "first", so accepting
    // one would show as a rename.
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"short", renaming.left(7)},
        {"command magic", encodeFrame(R"({"name":"bad"})", kCommandMagic)},
        {"length too large", renaming.left(renaming.size() - 1)},
        {"checksum off by one", withCrcOffBy(renaming, 1)},
        {"empty body", announcement("")},
        {"null name", announcement(R"({"name":null})")},
        {"no name", announcement(R"({"Name":"bad"})")},
        {"not JSON", announcement("name=bad")},
        // Cut to the receive buffer, the frame no longer fits its datagram.
        {"frame longer than the buffer", announcement(paddedBody("bad", kDatagramBufferSize + 1))},
    };
    auto a = sender("127.0.0.1");
    auto b = sender("127.0.0.2");
    send(*a, announcement(R"({"name":"first"})"));
    ASSERT_TRUE(waitFor("first"));

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString after = QStringLiteral("after-%1").arg(++n);
        send(*a, c.datagram);
        // A good announcement from the other sender serves as a marker. It is sent after the
        // damaged one to the same socket, so once it is heard the damaged one has been dealt with
        // and no fixed delay is needed.
        send(*b, announcement("{\"name\":\"" + after.toLatin1() + "\"}"));
        ASSERT_TRUE(waitFor(after));
        EXPECT_EQ(listed(), (Pairs{{"127.0.0.1", "first"}, {"127.0.0.2", after}}));
        // One signal for "first" and one for each marker so far: after the third case that makes
        // 4. A signal for a damaged datagram would raise the count.
        EXPECT_EQ(spy.size(), n + 1);
    }
}

TEST_F(ListenerTest, KeepsAFrameThatFillsTheBufferAndIgnoresTheRest) {
    auto a = sender("127.0.0.1");
    const QByteArray frame = announcement(paddedBody("full", kDatagramBufferSize));
    // Makes sure the frame sits exactly on the limit. One byte more is the case refused in the
    // test above.
    ASSERT_EQ(frame.size(), kDatagramBufferSize);
    // The 808 bytes behind the frame are lost when the datagram is cut to the buffer, and the
    // frame in front is still complete.
    send(*a, frame + QByteArray(808, '\xAA'));
    ASSERT_TRUE(waitFor("full"));
    EXPECT_EQ(listed(), (Pairs{{"127.0.0.1", "full"}}));
}

TEST_F(ListenerTest, LetsTheEventLoopTurnBetweenBatchesOfDatagrams) {
    // Queued before the loop runs, more datagrams than one turn reads: something posted at the
    // first announcement must run before the last one is read, or a flood holds the window.
    constexpr int kQueued = 4 * kDatagramsPerTurn;
    auto a = sender("127.0.0.1");
    // No event loop runs during these sends, so the datagrams pile up in the socket's receive
    // buffer. They must all fit there, because UDP drops the excess and the count below would then
    // fall short.
    for (int i = 0; i < kQueued; ++i)
        send(*a, announcement("{\"name\":\"n" + QByteArray::number(i) + "\"}"));
    // Stays at -1 if the posted call never runs, which the check for at least 1 then catches.
    qsizetype heardWhenPostedRan = -1;
    bool posted = false;
    QObject::connect(&listener, &DiscoveryListener::deviceAnnounced, &listener, [&] {
        // exchange hands back the old value, so only the first announcement posts a call.
        if (std::exchange(posted, true)) return;
        // The queued connection delays the call until control is back in the event loop; a direct
        // call would run within the signal and prove nothing.
        QMetaObject::invokeMethod(
            &listener, [&] { heardWhenPostedRan = spy.size(); }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(waitFor(QStringLiteral("n%1").arg(kQueued - 1)));
    EXPECT_EQ(spy.size(), kQueued);
    EXPECT_GE(heardWhenPostedRan, 1);
    // A listener that read the whole queue in one turn would let the posted call run only after
    // the last announcement, and the count would equal kQueued.
    EXPECT_LT(heardWhenPostedRan, kQueued);
}

TEST_F(ListenerTest, SecondListenerOnTheSamePortReportsTheTakenPort) {
    DiscoveryListener second;
    // The failure comes back as a message naming the port, where a successful start gives an empty
    // one.
    const QString error = second.start(port).english();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(QString::number(port))) << error.toStdString();
    EXPECT_FALSE(second.isActive());

    // The first listener still hears everything.
    auto a = sender("127.0.0.1");
    send(*a, announcement(R"({"name":"still-here"})"));
    ASSERT_TRUE(waitFor("still-here"));
}

TEST_F(ListenerTest, IPv6SenderKeepsItsTextForm) {
    if (!listener.listensOnIPv6()) GTEST_SKIP() << "this machine has no IPv6";
    auto s = sender("::1");
    send(*s, announcement(R"({"name":"six"})"), QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(waitFor("six"));
    EXPECT_EQ(listed(), (Pairs{{"::1", "six"}}));
}

}  // namespace
}  // namespace lumo
