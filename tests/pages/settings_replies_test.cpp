// The System and Network pages' readers: what each reads, where it stops, what stays optional.
#include "settings_replies.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

const CodePage kUtf8{QStringLiteral("UTF-8")};

const QByteArray kUsb =
    R"("usb0":{"port":9100},"usb1":{"port":"9101"},"usb2":{"port":9102},"usb3":{"port":9103})";

QByteArray system(const QByteArray& members) {
    return "{" + members + "," + kUsb + "}";
}

TEST(ReadSystemSettings, CompleteDocumentInOrder) {
    const auto s = readSystemSettings(
        system(R"("name":"lp-1","printmode":"1","reboot":"3","recvtimeout":30,"heartbeat":1,)"
               R"("mDNS":0,"eth0":{"ip":"10.0.0.2","mac":"00:11:22:33:44:55"})"),
        kUtf8);
    EXPECT_TRUE(s.error.isEmpty()) << s.error.english().toStdString();
    EXPECT_EQ(s.name, "lp-1");
    EXPECT_EQ(s.printmode, 1);
    EXPECT_EQ(s.reboot.value, 3);
    EXPECT_EQ(s.recvtimeout.value, "30");
    EXPECT_EQ(s.heartbeat.value, 1);
    EXPECT_EQ(s.mDNS.value, 0);
    EXPECT_EQ(s.eth0Mac, "00:11:22:33:44:55");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.usbPort[i], QString::number(9100 + i));
}

TEST(ReadSystemSettings, OptionalMembersAbsentOrUnusableSwitchOffWithoutError) {
    struct Case {
        const char* what;
        QByteArray optionals;
    };
    const Case cases[] = {
        {"absent", ""},
        {"not whole numbers or null",
         R"("reboot":"often","recvtimeout":null,"heartbeat":1.5,"mDNS":[1],)"},
        {"objects", R"("reboot":{},"recvtimeout":{},"heartbeat":{},"mDNS":{},)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = readSystemSettings(
            system(R"("name":"n","printmode":0,)" + c.optionals + R"("eth0":{"mac":"m"})"), kUtf8);
        EXPECT_TRUE(s.error.isEmpty()) << s.error.english().toStdString();
        EXPECT_TRUE(s.reboot.reached && s.recvtimeout.reached && s.heartbeat.reached &&
                    s.mDNS.reached);
        EXPECT_FALSE(s.reboot.value || s.recvtimeout.value || s.heartbeat.value || s.mDNS.value);
        EXPECT_EQ(s.eth0Mac, "m");
        EXPECT_EQ(s.usbPort[3], "9103");
    }
}

TEST(ReadSystemSettings, StopsAtFirstRequiredFailureKeepingWhatCameBefore) {
    // Each case names the last member read successfully.
    struct Case {
        QByteArray doc;
        bool name, printmode, optionalsReached, mac;
        int ports;
        const char* inError;
    };
    const Case cases[] = {
        {"not json", false, false, false, false, 0, "not valid JSON"},
        {"[1,2]", false, false, false, false, 0, "not a JSON object"},
        {R"({"printmode":0})", false, false, false, false, 0, "\"name\""},
        {R"({"name":null})", false, false, false, false, 0, "\"name\""},
        {R"({"name":"n","printmode":"x"})", true, false, false, false, 0, "\"printmode\""},
        {R"({"name":"n","printmode":0,"reboot":1})", true, true, true, false, 0, "\"eth0\""},
        {R"({"name":"n","printmode":0,"eth0":{"ip":"1"}})", true, true, true, false, 0, "\"mac\""},
        {R"({"name":"n","printmode":0,"eth0":{"mac":"m"},"usb0":{"port":1},"usb1":{}})", true, true,
         true, true, 1, "\"port\""},
        {R"({"name":"n","printmode":0,"eth0":{"mac":"m"},"usb0":{"port":1},"usb1":{"port":2},)"
         R"("usb2":{"port":3}})",
         true, true, true, true, 3, "\"usb3\""},
        // A reply cut short arrives padded with NUL characters and does not parse.
        {QByteArray(R"({"name":"n")") + QByteArray(6, '\0'), false, false, false, false, 0,
         "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.toStdString());
        const auto s = readSystemSettings(c.doc, kUtf8);
        EXPECT_TRUE(s.error.english().contains(QLatin1String(c.inError)))
            << s.error.english().toStdString();
        EXPECT_EQ(s.name.has_value(), c.name);
        EXPECT_EQ(s.printmode.has_value(), c.printmode);
        EXPECT_EQ(s.reboot.reached, c.optionalsReached);
        EXPECT_EQ(s.mDNS.reached, c.optionalsReached);
        EXPECT_EQ(s.eth0Mac.has_value(), c.mac);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.usbPort[i].has_value(), i < c.ports);
    }
}

TEST(ReadSystemSettings, TextsAreDecodedWithTheCodePage) {
    // GBK bytes of a name set from a Chinese system read back under each code page.
    const QByteArray reply =
        system("\"name\":\"\xB4\xF2\xD3\xA1\",\"printmode\":0,\"eth0\":{\"mac\":\"m\"}");
    EXPECT_EQ(readSystemSettings(reply, CodePage(QStringLiteral("GBK"))).name,
              QStringLiteral(u"\u6253\u5370"));
    const auto unreadable = readSystemSettings(reply, kUtf8);
    EXPECT_TRUE(unreadable.name->contains(QChar(0xFFFD))) << unreadable.name->toStdString();
    EXPECT_EQ(unreadable.eth0Mac, "m");
}

const QByteArray kEth0 =
    R"("eth0":{"dhcp":0,"ip":"10.0.0.2","mask":"255.0.0.0","gateway":"10.0.0.1","dns":"8.8.8.8"})";

TEST(ReadNetworkSettings, BothInterfacesAndEnable) {
    const auto s = readNetworkSettings(
        "{" + kEth0 +
            R"(,"wlan":{"dhcp":"1","ip":"","mask":"","gateway":"","dns":"","enable":true}})",
        kUtf8);
    EXPECT_TRUE(s.error.isEmpty()) << s.error.english().toStdString();
    EXPECT_EQ(s.eth0.dhcp, 0);
    EXPECT_EQ(s.eth0.ip, "10.0.0.2");
    EXPECT_EQ(s.eth0.mask, "255.0.0.0");
    EXPECT_EQ(s.eth0.gateway, "10.0.0.1");
    EXPECT_EQ(s.eth0.dns, "8.8.8.8");
    EXPECT_EQ(s.wlan.dhcp, 1);
    EXPECT_EQ(s.wlan.dns, "");
    EXPECT_TRUE(s.wlanEnable.reached);
    EXPECT_EQ(s.wlanEnable.value, true);
}

TEST(ReadNetworkSettings, EnableIsATruthValueOrNothing) {
    struct Case {
        const char* enable;  // the member and its value, or empty
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {R"(,"enable":false)", false},
        {R"(,"enable":1)", true},
        {R"(,"enable":0)", false},
        {R"(,"enable":"true")", true},
        {R"(,"enable":"0")", false},
        {R"(,"enable":"on")", std::nullopt},
        {R"(,"enable":null)", std::nullopt},
        {R"(,"enable":{})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enable);
        const auto s = readNetworkSettings(
            "{" + kEth0 + R"(,"wlan":{"dhcp":1,"ip":"","mask":"","gateway":"","dns":"")" +
                QByteArray(c.enable) + "}}",
            kUtf8);
        EXPECT_TRUE(s.error.isEmpty()) << s.error.english().toStdString();
        EXPECT_TRUE(s.wlanEnable.reached);
        EXPECT_EQ(s.wlanEnable.value, c.expected);
    }
}

TEST(ReadNetworkSettings, StopsAtFirstFailure) {
    struct Case {
        QByteArray doc;
        const char* inError;
        bool eth0Dns, wlanDhcp, wlanGateway;
    };
    const Case cases[] = {
        {"", "not valid JSON", false, false, false},
        {R"({"wlan":{}})", "\"eth0\"", false, false, false},
        {"{" + kEth0 + "}", "\"wlan\"", true, false, false},
        {"{" + kEth0 + R"(,"wlan":{"dhcp":"dhcp"}})", "\"dhcp\"", true, false, false},
        {"{" + kEth0 + R"(,"wlan":{"dhcp":1,"ip":"","mask":"","dns":""}})", "\"gateway\"", true,
         true, false},
        {"{" + kEth0 + R"(,"wlan":[]})", "not an object", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.toStdString());
        const auto s = readNetworkSettings(c.doc, kUtf8);
        EXPECT_TRUE(s.error.english().contains(QLatin1String(c.inError)))
            << s.error.english().toStdString();
        EXPECT_EQ(s.eth0.dns.has_value(), c.eth0Dns);
        EXPECT_EQ(s.wlan.dhcp.has_value(), c.wlanDhcp);
        EXPECT_EQ(s.wlan.gateway.has_value(), c.wlanGateway);
        EXPECT_FALSE(s.wlanEnable.reached);
    }
}

TEST(ReadAccessPoints, ListInReplyOrder) {
    const auto l = readAccessPoints(
        R"({"ap":[{"ssid":"home","mac":"aa:bb","signal":-40},{"ssid":"\u4e2d","mac":"cc","signal":"70%"}]})",
        kUtf8);
    EXPECT_TRUE(l.error.isEmpty());
    EXPECT_TRUE(l.listRead);
    ASSERT_EQ(l.points.size(), 2u);
    EXPECT_EQ(l.points[0].ssid, "home");
    EXPECT_EQ(l.points[0].signal, "-40");
    EXPECT_EQ(l.points[1].ssid, QString(QChar(0x4E2D)));
    EXPECT_EQ(l.points[1].mac, "cc");
    EXPECT_EQ(l.points[1].signal, "70%");
}

TEST(ReadAccessPoints, EmptyListIsReadWithoutError) {
    const auto l = readAccessPoints(R"({"ap":[]})", kUtf8);
    EXPECT_TRUE(l.listRead);
    EXPECT_TRUE(l.points.empty());
    EXPECT_TRUE(l.error.isEmpty());
}

TEST(ReadAccessPoints, FailuresKeepTheCompleteElementsBefore) {
    struct Case {
        QByteArray doc;
        bool listRead;
        size_t points;
    };
    const Case cases[] = {
        {"garbage", false, 0},
        {R"({"aps":[]})", false, 0},
        {R"({"ap":{"ssid":"x"}})", false, 0},
        {R"({"ap":[{"ssid":"a","mac":"m"}]})", true, 0},
        {R"({"ap":[{"ssid":"a","mac":"m","signal":1},{"ssid":null,"mac":"m","signal":1}]})", true,
         1},
        {R"({"ap":[{"ssid":"a","mac":"m","signal":1},"b"]})", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.toStdString());
        const auto l = readAccessPoints(c.doc, kUtf8);
        EXPECT_FALSE(l.error.isEmpty());
        EXPECT_EQ(l.listRead, c.listRead);
        EXPECT_EQ(l.points.size(), c.points);
    }
}

}  // namespace

namespace {

// Every prefix of a good document, and bytes of every value, must give an error, never a crash.
TEST(SettingsReaders, SurviveTruncatedAndArbitraryBytes) {
    const QByteArray docs[] = {
        system(R"("name":"n","printmode":0,"reboot":"3","eth0":{"mac":"m"})"),
        "{" + kEth0 + R"(,"wlan":{"dhcp":1,"ip":"","mask":"","gateway":"","dns":"","enable":1}})",
        R"({"ap":[{"ssid":"a","mac":"m","signal":1}]})",
    };
    for (const QByteArray& doc : docs) {
        for (qsizetype n = 0; n < doc.size(); ++n) {
            const QByteArray cut = doc.left(n);
            EXPECT_FALSE(readSystemSettings(cut, kUtf8).error.isEmpty());
            EXPECT_FALSE(readNetworkSettings(cut, kUtf8).error.isEmpty());
            EXPECT_FALSE(readAccessPoints(cut, kUtf8).error.isEmpty());
        }
    }
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    EXPECT_FALSE(readSystemSettings(bytes, kUtf8).error.isEmpty());
    EXPECT_FALSE(readNetworkSettings(bytes, kUtf8).error.isEmpty());
    EXPECT_FALSE(readAccessPoints(bytes, kUtf8).error.isEmpty());
}

}  // namespace
