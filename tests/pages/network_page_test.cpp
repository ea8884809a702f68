// The Network page against a simulated print server: the fill, the address check, the eth0 and
// wlan "Modify", the access-point scan and its failures, Wi-Fi on and off.
#include "network_page/network_page.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "guard.h"
#include "sim_fixture.h"

using namespace pagetest;

namespace {

// The access points lumo-sim sees while its Wi-Fi is on. The third name arrives as raw UTF-8
// bytes, which the default code page reads; the fourth as JSON escapes.
const QStringList kSimNetworks{"Office", "Office-Guest", QStringLiteral(u"Caf\u00E9 Corner"),
                               QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87-5G")};

class NetworkPageTest : public PageFixture<NetworkPage> {
public:
    // Hides the fixture's start() and takes the same arguments, so each test here gets a main
    // window that is shown before it acts.
    void start(const QStringList& options = {}, const QJsonObject& state = {},
               int readTimeoutMs = 5000) {
        PageFixture::start(options, state, readTimeoutMs);
        ctx->mainWindow()->show();
    }
    // A scan that found the simulator's networks; closes the list it opened.
    void scan() {
        click("btn5");
        box("cbb_wlan_ap")->hidePopup();
    }
    // Builds the widget names from the prefix: "eth0" leads to cbb_eth0_dhcp and to edt_eth0_ip,
    // _mask, _gateway and _dns. texts must hold four entries in that order, as each is read by
    // index.
    void setAddressing(const char* prefix, int dhcp, const QStringList& texts) {
        box(QStringLiteral("cbb_%1_dhcp").arg(prefix).toLatin1())->setCurrentIndex(dhcp);
        const char* fields[] = {"ip", "mask", "gateway", "dns"};
        for (int i = 0; i < 4; ++i)
            edit(QStringLiteral("edt_%1_%2").arg(prefix, fields[i]).toLatin1())->setText(texts[i]);
    }
};

TEST_F(NetworkPageTest, FillShowsBothInterfacesAndLeavesTheWifiChoiceAlone) {
    start();
    // These three are the user's own input, not device values, so they are set before the fill and
    // must come through it unchanged.
    box("cbb_wlan_ap")->setEditText("typed");
    edit("edt_wlan_pwd")->setText("secret");
    get<QCheckBox>("chk_utf8")->setChecked(true);
    fill();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(box("cbb_eth0_dhcp")->currentIndex(), 0);
    EXPECT_EQ(edit("edt_eth0_ip")->text(), "192.168.1.100");
    EXPECT_EQ(edit("edt_eth0_mask")->text(), "255.255.255.0");
    EXPECT_EQ(edit("edt_eth0_gateway")->text(), "192.168.1.1");
    EXPECT_EQ(edit("edt_eth0_dns")->text(), "192.168.1.1");
    EXPECT_EQ(box("cbb_wlan_dhcp")->currentIndex(), 1);  // sent as the string "1"
    EXPECT_EQ(edit("edt_wlan_ip")->text(), "192.168.1.101");
    EXPECT_TRUE(get<QPushButton>("btn_wlan_enable")->isEnabled());
    EXPECT_TRUE(get<QPushButton>("btn_wlan_disable")->isEnabled());
    EXPECT_EQ(box("cbb_wlan_ap")->currentText(), "typed");
    EXPECT_EQ(edit("edt_wlan_pwd")->text(), "secret");
    EXPECT_TRUE(get<QCheckBox>("chk_utf8")->isChecked());
    // A fill makes no scan, so the list of access points stays empty.
    EXPECT_TRUE(page->wlan_ap_list().empty());
}

TEST_F(NetworkPageTest, FillWithoutEnableSwitchesTheWifiButtonsOffAndALaterOneOnAgain) {
    start({QStringLiteral("--omit"), QStringLiteral("wlan.enable")});
    fill();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_FALSE(get<QPushButton>("btn_wlan_enable")->isEnabled());
    EXPECT_FALSE(get<QPushButton>("btn_wlan_disable")->isEnabled());
    // The missing "enable" ends neither the fill nor shows a message: the addresses are still
    // filled in, down to the last one.
    EXPECT_EQ(edit("edt_wlan_dns")->text(), "192.168.1.1");

    // The same page is pointed at a device that does report the member, which shows that the
    // buttons were not switched off for good.
    Sim reporting;
    ASSERT_TRUE(reporting.start());
    ctx->usePort(reporting.port());
    fill();
    EXPECT_TRUE(get<QPushButton>("btn_wlan_enable")->isEnabled());
    EXPECT_TRUE(get<QPushButton>("btn_wlan_disable")->isEnabled());
}

TEST_F(NetworkPageTest, FillStopsAtAMissingMemberLeavingNoOldValueAndSendingNothingUnread) {
    start({QStringLiteral("--omit"), QStringLiteral("wlan.gateway")});
    // Old text in all four boxes makes it visible which ones the fill wrote, which it cleared and
    // which it left alone.
    setAddressing("wlan", 0, {"old", "old", "old", "old"});
    fill();
    EXPECT_EQ(boxes.keys(), QStringList{"error:4"});
    EXPECT_EQ(edit("edt_eth0_dns")->text(), "192.168.1.1");
    EXPECT_EQ(box("cbb_wlan_dhcp")->currentIndex(), 1);
    // The mask is read before the missing gateway and keeps its new value. The gateway and the DNS
    // after it end up empty, so "old" is not left standing in either.
    EXPECT_EQ(edit("edt_wlan_mask")->text(), "255.255.255.0");
    EXPECT_EQ(edit("edt_wlan_gateway")->text(), "");
    EXPECT_EQ(edit("edt_wlan_dns")->text(), "");

    // eth0 was read whole and goes out; wlan's unread gateway stops its Modify.
    click("btn5");
    // The scan is needed first: without one, "Modify" for wlan would stop at msg012 and never
    // reach the check for unread values.
    box("cbb_wlan_ap")->hidePopup();
    const QByteArray before = sim->stateBytes();
    boxes.clear();
    click("btn7");
    // The question is asked first, then the error names the member that was not read, and the
    // unchanged state shows that nothing was applied.
    ASSERT_EQ(boxes.keys(), (QStringList{"msg011:2", "error:4"}));
    EXPECT_TRUE(boxes.shown().at(1).text.contains(QStringLiteral("wlan Gateway")))
        << boxes.shown().at(1).text.toStdString();
    EXPECT_EQ(sim->stateBytes(), before);
    boxes.clear();
    click("btn4");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg009:2", "msg023:1"}));
}

TEST_F(NetworkPageTest, Eth0ModifyChecksFixedAddressesOnly) {
    struct Case {
        const char* what;
        int dhcp;
        QStringList texts;  // ip, mask, gateway, dns
        int answer;
        QStringList keys;
        QJsonValue ip, dhcpAfter;  // state after; null: the state is unchanged
    };
    const QStringList good{"192.168.1.50", "255.255.255.0", "192.168.1.254", "8.8.8.8"};
    const Case cases[] = {
        {"cancel", 0, good, SFunc::kCancel, {"msg009:2"}, {}, {}},
        {"IP part above 255",
         0,
         {"192.168.1.300", "255.255.255.0", "192.168.1.1", "8.8.8.8"},
         SFunc::kOk,
         {"msg009:2", "msg001:1"},
         {},
         {}},
        {"mask of all ones",
         0,
         {"192.168.1.50", "255.255.255.255", "192.168.1.1", "8.8.8.8"},
         SFunc::kOk,
         {"msg009:2", "msg002:1"},
         {},
         {}},
        {"empty gateway",
         0,
         {"192.168.1.50", "255.255.255.0", "", "8.8.8.8"},
         SFunc::kOk,
         {"msg009:2", "msg003:1"},
         {},
         {}},
        {"empty DNS",
         0,
         {"192.168.1.50", "255.255.255.0", "192.168.1.1", ""},
         SFunc::kOk,
         {"msg009:2", "msg004:1"},
         {},
         {}},
        {"fixed and legal", 0, good, SFunc::kOk, {"msg009:2", "msg023:1"}, "192.168.1.50", 0},
        // Sent as typed; the device reads the hexadecimal part.
        {"hexadecimal part",
         0,
         {"0xC0.168.1.60", "255.255.255.0", "192.168.1.1", "8.8.8.8"},
         SFunc::kOk,
         {"msg009:2", "msg023:1"},
         "192.168.1.60",
         0},
        {"DHCP with empty boxes",
         1,
         {"", "", "", ""},
         SFunc::kOk,
         {"msg009:2", "msg023:1"},
         "192.168.1.60",
         1},
    };
    start();
    fill();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = sim->stateBytes();
        setAddressing("eth0", c.dhcp, c.texts);
        boxes.clear();
        // The answer the responder gives to the next question box; with Cancel, the question must
        // be the only box shown.
        boxes.question = c.answer;
        click("btn4");
        EXPECT_EQ(boxes.keys(), c.keys);
        // A default-made QJsonValue is null, which marks the cases that must leave the device's
        // state untouched byte for byte.
        if (c.ip.isNull()) {
            EXPECT_EQ(sim->stateBytes(), before);
        } else {
            EXPECT_EQ(stateAt(sim->state(), "eth0.ip"), c.ip);
            EXPECT_EQ(stateAt(sim->state(), "eth0.dhcp"), c.dhcpAfter);
        }
    }
}

TEST_F(NetworkPageTest, WlanModifyBeforeAnyScanAsksThenSaysScanFirst) {
    start();
    fill();
    const QByteArray before = sim->stateBytes();
    // A name typed by hand does not replace the scan, even one the device could see.
    box("cbb_wlan_ap")->setEditText("Office");
    click("btn7");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg011:2", "msg012:1"}));
    EXPECT_EQ(sim->stateBytes(), before);
}

TEST_F(NetworkPageTest, ScanListsTheNetworksInReplyOrderSelectsTheFirstAndOpensTheList) {
    start();
    click("btn5");
    QComboBox* list = box("cbb_wlan_ap");
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(items(list), kSimNetworks);
    EXPECT_EQ(list->currentIndex(), 0);
    // The scan opens the drop-down itself; it is closed again here so that no popup stays open.
    EXPECT_TRUE(list->view()->isVisible());
    list->hidePopup();
    ASSERT_EQ(page->wlan_ap_list().size(), 4u);
    EXPECT_EQ(page->wlan_ap_list()[0].ssid, "Office");
    EXPECT_EQ(page->wlan_ap_list()[0].mac, "02:11:22:33:44:01");
    // The signal is kept as text, sign included, not as a number.
    EXPECT_EQ(page->wlan_ap_list()[0].signal, "-42");
    EXPECT_EQ(page->wlan_ap_list()[1].signal, "-58");
}

TEST_F(NetworkPageTest, ScanThatFindsNothingOrFailsKeepsTheEarlierList) {
    struct Case {
        const char* what;
        QStringList options;
        QJsonObject state;
        bool stopped;  // nothing listens on the port any more
        QStringList keys;
    };
    const Case cases[] = {
        {"no access point", {}, {{"wlan", QJsonObject{{"enable", false}}}}, false, {"msg020:0"}},
        {"no \"ap\" member", {"--omit", "ap"}, {}, false, {"msg026:0"}},
        {"not JSON", {"--garbage"}, {}, false, {"msg026:0"}},
        {"connection refused", {}, {}, true, {"msg026:0"}},
        {"no answer", {"--silent"}, {}, false, {}},
    };
    // A read limit of 300 ms keeps the case with the silent device short.
    start({}, {}, 300);
    // Fills the list with the four networks that every case below must leave in place.
    scan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim other(c.options);
        if (!c.state.isEmpty()) other.writeState(c.state);
        ASSERT_TRUE(other.start());
        ctx->usePort(other.port());
        // Stopped only after its port was taken over, so the page connects to a port that was in
        // use a moment ago and is refused.
        if (c.stopped) other.stop();
        boxes.clear();
        click("btn5");
        // A device that stays silent brings up no box at all, while a refused connection or an
        // unreadable reply gives msg026 and an empty result msg020.
        EXPECT_EQ(boxes.keys(), c.keys);
        EXPECT_EQ(items(box("cbb_wlan_ap")), kSimNetworks);
        EXPECT_EQ(page->wlan_ap_list().size(), 4u);
    }
}

TEST_F(NetworkPageTest, WlanModifySendsTheShownNameHexEncodedWhenUtf8IsTicked) {
    struct Case {
        const char* what;
        QString ssid;  // typed over the list's choice; empty: the first scanned network
        bool utf8;
        int dhcp;
        QStringList texts;
        QStringList keys;
        QJsonValue stored;  // the name the device keeps; null: the state is unchanged
    };
    // The stored names are compared byte by byte, with each byte as one Latin-1 character: the two
    // Chinese characters become six, and the accented letter becomes the two bytes C3 A9. Ticked
    // or not, the device must end up with the UTF-8 bytes of the name and not with the hex digits.
    const Case cases[] = {
        {"scanned name", {}, false, 1, {"", "", "", ""}, {"msg011:2", "msg023:1"}, "Office"},
        {"typed name as UTF-8 hex",
         QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"),
         true,
         1,
         {"", "", "", ""},
         {"msg011:2", "msg023:1"},
         QString::fromLatin1("\xE4\xB8\xAD\xE6\x96\x87")},
        {"name with an accent in the code page",
         QStringLiteral(u"Caf\u00E9 Corner"),
         false,
         1,
         {"", "", "", ""},
         {"msg011:2", "msg023:1"},
         QString::fromLatin1("Caf\xC3\xA9 Corner")},
        {"ASCII as UTF-8 hex",
         "abc",
         true,
         0,
         {"192.168.1.80", "255.255.255.0", "192.168.1.1", "192.168.1.1"},
         {"msg011:2", "msg023:1"},
         "abc"},
        {"fixed with a bad address",
         "Office",
         false,
         0,
         {"192.168.1.300", "255.255.255.0", "192.168.1.1", "192.168.1.1"},
         {"msg011:2", "msg001:1"},
         {}},
    };
    start();
    fill();
    scan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = sim->stateBytes();
        // Puts the first scanned network back before each case, as an earlier one may have typed
        // over it.
        box("cbb_wlan_ap")->setCurrentIndex(0);
        if (!c.ssid.isEmpty()) box("cbb_wlan_ap")->setEditText(c.ssid);
        get<QCheckBox>("chk_utf8")->setChecked(c.utf8);
        // A quotation mark and a backslash both need escaping in JSON; the device must store the
        // password exactly as typed.
        edit("edt_wlan_pwd")->setText("pa\"ss\\word");
        setAddressing("wlan", c.dhcp, c.texts);
        boxes.clear();
        click("btn7");
        EXPECT_EQ(boxes.keys(), c.keys);
        // With DHCP off the address is checked after the question, and a bad one keeps the name
        // and the password from being sent as well.
        if (c.stored.isNull()) {
            EXPECT_EQ(sim->stateBytes(), before);
        } else {
            EXPECT_EQ(stateAt(sim->state(), "wlan.ssid"), c.stored);
            EXPECT_EQ(stateAt(sim->state(), "wlan.password"), "pa\"ss\\word");
            EXPECT_EQ(stateAt(sim->state(), "wlan.dhcp"), c.dhcp);
        }
    }
}

TEST_F(NetworkPageTest, EnableAndDisableWlan) {
    struct Case {
        const char* button;
        int answer;
        QStringList keys;
        bool enabledAfter;
    };
    // The order matters, because each case starts from the state the one before it left: on, still
    // on after Cancel, off, still off after Cancel, and on again.
    const Case cases[] = {
        {"btn_wlan_disable", SFunc::kCancel, {"msg027:2"}, true},
        {"btn_wlan_disable", SFunc::kOk, {"msg027:2", "msg023:1"}, false},
        {"btn_wlan_enable", SFunc::kCancel, {"msg027:2"}, false},
        {"btn_wlan_enable", SFunc::kOk, {"msg027:2", "msg023:1"}, true},
    };
    start();
    fill();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.answer == SFunc::kOk ? " OK" : " Cancel"));
        boxes.clear();
        boxes.question = c.answer;
        click(c.button);
        EXPECT_EQ(boxes.keys(), c.keys);
        // Checked after Cancel too, so a request sent in spite of the answer would be noticed.
        EXPECT_EQ(stateAt(sim->state(), "wlan.enable"), c.enabledAfter);
    }
}

TEST_F(NetworkPageTest, TheDevicesAnswerDecidesTheReport) {
    // A silent device may still have applied the change; only the report is certain.
    struct Case {
        const char* what;
        QStringList options;
        const char* report;
        bool unchanged;
    };
    const Case cases[] = {
        {"refused", {QStringLiteral("--refuse-settings")}, "msg029:1", true},
        {"silent", {QStringLiteral("--silent")}, "msg030:1", false},
        {"binary answer", {QStringLiteral("--garbage")}, "msg031:1", false},
        {"answer without result",
         {QStringLiteral("--omit"), QStringLiteral("result")},
         "msg031:1",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts afresh with its own simulator options, and the 300 ms limit keeps the
        // silent one short.
        start(c.options, {}, 300);
        const QByteArray before = sim->stateBytes();
        for (const char* button : {"btn4", "btn_wlan_disable"}) {
            boxes.clear();
            // With DHCP on, empty addresses pass the check, so the eth0 request really goes out
            // and the device's answer decides the report.
            setAddressing("eth0", 1, {"", "", "", ""});
            click(button);
            // Entry 0 is the question and entry 1 the report. value() gives an empty string when
            // there is no second box, so a missing report fails the comparison instead of reading
            // past the end.
            EXPECT_EQ(boxes.keys().value(1), c.report) << button;
        }
        // Only a refusal says for certain that nothing was changed, so the state is compared in
        // that case alone.
        if (c.unchanged) {
            EXPECT_EQ(sim->stateBytes(), before);
        }
    }
}

TEST_F(NetworkPageTest, NothingHappensWhenNotReady) {
    start();
    // From here on the fill and all five buttons must return without a message, a request that
    // changes the device, or a change to the page.
    ctx->ready = false;
    edit("edt_eth0_ip")->setText("kept");
    const QByteArray before = sim->stateBytes();
    fill();
    for (const char* button : {"btn4", "btn5", "btn7", "btn_wlan_enable", "btn_wlan_disable"})
        click(button);
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(edit("edt_eth0_ip")->text(), "kept");
    // The single item is what the list held before any scan.
    EXPECT_EQ(items(box("cbb_wlan_ap")).size(), 1);
    EXPECT_EQ(sim->stateBytes(), before);
}

}  // namespace
