// The connection-type dialog and the discovery dialog on their own.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "compacket.h"
#include "conn_type/conn_type.h"
#include "discovery.h"
#include "wait_mqtt/wait_mqtt.h"
#include "wait_net/wait_net.h"
#include "window_support.h"

using namespace uitest;

// Runs once per case with a fresh dialog, so a tick from one pass cannot leak into the next. A
// null radio leaves the dialog untouched, which makes the first case the check of the default:
// Apply without a tick must yield kWayUsb.
TEST(ConnTypeDialog, AppliesTheTickedLink) {
    struct Case {
        const char* radio;
        int ctype;
    };
    const Case cases[] = {{nullptr, lumo::kWayUsb},  // as it opens
                          {"rb_usb", lumo::kWayUsb},
                          {"rb_network", lumo::kWayNet},
                          {"rb_mqtt", lumo::kWayMqtt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio ? c.radio : "untouched");
        // The second argument has to be true here: with false rb_mqtt is disabled, as the next
        // test checks.
        Tconn_type dialog(QStringLiteral("ENG"), true);
        EXPECT_EQ(dialog.size(), QSize(361, 186));
        EXPECT_EQ(dialog.windowTitle(), languageText("conn_type", "ENG", "TITLE"));
        EXPECT_TRUE(child<QRadioButton>(&dialog, "rb_usb")->isChecked());
        if (c.radio) child<QRadioButton>(&dialog, c.radio)->setChecked(true);
        // One group: exactly one choice is ticked.
        int ticked = 0;
        // isChecked() adds 0 or 1, so a sum of 1 also rules out a group in which the old choice
        // stays ticked beside the new one.
        for (const char* r : {"rb_usb", "rb_network", "rb_mqtt"})
            ticked += child<QRadioButton>(&dialog, r)->isChecked();
        EXPECT_EQ(ticked, 1);
        // click() runs the connected slots before it returns, so result and choice can be read at
        // once although the dialog was never shown.
        child<QPushButton>(&dialog, "btn1")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.choice(), c.ctype);
    }
}

TEST(ConnTypeDialog, MqttOnlyWithRemote) {
    for (bool remote : {false, true}) {
        Tconn_type dialog(QStringLiteral("CHS"), remote);
        EXPECT_EQ(child<QRadioButton>(&dialog, "rb_mqtt")->isEnabled(), remote);
        EXPECT_EQ(child<QRadioButton>(&dialog, "rb_network")->text(),
                  languageText("conn_type", "CHS", "rb_network"));
    }
}

TEST(DiscoveryDialog, ListsEachHeardAddressOnceAndAppliesTheText) {
    lumo::DeviceList devices;
    // The dialog is built on this list and more devices are added to the same object below, so the
    // test holds only while the dialog reads the list itself and not a copy taken at construction.
    devices.AddDevice(QStringLiteral("first"), QStringLiteral("192.168.7.10"));
    devices.AddDevice(QStringLiteral("second"), QStringLiteral("192.168.7.11"));
    Twait_net dialog(devices, QStringLiteral("ENG"));
    auto* list = child<QComboBox>(&dialog, "cbb_device_ip");
    EXPECT_EQ(dialog.size(), QSize(403, 196));
    EXPECT_EQ(list->currentText(), QString());
    EXPECT_EQ(list->lineEdit()->placeholderText(), QStringLiteral("wait..."));
    EXPECT_EQ(child<QLabel>(&dialog, "lbl1")->text(), lumo::LocalIP());
    EXPECT_EQ(child<QProgressBar>(&dialog, "pb1")->height(), 4);
    dialog.show();

    // Heard before the dialog opened: listed at the first tick.
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
    EXPECT_EQ(list->itemText(0), QStringLiteral("192.168.7.10"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("192.168.7.11"));
    EXPECT_EQ(list->currentIndex(), 0);

    // A new name from a known address adds nothing; a new address is appended and item 0
    // selected again.
    list->setCurrentIndex(1);
    // Item 1 was selected just before so that the return to item 0 can be seen; the index was 0
    // already after the first fill.
    devices.AddDevice(QStringLiteral("renamed"), QStringLiteral("192.168.7.11"));
    devices.AddDevice(QStringLiteral("third"), QStringLiteral("192.168.7.12"));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 3; }));
    EXPECT_EQ(list->itemText(2), QStringLiteral("192.168.7.12"));
    EXPECT_EQ(list->currentIndex(), 0);
    // A progress value that moves shows that another tick has passed, so the count checked after
    // it tells whether a tick without news adds duplicates.
    const int progress = child<QProgressBar>(&dialog, "pb1")->value();
    ASSERT_TRUE(
        waitUntil([&] { return child<QProgressBar>(&dialog, "pb1")->value() != progress; }));
    EXPECT_EQ(list->count(), 3);

    // What the user typed goes out unchecked.
    list->hidePopup();
    list->setEditText(QStringLiteral("printer.local "));
    child<QPushButton>(&dialog, "btn1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.address(), QStringLiteral("printer.local "));
}

TEST(DiscoveryDialog, AFullDeviceListIsListedOnceInTheOrderHeard) {
    lumo::DeviceList devices;
    auto address = [](int i) { return QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250); };
    for (int i = 0; i < lumo::kMaxDevices / 2; ++i) devices.AddDevice(QStringLiteral("n"), address(i));
    Twait_net dialog(devices, QStringLiteral("ENG"));
    auto* list = child<QComboBox>(&dialog, "cbb_device_ip");
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return list->count() == lumo::kMaxDevices / 2; }));
    // The rest arrive while the dialog is open, with names changed on some already listed.
    for (int i = 0; i < lumo::kMaxDevices; ++i) devices.AddDevice(QStringLiteral("m"), address(i));
    ASSERT_TRUE(waitUntil([&] { return list->count() == lumo::kMaxDevices; }));
    for (int i = 0; i < lumo::kMaxDevices; ++i) ASSERT_EQ(list->itemText(i), address(i));
    EXPECT_EQ(list->currentIndex(), 0);
    list->hidePopup();
}

TEST(DiscoveryDialog, ApplyWithNothingChosenOrTypedSaysSoAndStaysOpen) {
    lumo::DeviceList none;
    for (const char* language : {"ENG", "CHS"}) {
        Twait_net dialog(none, QLatin1String(language));
        auto* list = child<QComboBox>(&dialog, "cbb_device_ip");
        EXPECT_EQ(list->lineEdit()->placeholderText(),
                  languageText("wait_net", language, "msg001"));
        QStringList shown;
        // The responder answers kOk itself, so the click below returns, and records the text. It
        // holds a reference to shown, which lives for one pass, hence the reset before the pass
        // ends.
        SFunc::setMessageResponder([&](const SFunc::MessageRecord& r) {
            shown << r.text;
            return SFunc::kOk;
        });
        dialog.show();
        // Blanks count as nothing typed, so both entries must lead to the same message.
        for (const char* typed : {"", "   "}) {
            list->setEditText(QLatin1String(typed));
            child<QPushButton>(&dialog, "btn1")->click();
        }
        SFunc::setMessageResponder({});
        EXPECT_TRUE(dialog.isVisible());
        // 0 is both the starting result and QDialog::Rejected, so visibility is what tells a
        // dialog left open from one that was dismissed.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(shown, QStringList(2, languageText("wait_net", language, "msg002")));
    }
}

TEST(MqttWaitDialog, ApplyHandsOverTheIdentifierTheCheckLetsThrough) {
    QStringList shown;
    SFunc::setMessageResponder([&](const SFunc::MessageRecord& r) {
        shown << r.text;
        return SFunc::kOk;
    });
    // The check returns a Message: one with text refuses the identifier, an empty one lets it
    // through.
    Twait_mqtt dialog(QStringLiteral("ENG"), [](const QString& id) {
        return id.contains(u'#') ? lumo::Message::plain(QStringLiteral("no wildcards"))
                                 : lumo::Message();
    });
    EXPECT_EQ(child<QLabel>(&dialog, "lbl1")->text(), languageText("wait_mqtt", "ENG", "lbl1"));
    dialog.show();
    auto* id = child<QLineEdit>(&dialog, "edt_clientid");
    id->setText(QStringLiteral("printer/#"));
    child<QPushButton>(&dialog, "btn1")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(shown, QStringList{"no wildcards"});
    // The same dialog is used again, so a refusal must leave it able to accept a corrected
    // identifier.
    id->setText(QStringLiteral("PS-0042"));
    child<QPushButton>(&dialog, "btn1")->click();
    SFunc::setMessageResponder({});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.identifier(), QStringLiteral("PS-0042"));
}
