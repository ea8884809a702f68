// The Home page's reader and the setting verdict: what they keep, where they stop, and that
// no reply bytes can break them.
#include "replies.h"

#include <gtest/gtest.h>

#include <random>

using namespace lumo;

namespace {
const CodePage kUtf8{QStringLiteral("UTF-8")};
// A complete reply that mixes value types on purpose for the tests: usb1 has its port as text,
// usb3 a boolean info, and dvsno is a number. Other tests cut or swap pieces of it by exact
// substring, so a change of spelling or spacing here can turn their edits into no-ops.
const QByteArray kFull =
    R"({"name":"PS","hardware":"H1","software":"S1","runtime":"1 day","eth0":{"ip":"192.168.1.20","mac":"00:11:22:33:44:55"},)"
    R"("wlan":{"ip":"0.0.0.0","mac":"m2"},"4g":{"ip":"10.0.0.1","mac":"m3"},)"
    R"("usb0":{"dev":"lp0","port":9100,"info":"Laser"},"usb1":{"dev":"d","port":"9101","info":"i"},)"
    R"("usb2":{"dev":"d","port":9102,"info":"i"},"usb3":{"dev":"d","port":9103,"info":true},)"
    R"("mqtt":{"dvsno":12345}})";
}  // namespace

TEST(SystemInfoHome, ReadsEveryMemberAsText) {
    const SystemInfoHome info = readSystemInfoHome(kFull, kUtf8);
    EXPECT_TRUE(info.error.isEmpty()) << qPrintable(info.error.english());
    // The address and the MAC are joined into one text with a bar between them.
    EXPECT_EQ(*info.eth0, QStringLiteral("192.168.1.20 | 00:11:22:33:44:55"));
    // Each USB entry lists dev, port and info in that order; a number or boolean becomes its text.
    EXPECT_EQ(*info.usb[0], (QStringList{"lp0", "9100", "Laser"}));
    EXPECT_EQ(info.usb[1]->at(1), QStringLiteral("9101"));
    EXPECT_EQ(info.usb[3]->at(2), QStringLiteral("true"));
    EXPECT_EQ(*info.dvsno, QStringLiteral("12345"));
}

// Members are read in a fixed order, so one gap hides what follows it: without 4g, the usb members
// and dvsno stay unset although the reply still holds them. The error names the missing member.
TEST(SystemInfoHome, StopsAtTheFirstMissingMemberKeepingWhatCameBefore) {
    QByteArray no4g = kFull;
    no4g.replace(R"("4g":{"ip":"10.0.0.1","mac":"m3"},)", "");
    const SystemInfoHome info = readSystemInfoHome(no4g, kUtf8);
    EXPECT_TRUE(info.wlan.has_value());
    EXPECT_FALSE(info.g4.has_value());
    EXPECT_FALSE(info.usb[0].has_value());
    EXPECT_FALSE(info.dvsno.has_value());
    EXPECT_TRUE(info.error.english().contains(QStringLiteral("4g")))
        << qPrintable(info.error.english());

    // A null member counts as missing, not as an empty text.
    QByteArray nullName = kFull;
    nullName.replace(R"("name":"PS")", R"("name":null)");
    EXPECT_FALSE(readSystemInfoHome(nullName, kUtf8).name.has_value());
    EXPECT_FALSE(readSystemInfoHome(nullName, kUtf8).error.isEmpty());
}

TEST(SystemInfoHome, TextsAreDecodedWithTheCodePage) {
    struct Case {
        const char* what;
        const char* codepage;
        QByteArray name;  // as the reply carries it, quotes included
        QString shown;
    };
    // The bytes D6 D0 are one character in GBK, but in UTF-8 neither can be read and each becomes
    // U+FFFD, while the x after them survives. An escape above U+00FF is already a character and
    // must not go through the code page, even when raw bytes follow it in the same string.
    const Case cases[] = {
        {"UTF-8 bytes", "UTF-8", "\"\xE4\xB8\xAD\xC3\xA9\"", QStringLiteral(u"\u4E2D\u00E9")},
        {"GBK bytes", "GBK", "\"\xD6\xD0\"", QStringLiteral(u"\u4E2D")},
        {"bytes UTF-8 cannot read", "UTF-8", "\"\xD6\xD0x\"", QStringLiteral(u"\uFFFD\uFFFDx")},
        {"escape above U+00FF kept", "UTF-8", R"("\u4e2d")", QStringLiteral(u"\u4E2D")},
        {"escape and bytes mixed", "UTF-8", "\"\\u4e2d\xC3\xA9\"", QStringLiteral(u"\u4E2D\u00E9")},
    };
    for (const Case& c : cases) {
        // The edit works on a copy, because replace changes the array in place.
        const SystemInfoHome info = readSystemInfoHome(QByteArray(kFull).replace("\"PS\"", c.name),
                                                       CodePage(QString::fromLatin1(c.codepage)));
        EXPECT_EQ(info.name, c.shown) << c.what;
        // A name that cannot be decoded must not stop the members after it from being read.
        EXPECT_EQ(info.hardware, "H1") << c.what;
    }
}

TEST(SystemInfoHome, GarbageAndCutRepliesGiveAnErrorNeverACrash) {
    // The longest cut loses only the closing brace, and even that must be reported. Zero bytes
    // fill the rest, so the length stays that of the full reply.
    for (qsizetype n = 0; n < kFull.size(); ++n) {
        QByteArray cut = kFull.left(n) + QByteArray(kFull.size() - n, '\0');  // a reply cut short
        EXPECT_FALSE(readSystemInfoHome(cut, kUtf8).error.isEmpty()) << n;
    }
    // The fixed seed repeats the same junk on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        QByteArray junk = kFull;
        // The bound is drawn again on every pass, which gives one to eight writes, some perhaps to
        // the same position. The results are dropped because a changed byte may well leave a valid
        // reply.
        for (int k = 0; k < 1 + int(rng() % 8); ++k) junk[rng() % junk.size()] = char(rng());
        (void)readSystemInfoHome(junk, kUtf8);
        (void)replyVerdict(junk);
    }
}

// A present "result" decides as ever (only a clear 0 refuses); a reply without one decides
// nothing, whatever else it holds.
TEST(Verdict, OnlyAResultDecidesAndOnlyAClearZeroRefuses) {
    struct Case {
        QByteArray reply;
        Verdict expected;
    };
    // The text "00" is accepted although its value is zero, so a text is not judged as a number.
    // An empty reply is told apart from one that came but holds no usable result. The last entry
    // gives its length, 23, because the zero byte inside would otherwise end the array early.
    const Case cases[] = {
        {R"({"result":"1"})", Verdict::Accepted},
        {R"({"result":1})", Verdict::Accepted},
        {R"({"result":"0"})", Verdict::Refused},
        {R"({"result":0})", Verdict::Refused},
        {R"({"result":"00"})", Verdict::Accepted},
        {R"({"result":null})", Verdict::Accepted},
        {"", Verdict::NoReply},
        {R"({"other":0})", Verdict::NoVerdict},
        {R"({})", Verdict::NoVerdict},
        {R"({"cmd":"set_mdns","mdns":"1"})", Verdict::NoVerdict},  // the request echoed
        {R"({"result":"1")", Verdict::NoVerdict},                  // cut short
        {R"([{"result":"1"}])", Verdict::NoVerdict},
        {R"("result")", Verdict::NoVerdict},
        {"not json", Verdict::NoVerdict},
        {QByteArray("\x01\xfe<garbage>\x00\x7f{\"result\":", 23), Verdict::NoVerdict},
    };
    for (const Case& c : cases) EXPECT_EQ(replyVerdict(c.reply), c.expected) << c.reply.constData();
}
