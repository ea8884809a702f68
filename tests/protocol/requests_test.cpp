// The exact bytes every command routine sends, escaping and code page included.
#include <gtest/gtest.h>

#include <functional>

#include "compacket.h"
#include "errors.h"
#include "fake_link.h"

using namespace lumo;
using lumo::test::FakeLink;

namespace {

// Runs one routine over the MQTT path, where the bare request is what gets written.
QByteArray requestOf(const std::function<void(ComPacket&, QByteArray&)>& routine,
                     const QString& codepage = QStringLiteral("windows-1252")) {
    // The routine must be called with way 2, which selects the third link; a request sent on
    // another way would not be seen here. The links live only for this call, so the first write is
    // returned by value.
    FakeLink usb, net, mqtt;
    ComPacket com({&usb, &net, &mqtt}, CodePage(codepage));
    QByteArray ret;
    routine(com, ret);
    // A routine that wrote nothing yields an empty array, which fails the comparison instead of
    // reading the front of an empty list.
    return mqtt.writes.empty() ? QByteArray() : mqtt.writes.front();
}

// One row of the request table. The routine text only labels a failure; call does the work, and
// expected is compared byte for byte, so the order of the members counts too.
struct RequestCase {
    const char* routine;
    std::function<void(ComPacket&, QByteArray&)> call;
    QByteArray expected;
};

}  // namespace

TEST(Requests, EveryRoutineSendsItsMembersInOrderAsStrings) {
    // The first field is the DHCP switch, 0 for fixed addresses and 1 for DHCP, followed by
    // address, mask, gateway and DNS server in the order they are sent.
    const TNetInfo fixed{0, QStringLiteral("192.168.1.20"), QStringLiteral("255.255.255.0"),
                         QStringLiteral("192.168.1.1"), QStringLiteral("8.8.8.8")};
    const TNetInfo dhcpEmpty{1, {}, {}, {}, {}};
    // The first four values go into the mqtt object and the last four into yinbao, each as appid,
    // appkey, dvsno and server_url. Distinct values expose a mix-up between the two.
    const RemoteParams remote{QStringLiteral("a1"), QStringLiteral("k1"), QStringLiteral("d1"),
                              QStringLiteral("u1"), QStringLiteral("a2"), QStringLiteral("k2"),
                              QStringLiteral("d2"), QStringLiteral("u2")};
    // Numbers travel as quoted strings, negative ones included: -30 becomes "-30". The routines do
    // not check ranges, so -1 for an unset choice goes out as it is.
    const std::vector<RequestCase> cases = {
        {"get_system_info", [](ComPacket& c, QByteArray& r) { c.get_system_info(2, r); },
         R"({"cmd":"get_system_info"})"},
        {"get_network_info", [](ComPacket& c, QByteArray& r) { c.get_network_info(2, r); },
         R"({"cmd":"get_network_info"})"},
        {"get_wlan_ap", [](ComPacket& c, QByteArray& r) { c.get_wlan_ap(2, r); },
         R"({"cmd":"get_wlan_ap"})"},
        {"system_reboot", [](ComPacket& c, QByteArray& r) { c.system_reboot(2, r); },
         R"({"cmd":"reboot"})"},
        {"set_system_name",
         [](ComPacket& c, QByteArray& r) { c.set_system_name(2, r, QStringLiteral("Office 2")); },
         R"({"cmd":"set_system_name","name":"Office 2"})"},
        {"set_printmode", [](ComPacket& c, QByteArray& r) { c.set_printmode(2, r, 1); },
         R"({"cmd":"set_printmode","printmode":"1"})"},
        {"set_autoreboot sends set_reboot",
         [](ComPacket& c, QByteArray& r) { c.set_autoreboot(2, r, 7); },
         R"({"cmd":"set_reboot","reboot":"7"})"},
        {"set_recvtimeout", [](ComPacket& c, QByteArray& r) { c.set_recvtimeout(2, r, -30); },
         R"({"cmd":"set_recvtimeout","recvtimeout":"-30"})"},
        {"set_heartbeat", [](ComPacket& c, QByteArray& r) { c.set_heartbeat(2, r, 0); },
         R"({"cmd":"set_heartbeat","heartbeat":"0"})"},
        {"set_eth0_mac",
         [](ComPacket& c, QByteArray& r) {
             c.set_eth0_mac(2, r, QStringLiteral("00:11:22:33:44:55"));
         },
         R"({"cmd":"set_eth0_mac","mac":"00:11:22:33:44:55"})"},
        {"set_usb_port",
         [](ComPacket& c, QByteArray& r) {
             // Position decides the member: the first port becomes port0, the last port3.
             c.set_usb_port(2, r, {9100, 9101, 9102, 9103});
         },
         R"({"cmd":"set_usb_port","port0":"9100","port1":"9101","port2":"9102","port3":"9103"})"},
        {"set_eth0_config", [&](ComPacket& c, QByteArray& r) { c.set_eth0_config(2, r, fixed); },
         R"({"cmd":"set_eth0_config","dhcp":"0","ip":"192.168.1.20","mask":"255.255.255.0",)"
         R"("gateway":"192.168.1.1","dns":"8.8.8.8"})"},
        {"set_wlan_config, hex SSID and DHCP with empty boxes",
         [&](ComPacket& c, QByteArray& r) {
             // The SSID goes out exactly as passed, so a caller that sets the flag must have
             // turned it into hex digits already. Empty addresses are sent as empty strings and
             // not left out.
             c.set_wlan_config(2, r, true, QStringLiteral("4142"), QStringLiteral("pw"), dhcpEmpty);
         },
         R"({"cmd":"set_wlan_config","utf8":"1","ssid":"4142","password":"pw","dhcp":"1",)"
         R"("ip":"","mask":"","gateway":"","dns":""})"},
        {"set_wlan_enable", [](ComPacket& c, QByteArray& r) { c.set_wlan_enable(2, r, 1); },
         R"({"cmd":"set_wlan_enable","wlan":"1"})"},
        {"set_mDNS_enable", [](ComPacket& c, QByteArray& r) { c.set_mDNS_enable(2, r, 0); },
         R"({"cmd":"set_mDNS_enable","mDNS":"0"})"},
        {"no item chosen is -1", [](ComPacket& c, QByteArray& r) { c.set_printmode(2, r, -1); },
         R"({"cmd":"set_printmode","printmode":"-1"})"},
        {"set_remote nests two objects",
         [&](ComPacket& c, QByteArray& r) { c.set_remote(2, r, remote); },
         R"({"cmd":"set_remote","mqtt":{"appid":"a1","appkey":"k1","dvsno":"d1","server_url":"u1"},)"
         R"("yinbao":{"appid":"a2","appkey":"k2","dvsno":"d2","server_url":"u2"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(requestOf(c.call), c.expected) << c.routine;
}

// Escaping works on characters and comes before the conversion to the code page. Control
// characters take the short forms \n and \t or a four-digit escape in lower case; 0x7F is not one
// of those escaped.
TEST(Requests, TextIsEscapedByCharacterAndSentInTheCodePage) {
    struct Case {
        const char* what;
        QString name;
        QByteArray expected;  // the "name" value as sent
    };
    // In windows-1252 the euro sign is the single byte 0x80, although its code point U+20AC lies
    // far above Latin-1. The NUL is built from a QChar and must not cut the text short: the x
    // after it still has to arrive.
    const Case cases[] = {
        {"quotation mark", QStringLiteral("say \"hi\""), R"(say \"hi\")"},
        {"reverse solidus", QStringLiteral("a\\b"), R"(a\\b)"},
        {"control characters", QStringLiteral("a\nb\tc") + QChar(0x01) + QChar(0x1F),
         R"(a\nb\tc\u0001\u001f)"},
        {"NUL", QString(QChar(0)) + u'x', R"(\u0000x)"},
        {"Latin-1 letter becomes one byte", QStringLiteral("caf\u00e9"), "caf\xE9"},
        {"code page character outside Latin-1", QStringLiteral("\u20ac"), "\x80"},
        {"solidus and non-controls pass", QStringLiteral("a/b~\u007f"), "a/b~\x7F"},
    };
    for (const Case& c : cases) {
        const QByteArray req =
            requestOf([&](ComPacket& com, QByteArray& r) { com.set_system_name(2, r, c.name); });
        EXPECT_EQ(req, R"({"cmd":"set_system_name","name":")" + c.expected + R"("})") << c.what;
    }
}

TEST(Requests, TextTheCodePageCannotCarryIsRefusedBeforeAnythingReachesALink) {
    struct Case {
        const char* what;
        int way;
        std::function<void(ComPacket&, QByteArray&)> call;
        const char* key;
    };
    // None of these three characters exists in windows-1252.
    const QString chinese = QStringLiteral(u"\u6253\u5370\u673A");
    // U+FFFD stands where bytes could not be read, so sending the text back would lose what the
    // device holds. Windows-1252 has no form for it either, so the expected key also shows that
    // this case is told apart from a plain encoding failure.
    const QString unreadable = QStringLiteral(u"Caf\uFFFD");
    const TNetInfo dhcp{1, {}, {}, {}, {}};
    const Case cases[] = {
        {"name over the network", kWayNet,
         [&](ComPacket& c, QByteArray& r) { c.set_system_name(kWayNet, r, chinese); },
         "err_cannot_encode"},
        {"SSID after good members", kWayMqtt,
         [&](ComPacket& c, QByteArray& r) {
             // The SSID encodes and the password after it does not, so a failure late in the
             // request must still hold back the whole of it.
             c.set_wlan_config(kWayMqtt, r, false, QStringLiteral("ok"), chinese, dhcp);
         },
         "err_cannot_encode"},
        {"firmware file name", kWayNet,
         [&](ComPacket& c, QByteArray& r) { c.set_update(kWayNet, r, chinese, 1, 0); },
         "err_cannot_encode"},
        {"name shown with a replacement character", kWayUsb,
         [&](ComPacket& c, QByteArray& r) { c.set_system_name(kWayUsb, r, unreadable); },
         "err_unreadable_text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh links for each case, so that an entry in a log can come only from this call.
        FakeLink usb, net, mqtt;
        ComPacket com({&usb, &net, &mqtt}, CodePage(QStringLiteral("windows-1252")));
        QByteArray ret;
        try {
            // The line after the call is reached only if nothing was thrown. An exception of
            // another type is not caught here and fails the test as well.
            c.call(com, ret);
            ADD_FAILURE() << "sent";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.text().key(), c.key);
        }
        // All three links are checked, not just the chosen one, since a refused request must not
        // be tried on another way either.
        EXPECT_TRUE(usb.log.isEmpty() && net.log.isEmpty() && mqtt.log.isEmpty())
            << usb.log.constData() << net.log.constData() << mqtt.log.constData();
        EXPECT_FALSE(com.busy()) << "a refused request leaves the exchange free";
    }
}

#ifndef _WIN32
// No code page is passed, so the default applies. The expected bytes are UTF-8, three for each
// Chinese character and two for the accented letter; the test is built only where _WIN32 is not
// defined.
TEST(Requests, DefaultCodePageSendsAnyTextAsUtf8) {
    FakeLink usb, net, mqtt;
    ComPacket com({&usb, &net, &mqtt});
    QByteArray ret;
    com.set_system_name(kWayMqtt, ret, QStringLiteral(u"\u6253\u5370\u673A Caf\u00E9"));
    ASSERT_EQ(mqtt.writes.size(), 1u);
    EXPECT_EQ(mqtt.writes.front(), R"({"cmd":"set_system_name","name":")"
                                   "\xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA Caf\xC3\xA9\"}");
}
#endif

// In GBK the second byte of a character can be 0x5C, the code of a reverse solidus. Escaping the
// encoded bytes would double it and destroy the character, so this test fails if the two steps are
// ever swapped.
TEST(Requests, DoubleByteTrailByteIsNeverEscaped) {
    // Find a character whose GBK form ends in the byte of a reverse solidus.
    CodePage gbk(QStringLiteral("GBK"));
    ASSERT_TRUE(CodePage::isKnown(QStringLiteral("GBK")));
    QString found;
    // The search runs through the CJK ideographs from U+4E00 and stops at the first match, so the
    // test does not depend on a character chosen by hand.
    for (char16_t u = 0x4E00; u < 0x9FA5 && found.isEmpty(); ++u) {
        const QByteArray b = gbk.encode(QString(QChar(u)));
        if (b.size() == 2 && b[1] == '\\') found = QString(QChar(u));
    }
    // Without such a character the comparison below would prove nothing.
    ASSERT_FALSE(found.isEmpty());
    const QByteArray req =
        requestOf([&](ComPacket& com, QByteArray& r) { com.set_system_name(2, r, found); },
                  QStringLiteral("GBK"));
    // The two bytes appear just as the code page gives them, with no extra 0x5C.
    EXPECT_EQ(req, R"({"cmd":"set_system_name","name":")" + gbk.encode(found) + R"("})");
}
