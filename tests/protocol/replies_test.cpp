// The Home page's reader and the setting verdict: what they keep, where they stop, and that
// no reply bytes can break them.
#include "replies.h"

#include <gtest/gtest.h>

#include <random>

using namespace lumo;

namespace {
const QByteArray kFull =
    R"({"name":"PS","hardware":"H1","software":"S1","runtime":"1 day","eth0":{"ip":"192.168.1.20","mac":"00:11:22:33:44:55"},)"
    R"("wlan":{"ip":"0.0.0.0","mac":"m2"},"4g":{"ip":"10.0.0.1","mac":"m3"},)"
    R"("usb0":{"dev":"lp0","port":9100,"info":"Laser"},"usb1":{"dev":"d","port":"9101","info":"i"},)"
    R"("usb2":{"dev":"d","port":9102,"info":"i"},"usb3":{"dev":"d","port":9103,"info":true},)"
    R"("mqtt":{"dvsno":12345}})";
}

TEST(SystemInfoHome, ReadsEveryMemberAsText) {
    const SystemInfoHome info = readSystemInfoHome(kFull);
    EXPECT_TRUE(info.error.isEmpty()) << qPrintable(info.error.english());
    EXPECT_EQ(*info.eth0, QStringLiteral("192.168.1.20 | 00:11:22:33:44:55"));
    EXPECT_EQ(*info.usb[0], (QStringList{"lp0", "9100", "Laser"}));
    EXPECT_EQ(info.usb[1]->at(1), QStringLiteral("9101"));
    EXPECT_EQ(info.usb[3]->at(2), QStringLiteral("true"));
    EXPECT_EQ(*info.dvsno, QStringLiteral("12345"));
}

TEST(SystemInfoHome, StopsAtTheFirstMissingMemberKeepingWhatCameBefore) {
    QByteArray no4g = kFull;
    no4g.replace(R"("4g":{"ip":"10.0.0.1","mac":"m3"},)", "");
    const SystemInfoHome info = readSystemInfoHome(no4g);
    EXPECT_TRUE(info.wlan.has_value());
    EXPECT_FALSE(info.g4.has_value());
    EXPECT_FALSE(info.usb[0].has_value());
    EXPECT_FALSE(info.dvsno.has_value());
    EXPECT_TRUE(info.error.english().contains(QStringLiteral("4g")))
        << qPrintable(info.error.english());

    QByteArray nullName = kFull;
    nullName.replace(R"("name":"PS")", R"("name":null)");
    EXPECT_FALSE(readSystemInfoHome(nullName).name.has_value());
    EXPECT_FALSE(readSystemInfoHome(nullName).error.isEmpty());
}

TEST(SystemInfoHome, RawBytesStayOneCharacterEachAndEscapesAreDecoded) {
    const SystemInfoHome raw =
        readSystemInfoHome(QByteArray(kFull).replace("\"PS\"", "\"\xE4\xB8\xAD\""));
    EXPECT_EQ(raw.name->size(), 3);
    EXPECT_EQ(raw.name->at(0).unicode(), 0xE4);
    const SystemInfoHome escaped =
        readSystemInfoHome(QByteArray(kFull).replace("\"PS\"", R"("\u4e2d")"));
    EXPECT_EQ(*escaped.name, QString(QChar(0x4E2D)));
}

TEST(SystemInfoHome, GarbageAndCutRepliesGiveAnErrorNeverACrash) {
    for (qsizetype n = 0; n < kFull.size(); ++n) {
        QByteArray cut = kFull.left(n) + QByteArray(kFull.size() - n, '\0');  // a reply cut short
        EXPECT_FALSE(readSystemInfoHome(cut).error.isEmpty()) << n;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        QByteArray junk = kFull;
        for (int k = 0; k < 1 + int(rng() % 8); ++k) junk[rng() % junk.size()] = char(rng());
        (void)readSystemInfoHome(junk);
        (void)replyVerdict(junk);
    }
}

TEST(Verdict, OnlyAClearZeroRefusesAndNothingMeansNoReply) {
    struct Case {
        QByteArray reply;
        Verdict expected;
    };
    const Case cases[] = {
        {R"({"result":"1"})", Verdict::Accepted},
        {R"({"result":1})", Verdict::Accepted},
        {R"({"result":"0"})", Verdict::Refused},
        {R"({"result":0})", Verdict::Refused},
        {"", Verdict::NoReply},
        {R"({"other":0})", Verdict::Accepted},
        {"not json", Verdict::Accepted},
        {R"({"result":"00"})", Verdict::Accepted},
    };
    for (const Case& c : cases) EXPECT_EQ(replyVerdict(c.reply), c.expected) << c.reply.constData();
}
