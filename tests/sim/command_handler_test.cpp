// The command interpreter on its own: requests in, replies and state changes out.
#include "command_handler.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "device_json.h"
#include "json_print.h"

using namespace lumo::sim;

namespace {

// Compared as whole bodies, so an extra member or a space in the answer would fail the tests.
const QByteArray kAccepted = R"({"result":"1"})";
const QByteArray kRefused = R"({"result":"0"})";

// Reply bytes stand for the characters U+0000 to U+00FF, while Qt's JSON reader expects UTF-8, so
// each byte is widened first: 0xE9 is read as U+00E9. A reply that is not a JSON object gives an
// empty object, and lookups in it then find nothing.
QJsonObject parse(const QByteArray& reply) {
    return QJsonDocument::fromJson(QString::fromLatin1(reply).toUtf8()).object();
}

// Follows a dotted path such as eth0.ip one object at a time. A missing step, or one that is not
// an object, acts as an empty object, so the end result is Undefined and no step needs its own
// check.
QJsonValue valueAt(const QJsonObject& doc, const QString& path) {
    QJsonValue v = doc;
    for (const QString& part : path.split(u'.')) v = v.toObject().value(part);
    return v;
}

// The command is inserted without escaping, so it must be plain text.
QByteArray query(const char* cmd) {
    return QByteArray(R"({"cmd":")") + cmd + R"("})";
}

// Gives each test its own device state, receiver and handler. The handler works on this very state
// object, so tests can look at the state after a request or reset it in between.
class HandlerTest : public testing::Test {
protected:
    // The order of these members matters: the handler is built from the state, the receiver and
    // the save counter, so they must be declared before it and are destroyed after it.
    DeviceState state;
    // Counts the calls of the save callback, which is how a test tells an accepted setting from
    // one that was refused.
    int saves = 0;
    FirmwareReceiver firmware{[](const UpdateRecord&) {}};
    CommandHandler handler{state, firmware, {}, [this] { ++saves; }};

    QJsonObject ask(const char* cmd) { return parse(handler.handle(query(cmd)).body); }
};

TEST_F(HandlerTest, QueriesAnswerTheirDocuments) {
    const QJsonObject sys = ask("get_system_info");
    EXPECT_EQ(sys["name"], QStringLiteral("Print Server"));
    // The running time is a day count, the word day and two digits each for hours, minutes and
    // seconds, as in "0 day 00:00:05". Only the form can be checked, since the value moves on with
    // the clock.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ day \\d\\d:\\d\\d:\\d\\d$"))
                    .match(sys["runtime"].toString())
                    .hasMatch());
    for (const char* member : {"hardware", "software", "eth0", "wlan", "4g", "printmode", "reboot",
                               "recvtimeout", "heartbeat", "mDNS", "mqtt", "yinbao"})
        EXPECT_TRUE(sys.contains(QLatin1String(member))) << member;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject usb = sys[QStringLiteral("usb%1").arg(i)].toObject();
        // The comparison respects the JSON type: the text "9100" would not equal the number 9100.
        EXPECT_EQ(usb["port"], 9100 + i);  // a number, as the device sends it
        EXPECT_TRUE(usb["dev"].isString() && usb["info"].isString());
    }
    EXPECT_TRUE(sys["reboot"].isString());  // and some whole numbers as strings
    EXPECT_TRUE(valueAt(sys, "mqtt.dvsno").isString());

    const QJsonObject net = ask("get_network_info");
    // Undefined means that the member is absent, so an empty address still passes here.
    for (const char* member : {"dhcp", "ip", "mask", "gateway", "dns"}) {
        EXPECT_FALSE(valueAt(net, QStringLiteral("eth0.") + member).isUndefined()) << member;
        EXPECT_FALSE(valueAt(net, QStringLiteral("wlan.") + member).isUndefined()) << member;
    }
    EXPECT_EQ(valueAt(net, "wlan.enable"), true);

    const QJsonArray ap = ask("get_wlan_ap")["ap"].toArray();
    // An assertion, because the loop below would pass without checking anything on an empty list.
    ASSERT_GE(ap.size(), 2);
    for (const QJsonValue& a : ap)
        EXPECT_TRUE(a["ssid"].isString() && a["mac"].isString() && !a["signal"].isUndefined());
}

// One fact to look up after a setting: the query to send, the path in its reply and the value
// there. The type is part of the value, so 1 and "1" are different expectations.
struct Expect {
    const char* query;
    const char* path;
    QJsonValue value;
};
struct SettingCase {
    QByteArray request;
    std::vector<Expect> expects;
};

// Each accepted setting is read back through a query, so the test covers the way in and the way
// out. Accepted input need not come back as it was sent: a MAC with dashes and small letters
// returns with colons and capitals.
TEST_F(HandlerTest, AcceptedSettingsShowInTheNextQueryAndAreSaved) {
    // Types differ between members and must stay so: printmode returns as the number 1 but reboot
    // as the text "7", and dhcp is a number under eth0 but a text under wlan. The octet 0x0A is
    // read as hex, giving 10.0.0.5. The hex SSID E4B8AD41 becomes four bytes, each held as one
    // character; its literal is split in two so that the A is not taken as part of the escape
    // before it. Switching the wireless network off also empties the access point list and sets
    // its address to 0.0.0.0.
    const std::vector<SettingCase> cases = {
        {R"({"cmd":"set_system_name","name":"Lab printer"})",
         {{"get_system_info", "name", QStringLiteral("Lab printer")}}},
        {R"({"cmd":"set_printmode","printmode":"1"})", {{"get_system_info", "printmode", 1}}},
        {R"({"cmd":"set_reboot","reboot":"7"})", {{"get_system_info", "reboot", "7"}}},
        {R"({"cmd":"set_recvtimeout","recvtimeout":"120"})",
         {{"get_system_info", "recvtimeout", 120}}},
        {R"({"cmd":"set_heartbeat","heartbeat":"0"})", {{"get_system_info", "heartbeat", "0"}}},
        {R"({"cmd":"set_mDNS_enable","mDNS":"0"})", {{"get_system_info", "mDNS", 0}}},
        {R"({"cmd":"set_eth0_mac","mac":"0a-1b-2c-3d-4e-5f"})",
         {{"get_system_info", "eth0.mac", "0A:1B:2C:3D:4E:5F"}}},
        {R"({"cmd":"set_usb_port","port0":"9200","port1":"9201","port2":"9202","port3":"9203"})",
         {{"get_system_info", "usb0.port", 9200}, {"get_system_info", "usb3.port", 9203}}},
        {R"({"cmd":"set_eth0_config","dhcp":"0","ip":"0x0A.0.0.5","mask":"255.255.0.0",)"
         R"("gateway":"10.0.0.1","dns":"8.8.8.8"})",
         {{"get_network_info", "eth0.ip", "10.0.0.5"},
          {"get_network_info", "eth0.mask", "255.255.0.0"},
          {"get_network_info", "eth0.dhcp", 0},
          {"get_system_info", "eth0.ip", "10.0.0.5"}}},
        {R"({"cmd":"set_eth0_config","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})",
         {{"get_network_info", "eth0.dhcp", 1}, {"get_network_info", "eth0.ip", "192.168.1.100"}}},
        {R"({"cmd":"set_wlan_config","utf8":"1","ssid":"E4B8AD41","password":"pw",)"
         R"("dhcp":"0","ip":"172.16.0.9","mask":"255.255.255.0","gateway":"172.16.0.1",)"
         R"("dns":"172.16.0.1"})",
         {{"get_network_info", "wlan.ssid",
           QString::fromLatin1("\xE4\xB8\xAD"
                               "A")},
          {"get_network_info", "wlan.ip", "172.16.0.9"},
          {"get_network_info", "wlan.dhcp", "0"}}},
        {R"({"cmd":"set_wlan_config","utf8":"0","ssid":"Plain","password":"","dhcp":"1",)"
         R"("ip":"","mask":"","gateway":"","dns":""})",
         {{"get_network_info", "wlan.ssid", "Plain"}, {"get_network_info", "wlan.dhcp", "1"}}},
        {R"({"cmd":"set_wlan_enable","wlan":"0"})",
         {{"get_network_info", "wlan.enable", false},
          {"get_wlan_ap", "ap", QJsonArray()},
          {"get_system_info", "wlan.ip", "0.0.0.0"}}},
        {R"({"cmd":"set_remote","mqtt":{"appid":"a1","appkey":"k1","dvsno":"D1",)"
         R"("server_url":"u1"},"yinbao":{"appid":"a2","appkey":"k2","dvsno":"D2",)"
         R"("server_url":"u2"}})",
         {{"get_system_info", "mqtt.appkey", "k1"},
          {"get_system_info", "mqtt.dvsno", "D1"},
          {"get_system_info", "yinbao.server_url", "u2"}}},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        // Assigning into the same object resets what the handler works on; the cases therefore do
        // not depend on their order.
        state = DeviceState{};
        saves = 0;
        EXPECT_EQ(handler.handle(c.request).body, kAccepted);
        // Exactly one save for each setting, even when it changes several members such as four
        // ports.
        EXPECT_EQ(saves, 1);
        for (const Expect& e : c.expects)
            EXPECT_EQ(valueAt(ask(e.query), QLatin1String(e.path)), e.value) << e.path;
    }
}

// A request must be checked as a whole before its first member is applied. Otherwise a bad last
// member would leave the earlier ones changed behind a refusal.
TEST_F(HandlerTest, RefusedRequestsChangeNothing) {
    const QByteArray refused[] = {
        // not a command
        "",
        "{",
        "[1]",
        "null",
        "\xff\xfe",
        R"({"cmd":5})",
        R"({"name":"x"})",
        R"({"cmd":"format_disk"})",
        R"({"cmd":"get_system_info")",
        // whole numbers out of range or not whole
        R"({"cmd":"set_printmode","printmode":"2"})",
        R"({"cmd":"set_printmode","printmode":"1.5"})",
        R"({"cmd":"set_printmode","printmode":" 1"})",
        R"({"cmd":"set_printmode","printmode":"x"})",
        R"({"cmd":"set_printmode"})",
        R"({"cmd":"set_reboot","reboot":"8"})",
        R"({"cmd":"set_reboot","reboot":"-1"})",
        // numbers far beyond any whole type: refused, never converted
        R"({"cmd":"set_reboot","reboot":1e300})",
        R"({"cmd":"set_recvtimeout","recvtimeout":-1e19})",
        R"({"cmd":"set_heartbeat","heartbeat":"2"})",
        R"({"cmd":"set_mDNS_enable","mDNS":""})",
        R"({"cmd":"set_wlan_enable","wlan":"3"})",
        R"({"cmd":"set_recvtimeout","recvtimeout":"-5"})",
        R"({"cmd":"set_usb_port","port0":"0","port1":"9101","port2":"9102","port3":"9103"})",
        R"({"cmd":"set_usb_port","port0":"9100","port1":"65536","port2":"9102","port3":"9103"})",
        R"({"cmd":"set_usb_port","port0":"9100","port1":"9101","port2":"9102"})",
        R"({"cmd":"set_usb_port","port0":"9100","port1":"9100","port2":"9102","port3":"9103"})",
        // texts the device cannot take
        R"({"cmd":"set_system_name","name":""})",
        R"({"cmd":"set_system_name","name":7})",
        "{\"cmd\":\"set_system_name\",\"name\":\"" + QByteArray(65, 'n') + "\"}",
        R"({"cmd":"set_eth0_mac","mac":"12:34"})",
        R"({"cmd":"set_eth0_mac","mac":"0a:1b-2c:3d:4e:5f"})",
        R"({"cmd":"set_eth0_config","dhcp":"2","ip":"1.2.3.4","mask":"255.0.0.0","gateway":"1.0.0.1","dns":"1.0.0.1"})",
        R"({"cmd":"set_eth0_config","dhcp":"0","ip":"1.2.3","mask":"255.0.0.0","gateway":"1.0.0.1","dns":"1.0.0.1"})",
        R"({"cmd":"set_eth0_config","dhcp":"0","ip":"1.2.3.4","mask":"255.0.255.0","gateway":"1.0.0.1","dns":"1.0.0.1"})",
        R"({"cmd":"set_eth0_config","dhcp":"0","ip":"1.2.3.4","mask":"255.0.0.0","gateway":"","dns":"1.0.0.1"})",
        R"({"cmd":"set_wlan_config","utf8":"1","ssid":"4G","password":"p","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})",
        R"({"cmd":"set_wlan_config","utf8":"1","ssid":"414","password":"p","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})",
        R"({"cmd":"set_wlan_config","utf8":"0","ssid":"","password":"p","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})",
        // a valid network name with a bad address must not leave the name applied
        R"({"cmd":"set_wlan_config","utf8":"0","ssid":"New","password":"p","dhcp":"0","ip":"1.2.3.400","mask":"255.0.0.0","gateway":"1.0.0.1","dns":"1.0.0.1"})",
        R"({"cmd":"set_remote","mqtt":{"appid":"a","appkey":"k","dvsno":"d","server_url":"u"}})",
        R"({"cmd":"set_remote","mqtt":{"appid":"a","appkey":"k","dvsno":"d"},"yinbao":{"appid":"a","appkey":"k","dvsno":"d","server_url":"u"}})",
    };
    // One copy serves the whole list: nothing is reset between requests, so a change made by one
    // of them shows at once.
    const DeviceState before = state;
    for (const QByteArray& request : refused) {
        SCOPED_TRACE(request.toStdString());
        EXPECT_EQ(handler.handle(request).body, kRefused);
        EXPECT_EQ(state, before);
        // A refusal must not trigger a save either, even though the state would be the same.
        EXPECT_EQ(saves, 0);
    }
}

// The byte 0xE9 alone is not valid UTF-8, yet the name must survive: the interpreter takes each
// byte as one character and writes it back as the same byte, without knowing the client's code
// page.
TEST_F(HandlerTest, TextsComeBackAsTheBytesTheyCameIn) {
    ASSERT_EQ(handler.handle("{\"cmd\":\"set_system_name\",\"name\":\"Caf\xE9\"}").body, kAccepted);
    EXPECT_EQ(state.name, QString::fromLatin1("Caf\xE9"));
    EXPECT_TRUE(handler.handle(query("get_system_info")).body.contains("\"name\":\"Caf\xE9\""));

    // Escaped characters: those above 0xFF stay escaped, quotes and controls are escaped again.
    ASSERT_EQ(handler.handle(R"({"cmd":"set_system_name","name":"\u4e2d\"\n\u00e9"})").body,
              kAccepted);
    EXPECT_TRUE(
        handler.handle(query("get_system_info")).body.contains("\"name\":\"\\u4e2d\\\"\\n\xE9\""));
}

// The setting must be accepted first, or the search in the replies would succeed only because
// there was no password to find.
TEST_F(HandlerTest, TheWifiPasswordIsKeptButNeverSent) {
    ASSERT_EQ(handler
                  .handle(R"({"cmd":"set_wlan_config","utf8":"0","ssid":"Lab","password":)"
                          R"("s3cret-pass","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})")
                  .body,
              kAccepted);
    EXPECT_EQ(state.wlanPassword, QStringLiteral("s3cret-pass"));
    // Searches the raw bytes for a part of the password, so a leak under any member name is found,
    // not just under one called password.
    for (const char* q : {"get_system_info", "get_network_info", "get_wlan_ap"})
        EXPECT_FALSE(handler.handle(query(q)).body.contains("s3cret")) << q;
}

TEST_F(HandlerTest, RebootRestartsTheRunningTime) {
    EXPECT_EQ(handler.handle(query("reboot")).body, kAccepted);
    // The last digit of the seconds is left open, so the test still passes when up to nine seconds
    // go by between the two requests.
    EXPECT_TRUE(ask("get_system_info")["runtime"].toString().startsWith(u"0 day 00:00:0"));
}

// The first flag refuses settings, and a reboot counts as one. No save callback is passed, so the
// handler has to work without it.
TEST(HandlerOptionsTest, RefuseSettingsRefusesEverySettingButStillAnswersQueries) {
    DeviceState state;
    FirmwareReceiver firmware{{}};
    CommandHandler handler(state, firmware, HandlerOptions{true, false, {}});
    const DeviceState before = state;
    for (const QByteArray& request :
         {QByteArray(R"({"cmd":"set_printmode","printmode":"1"})"),
          QByteArray(R"({"cmd":"set_system_name","name":"x"})"), QByteArray(R"({"cmd":"reboot"})")})
        EXPECT_EQ(handler.handle(request).body, kRefused) << request.toStdString();
    // The refused reboot is covered here too: it must leave the state as it was.
    EXPECT_EQ(state, before);
    EXPECT_EQ(parse(handler.handle(query("get_system_info")).body)["name"], "Print Server");
}

TEST(HandlerOptionsTest, OmittedMembersLeaveEveryReplyDocument) {
    DeviceState state;
    FirmwareReceiver firmware{{}};
    // Members to omit are given by path: a plain name means the top level of a reply, and a dotted
    // one a member inside an object. The same list applies to the answers to settings, which is
    // why result is in it.
    CommandHandler handler(state, firmware,
                           HandlerOptions{false, false, {"name", "wlan.enable", "result"}});
    const QJsonObject sys = parse(handler.handle(query("get_system_info")).body);
    EXPECT_FALSE(sys.contains("name"));
    EXPECT_TRUE(sys.contains("wlan"));  // only the named member inside goes
    const QJsonObject wlan =
        parse(handler.handle(query("get_network_info")).body)["wlan"].toObject();
    EXPECT_FALSE(wlan.contains("enable"));
    EXPECT_TRUE(wlan.contains("ip"));
    // With result taken out, an accepted setting answers with an empty object, a reply that
    // replyVerdict reports as NoVerdict.
    EXPECT_EQ(handler.handle(R"({"cmd":"set_printmode","printmode":"1"})").body, "{}");
    EXPECT_EQ(state.printmode, 1);  // the setting itself still applies
}

TEST(HandlerUpdateTest, AnnouncementsAreJudgedBeforeAnyByteIsAwaited) {
    // The file name is put between quotes by the test, whereas the size and checksum are raw JSON,
    // so that both quoted and bare numbers can be tried. remaining is the number of bytes the
    // receiver should still expect; it is 0 after a refusal.
    struct Case {
        QByteArray filename, filesize, crc;
        bool accepted;
        qint64 remaining;
    };
    // The limits are tried from both sides: a checksum may be -1 or 4294967295 but not 4294967296,
    // which needs a 33rd bit, and a size of 2147483648 is one beyond a signed 32-bit number. An
    // empty file is valid and still counts as announced.
    const Case cases[] = {
        {"fw.bin", R"("10")", R"("294")", true, 10},
        {"fw.bin", R"("0")", R"("0")", true, 0},
        {"fw.bin", R"("16843009")", R"("-1")", true, 16843009},
        {"fw.bin", "10", "4294967295", true, 10},  // plain JSON numbers too
        {"fw.bin", R"("-1")", R"("0")", false, 0},
        {"fw.bin", R"("ten")", R"("0")", false, 0},
        {"fw.bin", R"("2147483648")", R"("0")", false, 0},
        {"fw.bin", R"("10")", R"("4294967296")", false, 0},
        {"fw.bin", R"("10")", R"("x")", false, 0},
        {"fw.bin", "1e300", "0", false, 0},
        {"fw.bin", "10", "-1e19", false, 0},
        {"../fw.bin", R"("10")", R"("0")", false, 0},
        {"", R"("10")", R"("0")", false, 0},
    };
    for (const Case& c : cases) {
        const QByteArray request = R"({"cmd":"set_update","filename":")" + c.filename +
                                   R"(","filesize":)" + c.filesize + R"(,"crc":)" + c.crc + "}";
        SCOPED_TRACE(request.toStdString());
        // A new receiver for each case, because an accepted announcement leaves it pending and
        // would blur the next result.
        DeviceState state;
        FirmwareReceiver firmware{{}};
        CommandHandler handler(state, firmware);
        const auto r = handler.handle(request);
        EXPECT_EQ(r.body, c.accepted ? kAccepted : kRefused);
        EXPECT_EQ(r.updateAnnounced, c.accepted);
        // The reply and the receiver must agree: after a refusal nothing may be pending.
        EXPECT_EQ(firmware.pending(), c.accepted);
        // An announcement of zero bytes is pending with nothing remaining, so the two values have
        // to be checked separately.
        EXPECT_EQ(firmware.remaining(), c.remaining);
    }

    DeviceState state;
    FirmwareReceiver firmware{{}};
    // The second flag refuses updates alone. The announcement sent here is valid, so only the flag
    // can be the cause of the refusal.
    CommandHandler refusing(state, firmware, HandlerOptions{false, true, {}});
    EXPECT_EQ(
        refusing.handle(R"({"cmd":"set_update","filename":"a","filesize":"1","crc":"1"})").body,
        kRefused);
    // The refusal must come before the receiver is set up; otherwise it would still be waiting for
    // a file that the sender was told not to send.
    EXPECT_FALSE(firmware.pending());
}

}  // namespace
