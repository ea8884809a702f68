// The System and Network pages' readers: what each reads, where it stops, what stays optional.
#include "settings_replies.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

const CodePage kUtf8{QStringLiteral("UTF-8")};

// The members come without enclosing braces so that system() can splice them in. The port of usb1
// is a text and the others are numbers, so documents built with it cover both forms.
const QByteArray kUsb =
    R"("usb0":{"port":9100},"usb1":{"port":"9101"},"usb2":{"port":9102},"usb3":{"port":9103})";

// Puts a comma after the given members, so they must not be empty or end in a comma themselves.
QByteArray system(const QByteArray& members) {
    return "{" + members + "," + kUsb + "}";
}

// Numbers may arrive as numbers or as texts: printmode "1" is read as 1, while recvtimeout 30 is
// kept as the text "30".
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

// An optional member has two parts: "reached" says that the reader got as far as looking for it,
// "value" is filled only if something usable was there. A missing or unusable member therefore
// differs from one behind a failure that stopped the reader.
TEST(ReadSystemSettings, OptionalMembersAbsentOrUnusableSwitchOffWithoutError) {
    struct Case {
        const char* what;
        QByteArray optionals;
    };
    // Each non-empty text ends in a comma because "eth0" is appended directly after it.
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
        // Asks whether values are present, not whether they are nonzero: a heartbeat of 0 would be
        // a usable value and fail here.
        EXPECT_FALSE(s.reboot.value || s.recvtimeout.value || s.heartbeat.value || s.mDNS.value);
        // The MAC address and the last port come after the optional members, so finding them shows
        // that reading went on past the unusable ones.
        EXPECT_EQ(s.eth0Mac, "m");
        EXPECT_EQ(s.usbPort[3], "9103");
    }
}

TEST(ReadSystemSettings, StopsAtFirstRequiredFailureKeepingWhatCameBefore) {
    // Each case names the last member read successfully.
    struct Case {
        // The flags say which members must have been read, "ports" how many USB ports in a row
        // from usb0, and "inError" which words the English error must contain.
        QByteArray doc;
        bool name, printmode, optionalsReached, mac;
        int ports;
        const char* inError;
    };
    // The required order is name, printmode, eth0 with its mac, then usb0 to usb3, with the
    // optional members looked for before eth0. With "usb1":{} the port of usb0 is kept, so "ports"
    // is 1 and the error names "port"; with usb3 missing altogether, three ports stay and the
    // error names "usb3".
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
        // Holds even where the document has no optional members: once printmode is read they count
        // as reached, though eth0 then fails.
        EXPECT_EQ(s.reboot.reached, c.optionalsReached);
        EXPECT_EQ(s.mDNS.reached, c.optionalsReached);
        EXPECT_EQ(s.eth0Mac.has_value(), c.mac);
        // With "ports" at 1 only usbPort[0] may hold a value; the three after it must be empty,
        // not zero or an empty text.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.usbPort[i].has_value(), i < c.ports);
    }
}

TEST(ReadSystemSettings, TextsAreDecodedWithTheCodePage) {
    // GBK bytes of a name set from a Chinese system read back under each code page.
    const QByteArray reply =
        system("\"name\":\"\xB4\xF2\xD3\xA1\",\"printmode\":0,\"eth0\":{\"mac\":\"m\"}");
    EXPECT_EQ(readSystemSettings(reply, CodePage(QStringLiteral("GBK"))).name,
              QStringLiteral(u"\u6253\u5370"));
    // The byte B4 cannot begin a UTF-8 sequence, so the name comes back with replacement
    // characters. That is no reading failure: the reader still goes on to the MAC address.
    const auto unreadable = readSystemSettings(reply, kUtf8);
    EXPECT_TRUE(unreadable.name->contains(QChar(0xFFFD))) << unreadable.name->toStdString();
    EXPECT_EQ(unreadable.eth0Mac, "m");
}

// One complete interface without the document's braces, which each test adds along with its own
// "wlan" part.
const QByteArray kEth0 =
    R"("eth0":{"dhcp":0,"ip":"10.0.0.2","mask":"255.0.0.0","gateway":"10.0.0.1","dns":"8.8.8.8"})";

// An empty text is a value of its own: wlan may have "" for its addresses without an error,
// whereas a missing member stops the reader. The dhcp member is accepted as the number 0 and as
// the text "1".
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

// JSON booleans, 0 and 1, and texts such as "true" and "0" give a truth value. The text "on",
// null, an object or a missing member gives none, and none of these is an error.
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
    // The case text brings its own leading comma, as it is spliced in straight after the dns
    // member; the two braces that follow close "wlan" and the document.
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
    // Interfaces are read one after the other, so a fault in "wlan" leaves eth0 complete. In the
    // case without a gateway, dhcp is kept and the error names "gateway" even though the dns
    // member after it is present. A dhcp of "dhcp" is no number and leaves wlan without any dhcp
    // value.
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
        // These three values mark how far reading came: eth0 finished, wlan begun, wlan read up to
        // its gateway.
        EXPECT_EQ(s.eth0.dns.has_value(), c.eth0Dns);
        EXPECT_EQ(s.wlan.dhcp.has_value(), c.wlanDhcp);
        EXPECT_EQ(s.wlan.gateway.has_value(), c.wlanGateway);
        // The enable member is looked for only after both interfaces, so any failure in them
        // leaves it unreached.
        EXPECT_FALSE(s.wlanEnable.reached);
    }
}

TEST(ReadAccessPoints, ListInReplyOrder) {
    const auto l = readAccessPoints(
        R"({"ap":[{"ssid":"home","mac":"aa:bb","signal":-40},{"ssid":"\u4e2d","mac":"cc","signal":"70%"}]})",
        kUtf8);
    EXPECT_TRUE(l.error.isEmpty());
    EXPECT_TRUE(l.listRead);
    // Must stop the test on a wrong size, since the lines below index the first two elements.
    ASSERT_EQ(l.points.size(), 2u);
    EXPECT_EQ(l.points[0].ssid, "home");
    EXPECT_EQ(l.points[0].signal, "-40");
    EXPECT_EQ(l.points[1].ssid, QString(QChar(0x4E2D)));
    EXPECT_EQ(l.points[1].mac, "cc");
    EXPECT_EQ(l.points[1].signal, "70%");
}

// No networks found is a valid answer: listRead tells it from a reply that had no list.
TEST(ReadAccessPoints, EmptyListIsReadWithoutError) {
    const auto l = readAccessPoints(R"({"ap":[]})", kUtf8);
    EXPECT_TRUE(l.listRead);
    EXPECT_TRUE(l.points.empty());
    EXPECT_TRUE(l.error.isEmpty());
}

// listRead turns true once "ap" is found to be an array, even if an element then fails. An element
// counts only when ssid, mac and signal are all usable, so one without a signal adds no
// half-filled point.
TEST(ReadAccessPoints, FailuresKeepTheCompleteElementsBefore) {
    struct Case {
        QByteArray doc;
        bool listRead;
        size_t points;
    };
    // In the fifth case the first element is complete and the second has a null ssid: one point is
    // kept, and the error is still reported.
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
        // Runs from the empty text to one byte short of the whole. The whole document is left out
        // because its own reader accepts it; every cut goes to all three readers.
        for (qsizetype n = 0; n < doc.size(); ++n) {
            const QByteArray cut = doc.left(n);
            EXPECT_FALSE(readSystemSettings(cut, kUtf8).error.isEmpty());
            EXPECT_FALSE(readNetworkSettings(cut, kUtf8).error.isEmpty());
            EXPECT_FALSE(readAccessPoints(cut, kUtf8).error.isEmpty());
        }
    }
    // Holds each byte value once in ascending order, so it begins with a NUL, which cannot start a
    // JSON document.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    EXPECT_FALSE(readSystemSettings(bytes, kUtf8).error.isEmpty());
    EXPECT_FALSE(readNetworkSettings(bytes, kUtf8).error.isEmpty());
    EXPECT_FALSE(readAccessPoints(bytes, kUtf8).error.isEmpty());
}

}  // namespace

// The remote printing parameters dialog: its eight values, the MAC address it derives and the
// verdict that brings up its message.
namespace {

// Fixes the order the expected lists rely on: appid, appkey, dvsno and url of the sys group,
// filled from "mqtt", then the same four of the yb group, filled from "yinbao".
QStringList eight(const RemoteParams& p) {
    return {p.sys_appid, p.sys_appkey, p.sys_dvsno, p.sys_url,
            p.yb_appid,  p.yb_appkey,  p.yb_dvsno,  p.yb_url};
}

// Texts keep their blanks, as in " k 2 ", and a numeric dvsno is written out as plain digits:
// 1234567 becomes "1234567". Members the dialog does not need, such as "name", are passed over.
TEST(ReadRemoteParams, EightValuesTextsAsTheyAreNumbersInDecimal) {
    const auto r = readRemoteParams(
        R"({"name":"n","mqtt":{"appid":"a1","appkey":"k1","dvsno":1234567,)"
        R"("server_url":"tcp://h:1883/x?y=1"},"yinbao":{"appid":7,"appkey":" k 2 ",)"
        R"("dvsno":"YB-9","server_url":"ssl://yb"}})",
        kUtf8);
    EXPECT_TRUE(r.mqtt);
    EXPECT_TRUE(r.yinbao);
    EXPECT_EQ(eight(r.values), (QStringList{"a1", "k1", "1234567", "tcp://h:1883/x?y=1", "7",
                                            " k 2 ", "YB-9", "ssl://yb"}));
}

// Unlike the System and Network readers, this one does not stop at the first failure: a bad value
// stays empty and the ones after it are still read. The two flags say whether "mqtt" and "yinbao"
// are objects at all.
TEST(ReadRemoteParams, EachMissingOrUnusableValueStaysEmptyOnItsOwn) {
    struct Case {
        const char* what;
        QByteArray reply;
        bool mqtt, yinbao;
        QStringList values;
    };
    const QByteArray full = R"({"appid":"i","appkey":"k","dvsno":"d","server_url":"u"})";
    // In the last case the appid is null, the appkey missing and the server_url an object, so of
    // the mqtt values only "d" remains. Null and empty strings compare equal in Qt, so the lists
    // do not tell one from the other.
    const Case cases[] = {
        {"no reply", "", false, false, QStringList(8, QString())},
        {"no JSON object", "[1,2]", false, false, QStringList(8, QString())},
        {"not JSON", "mqtt", false, false, QStringList(8, QString())},
        {"without yinbao",
         R"({"mqtt":)" + full + "}",
         true,
         false,
         {"i", "k", "d", "u", "", "", "", ""}},
        {"without mqtt",
         R"({"yinbao":)" + full + "}",
         false,
         true,
         {"", "", "", "", "i", "k", "d", "u"}},
        {"mqtt null, yinbao a text", R"({"mqtt":null,"yinbao":"x"})", false, false,
         QStringList(8, QString())},
        {"members null, missing or objects",
         R"({"mqtt":{"appid":null,"dvsno":"d","server_url":{}},)"
         R"("yinbao":{"appid":"i","appkey":[1],"server_url":"u"}})",
         true,
         true,
         {"", "", "d", "", "i", "", "", "u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = readRemoteParams(c.reply, kUtf8);
        EXPECT_EQ(r.mqtt, c.mqtt);
        EXPECT_EQ(r.yinbao, c.yinbao);
        EXPECT_EQ(eight(r.values), c.values);
    }
}

// One member is enough for the mqtt flag to be true; the rest of the object may be missing.
TEST(ReadRemoteParams, TextsAreDecodedWithTheCodePage) {
    const auto r =
        readRemoteParams("{\"mqtt\":{\"appid\":\"\xC4\xE3\"}}", CodePage(QStringLiteral("GBK")));
    EXPECT_TRUE(r.mqtt);
    EXPECT_EQ(r.values.sys_appid, QString::fromUtf8("\xE4\xBD\xA0"));  // 你
}

// The last seven characters are taken as a decimal number and fill the lower three bytes: 1234567
// is hexadecimal 12D687, hence 12:D6:87. The largest, 9999999, is 98967F, so seven digits always
// fit. A shorter number is used whole and padded with zeros.
TEST(Eth0MacFromDeviceNumber, LastSevenCharactersInUpperCaseHex) {
    const struct {
        const char* dvsno;
        const char* mac;
    } cases[] = {
        {"1", "08:00:27:00:00:01"},
        {"255", "08:00:27:00:00:FF"},
        {"9999999", "08:00:27:98:96:7F"},
        {"0000000", "08:00:27:00:00:00"},
        {"A1234567", "08:00:27:12:D6:87"},  // a leading letter before seven digits is ignored
        {"LUMO-20240000001", "08:00:27:00:00:01"},
        {"12345678", "08:00:27:23:CA:CE"},  // 2345678
    };
    for (const auto& c : cases)
        EXPECT_EQ(eth0MacFromDeviceNumber(QString::fromLatin1(c.dvsno)), c.mac) << c.dvsno;
}

// The check covers only the characters that are used. "SN-123456" fails because its last seven
// include the minus sign, and "12A4567" because the letter is among them, while the same letter in
// front of seven digits does no harm.
TEST(Eth0MacFromDeviceNumber, NoAddressUnlessTheLastSevenAreDigits) {
    // A minus sign would turn into the two's complement of a negative number; a blank, a plus
    // sign, a letter and digits of other scripts are no decimal digits either.
    for (const char* dvsno : {"", "-123456", "SN-123456", "12345-6", " 123", "123 ", "+12",
                              "12A4567", "0x1F", "\xEF\xBC\x91\xEF\xBC\x92"})  // fullwidth 1 and 2
        EXPECT_EQ(eth0MacFromDeviceNumber(QString::fromUtf8(dvsno)), QString()) << dvsno;
}

// A number is compared by value, so 1.0 counts, but a text must be exactly "1": "01" and " 1" do
// not. The boolean true does not count either, and a reply that is empty or no object gives false.
TEST(ResultIsOne, TheTextOneOrTheNumberOne) {
    EXPECT_TRUE(resultIsOne(R"({"result":"1"})"));
    EXPECT_TRUE(resultIsOne(R"({"result":1})"));
    EXPECT_TRUE(resultIsOne(R"({"result":1.0,"x":2})"));
    for (const char* reply : {"", R"({"result":"0"})", R"({"result":0})", R"({"result":"01"})",
                              R"({"result":" 1"})", R"({"result":true})", R"({"result":2})",
                              R"({"ok":1})", "1", R"(["result",1])", "not json"})
        EXPECT_FALSE(resultIsOne(reply)) << reply;
}

}  // namespace
