// The System page against a simulated print server: the fill with and without the optional
// settings, every "Modify" confirmed and cancelled, bad whole numbers, and the device's answers.
#include "system_page/system_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "guard.h"
#include "sim_fixture.h"

using namespace pagetest;

namespace {

using SystemPageTest = PageFixture<SystemPage>;

// Each optional setting's input control is followed by its Modify button. The order matches the
// four keys given to --omit in the test below, so a setting added to one list belongs in the other
// too.
const char* const kOptionalControls[] = {"cbb_reboot",    "btn12", "edt_recv_timeout", "btn13",
                                         "cbb_heartbeat", "btn18", "cbb_mDNS",         "btn19"};

// One page object is filled twice, first by a simulator that leaves out the four keys and then by
// one that reports them. A group that stayed disabled after the first fill would therefore show up
// in the second half.
TEST_F(SystemPageTest, FillWithoutOptionalSettingsSwitchesTheirGroupsOffThenOnAgain) {
    start({QStringLiteral("--omit"), QStringLiteral("reboot,recvtimeout,heartbeat,mDNS")});
    fill();
    // A missing optional key is no error and shows no box, unlike a missing USB port, which ends
    // the fill in the next test.
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    for (const char* name : kOptionalControls)
        EXPECT_FALSE(get<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(edit("edt_name")->text(), "Print Server");
    EXPECT_EQ(box("cbb_printmode")->currentIndex(), 0);
    EXPECT_EQ(edit("edt_eth0_mac")->text(), "02:4C:50:53:00:01");
    // The simulator's default ports count up from 9100, so edt_usb2_port must read 9102.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(edit(QStringLiteral("edt_usb%1_port").arg(i).toLatin1())->text(),
                  QString::number(9100 + i));

    // Firmware that reports the settings: the same page switches the groups on again.
    Sim full;
    // The name and print mode differ from those checked after the first fill, so the checks below
    // cannot pass on values left over from it.
    full.writeState({{"name", "Second"},
                     {"printmode", 1},
                     {"reboot", 3},
                     {"recvtimeout", 45},
                     {"heartbeat", 0},
                     {"mDNS", 1}});
    ASSERT_TRUE(full.start());
    // Only the link moves to the other simulator. The page stays as the first fill left it, with
    // its optional groups off.
    ctx->usePort(full.port());
    fill();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    for (const char* name : kOptionalControls) EXPECT_TRUE(get<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(edit("edt_name")->text(), "Second");
    EXPECT_EQ(box("cbb_printmode")->currentIndex(), 1);
    EXPECT_EQ(box("cbb_reboot")->currentIndex(), 3);
    EXPECT_EQ(edit("edt_recv_timeout")->text(), "45");
    EXPECT_EQ(box("cbb_heartbeat")->currentIndex(), 0);
    EXPECT_EQ(box("cbb_mDNS")->currentIndex(), 1);
}

// The fill takes the ports in order and gives up at the first missing one: USB1 gets its value,
// while USB2 and USB3 end up blank.
TEST_F(SystemPageTest, FillStopsAtAMissingPortLeavingNoOldValueAndSendingNothingUnread) {
    start({QStringLiteral("--omit"), QStringLiteral("usb2")});
    // Marks the port boxes, so one that the fill neither wrote nor blanked would still read "old".
    for (int i = 0; i < 4; ++i)
        edit(QStringLiteral("edt_usb%1_port").arg(i).toLatin1())->setText("old");
    fill();
    // The fixture runs fill() under guarded(), so the failure arrives as the standard error box,
    // whose text must name the missing key.
    EXPECT_EQ(boxes.keys(), QStringList{"error:4"});
    EXPECT_TRUE(boxes.shown().at(0).text.contains("usb2"));
    EXPECT_EQ(edit("edt_name")->text(), "Print Server");
    EXPECT_EQ(edit("edt_usb1_port")->text(), "9101");
    EXPECT_EQ(edit("edt_usb2_port")->text(), "");
    // Only usb2 was left out of the answer, yet this box is blank too because the fill never got
    // past USB2.
    EXPECT_EQ(edit("edt_usb3_port")->text(), "");

    // The blank ports were never read: Modify names the first and sends nothing.
    const QByteArray before = sim->stateBytes();
    boxes.clear();
    click("btn3");
    // An ASSERT, because the next check reads the second box and needs it to exist.
    ASSERT_EQ(boxes.keys(), (QStringList{"msg008:2", "error:4"}));
    EXPECT_TRUE(boxes.shown().at(1).text.contains(get<QLabel>("lbl22")->text()))
        << boxes.shown().at(1).text.toStdString();
    EXPECT_EQ(sim->stateBytes(), before);
    // Typed by the user, they are the user's values and go out.
    for (QLineEdit* port : {edit("edt_usb2_port"), edit("edt_usb3_port")}) {
        // Key events make the line edit emit textEdited, which setText() does not, so the page
        // sees these values as typed by a user.
        port->setFocus();
        QTest::keyClicks(port, port == edit("edt_usb2_port") ? "9202" : "9203");
    }
    boxes.clear();
    click("btn3");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg008:2", "msg023:1"}));
    // The simulator's default for this port would be 9103, so 9203 can only come from the typed
    // text.
    EXPECT_EQ(stateAt(sim->state(), "usb.3.port"), 9203);
}

TEST_F(SystemPageTest, FillWithoutAnswerBlanksThePageAndWhenNotReadyChangesNothing) {
    struct Case {
        const char* what;
        QStringList options;
        bool ready;
        const char* shown;
    };
    // A silent device shows nothing rather than what an earlier device reported.
    const Case cases[] = {{"silent device", {QStringLiteral("--silent")}, true, ""},
                          {"not ready", {}, false, "kept"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each start() replaces the simulator, the context and the page, so no control pointer may
        // be kept from one case to the next. The short read timeout of 300 ms keeps the wait for
        // the silent device brief.
        start(c.options, {}, 300);
        ctx->ready = c.ready;
        edit("edt_name")->setText("kept");
        fill();
        EXPECT_EQ(edit("edt_name")->text(), c.shown);
        EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    }
}

// One Modify button with the input it sends. The question is the bare message key, to which the
// test adds the box kind, and the expected paths are in the dotted form that stateAt() takes.
struct ModifyCase {
    const char* button;
    const char* question;
    std::function<void(SystemPageTest&)> enter;
    std::vector<std::pair<QString, QJsonValue>> expected;  // state members after an OK
};

class SystemPageModify : public SystemPageTest {
protected:
    // The inputs also cover conversions: "$3C" is hexadecimal for 3 * 16 + 12 = 60, and the MAC
    // address typed in lower case must be stored in upper case. Two buttons share msg025, so a
    // question key alone does not identify its button.
    std::vector<ModifyCase> cases() {
        return {
            {"btn1",
             "msg006",
             [](auto& t) { t.edit("edt_name")->setText("Lab \"A\" \\ 2"); },
             {{"name", "Lab \"A\" \\ 2"}}},
            {"btn10",
             "msg005",
             [](auto& t) { t.box("cbb_printmode")->setCurrentIndex(1); },
             {{"printmode", 1}}},
            {"btn12",
             "msg024",
             [](auto& t) { t.box("cbb_reboot")->setCurrentIndex(3); },
             {{"reboot", 3}}},
            {"btn13",
             "msg025",
             [](auto& t) { t.edit("edt_recv_timeout")->setText("$3C"); },
             {{"recvtimeout", 60}}},
            {"btn18",
             "msg025",
             [](auto& t) { t.box("cbb_heartbeat")->setCurrentIndex(0); },
             {{"heartbeat", 0}}},
            {"btn19",
             "msg028",
             [](auto& t) { t.box("cbb_mDNS")->setCurrentIndex(0); },
             {{"mDNS", 0}}},
            {"btn2",
             "msg007",
             [](auto& t) { t.edit("edt_eth0_mac")->setText("02:aa:bb:cc:dd:ee"); },
             {{"eth0.mac", "02:AA:BB:CC:DD:EE"}}},
            {"btn3",
             "msg008",
             [](auto& t) {
                 t.edit("edt_usb0_port")->setText("9200");
                 t.edit("edt_usb1_port")->setText("+9201");
                 // Hexadecimal with the 0x prefix: 8192 + 768 + 240 + 2 = 9202. One click of btn3
                 // sends all four ports, so the spellings are tried together.
                 t.edit("edt_usb2_port")->setText("0x23F2");
                 t.edit("edt_usb3_port")->setText("9203");
             },
             {{"usb.0.port", 9200},
              {"usb.1.port", 9201},
              {"usb.2.port", 9202},
              {"usb.3.port", 9203}}},
        };
    }
};

// All cases run on the same page and simulator, so accepted settings add up from case to case.
TEST_F(SystemPageModify, CancelSendsNothingAndOkChangesTheDevice) {
    start();
    fill();
    for (const ModifyCase& c : cases()) {
        SCOPED_TRACE(c.button);
        c.enter(*this);
        const QString question = QStringLiteral("%1:2").arg(c.question);

        // Taken anew for each case, because the OK of the case before has changed the state file.
        const QByteArray before = sim->stateBytes();
        boxes.clear();
        boxes.question = SFunc::kCancel;
        click(c.button);
        EXPECT_EQ(boxes.keys(), QStringList{question});
        // The simulator rewrites its state file after every accepted setting, so equal bytes mean
        // that the cancelled click changed nothing.
        EXPECT_EQ(sim->stateBytes(), before);

        // The input is not entered again: the OK click must send what the control still holds
        // after the cancel.
        boxes.clear();
        boxes.question = SFunc::kOk;
        click(c.button);
        EXPECT_EQ(boxes.keys(), (QStringList{question, "msg023:1"}));
        for (const auto& [path, value] : c.expected)
            EXPECT_EQ(stateAt(sim->state(), path), value) << path.toStdString();
    }
}

TEST_F(SystemPageModify, NothingHappensWhenNotReady) {
    start();
    ctx->ready = false;
    // One snapshot serves the whole loop, since none of the clicks may change the state.
    const QByteArray before = sim->stateBytes();
    for (const ModifyCase& c : cases()) {
        c.enter(*this);
        click(c.button);
    }
    // Not even the question may appear, so readiness has to be checked before the user is asked.
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(sim->stateBytes(), before);
}

TEST_F(SystemPageModify, TextThatIsNoWholeNumberShowsTheErrorAfterTheQuestionAndSendsNothing) {
    struct Case {
        const char* button;
        const char* box;
        const char* text;
        const char* inError;  // the field, then what is wrong
    };
    // The value 2147483648 is one more than the largest signed 32-bit integer, 2147483647, and
    // must be reported as too large rather than wrap to a negative number.
    const Case cases[] = {
        {"btn13", "edt_recv_timeout", "abc", "Socket receive timeout: \"abc\""},
        {"btn13", "edt_recv_timeout", "", "Socket receive timeout: the box is empty"},
        {"btn13", "edt_recv_timeout", "2147483648", "too large"},
        {"btn3", "edt_usb2_port", "", "Socket port of USB2: the box is empty"},
        {"btn3", "edt_usb0_port", "9100x", "Socket port of USB0: \"9100x\""},
    };
    start();
    fill();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " = " + c.text);
        const QByteArray before = sim->stateBytes();
        // Put back at the end of the case, so that each case has exactly one bad box. This matters
        // for btn3, which reads all four ports.
        const QString kept = edit(c.box)->text();
        edit(c.box)->setText(c.text);
        boxes.clear();
        click(c.button);
        // Keeps only the kind after the colon, so "msg025:2" gives "2", because the question's key
        // depends on the button. value() returns an empty string when a box is missing, so the
        // check fails instead of reading past the list.
        EXPECT_EQ(boxes.keys().value(0).section(u':', 1), "2");
        EXPECT_EQ(boxes.keys().value(1), "error:4");
        EXPECT_EQ(boxes.keys().size(), 2);
        EXPECT_TRUE(boxes.shown().back().text.contains(c.inError))
            << boxes.shown().back().text.toStdString();
        EXPECT_EQ(sim->stateBytes(), before);
        edit(c.box)->setText(kept);
    }
}

TEST_F(SystemPageModify, TheDevicesAnswerDecidesTheReport) {
    struct Case {
        const char* what;
        QStringList options;
        const char* report;
        std::optional<bool> applied;  // a silent device may or may not have applied it
    };
    // A clear yes or no from the device gives msg023 or msg029. No answer at all gives msg030, and
    // an answer that cannot be understood gives msg031.
    const Case cases[] = {
        {"accepted", {}, "msg023:1", true},
        {"refused", {QStringLiteral("--refuse-settings")}, "msg029:1", false},
        {"silent", {QStringLiteral("--silent")}, "msg030:1", std::nullopt},
        {"binary answer", {QStringLiteral("--garbage")}, "msg031:1", std::nullopt},
        {"answer without result",
         {QStringLiteral("--omit"), QStringLiteral("result")},
         "msg031:1",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.options, {}, 300);
        // The box records belong to the fixture and outlive start(), so those of the case before
        // are dropped here.
        boxes.clear();
        edit("edt_name")->setText("Renamed");
        click("btn1");
        EXPECT_EQ(boxes.keys(), (QStringList{"msg006:2", c.report}));
        if (c.applied) {
            // Compares two booleans: whether the new name is in the state file, and whether it
            // should be. For a refusal the name must not be there.
            EXPECT_EQ(stateAt(sim->state(), "name") == "Renamed", *c.applied);
        }
    }
}

// lumo-sim keeps a name's bytes as they came; the page reads and sends them in the default
// code page (UTF-8 here).
TEST_F(SystemPageModify, NamesRoundTripInTheCodePageAndUnreadableOnesAreNotSentBack) {
    // The state file holds each byte as the character with the same number, so 0xB4 is stored as
    // U+00B4. As UTF-8 the sequence is invalid from its first byte, which is why the page shows
    // the replacement character U+FFFD.
    const QString gbkBytes = QString::fromLatin1("\xB4\xF2\xD3\xA1");  // named from GBK
    start({}, {{"name", gbkBytes}});
    fill();
    EXPECT_TRUE(edit("edt_name")->text().contains(QChar(0xFFFD)))
        << edit("edt_name")->text().toStdString();

    const QByteArray before = sim->stateBytes();
    boxes.clear();
    // The name is sent back unedited. Writing U+FFFD to the device would destroy its original
    // bytes, so the page must stop with an error after the question.
    click("btn1");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg006:2", "error:4"}));
    EXPECT_TRUE(boxes.shown().back().text.contains("codepage"))
        << boxes.shown().back().text.toStdString();
    EXPECT_EQ(sim->stateBytes(), before);

    const QString name = QStringLiteral(u"\u6253\u5370\u673A Caf\u00E9");
    edit("edt_name")->setText(name);
    boxes.clear();
    click("btn1");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg006:2", "msg023:1"}));
    // Expects the UTF-8 bytes one character each: the last letter, U+00E9, becomes the bytes C3 A9
    // and so two characters in the state file.
    EXPECT_EQ(stateAt(sim->state(), "name"), QString::fromLatin1(name.toUtf8()));
    // Emptied first, so the text checked below must come from the device.
    edit("edt_name")->clear();
    fill();
    EXPECT_EQ(edit("edt_name")->text(), name);
}

TEST_F(SystemPageModify, TypedTextThatIsNoItemSendsMinusOneWhichTheDeviceRefuses) {
    start();
    fill();
    // setEditText() takes effect only on an editable combo box and selects no item. The page still
    // asks its question, and the refusal comes from the device, which keeps print mode 0.
    box("cbb_printmode")->setEditText("Fast mode");
    click("btn10");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg005:2", "msg029:1"}));
    EXPECT_EQ(stateAt(sim->state(), "printmode"), 0);
}

TEST_F(SystemPageTest, RemoteParametersButtonOnlyWithTheRemoteSetting) {
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote);
        start();
        // Set after the page was built and before the window is shown, so the page must decide the
        // button's visibility no earlier than on being shown.
        ctx->remoteOn = remote;
        // isVisible() is true only when the parent windows are shown as well, so the check needs
        // the main window on screen.
        ctx->mainWindow()->show();
        EXPECT_EQ(get<QPushButton>("btn_remote")->isVisible(), remote);
        int requests = 0;
        QObject::connect(page, &SystemPage::remoteParametersRequested, [&] { ++requests; });
        ctx->ready = false;  // the dialog does not need a device
        if (remote) click("btn_remote");
        EXPECT_EQ(requests, remote ? 1 : 0);
        EXPECT_TRUE(boxes.keys().isEmpty());
    }
}

}  // namespace

// The device took the change and closed before answering: the user hears that it may have been
// made, not that it failed.
TEST_F(SystemPageTest, AConnectionClosedAfterTheCommandWentOutSaysTheChangeMayHaveBeenMade) {
    start();
    fill();
    // The page was filled from an ordinary simulator first; this one takes a command but closes
    // the connection instead of answering.
    Sim closing({QStringLiteral("--close")});
    ASSERT_TRUE(closing.start());
    ctx->usePort(closing.port());
    edit("edt_name")->setText("Taken");
    click("btn1");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg006:2", "error:4"}));
    // The whole text is compared, including the address, which must carry the port of the closing
    // simulator and not that of the one used for the fill.
    EXPECT_EQ(boxes.shown().back().text,
              lumo::fillIn(message("err_reply_lost"),
                           {QStringLiteral("127.0.0.1:%1").arg(closing.port())}));
    // The change did reach the device, which is why a plain failure message would be wrong here.
    EXPECT_EQ(stateAt(closing.state(), "name"), "Taken");
}
