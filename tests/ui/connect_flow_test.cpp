// The connect flow: the first one opening by itself, each link's wait dialog closed without a
// device, and the network link against lumo-sim: a full Home page, a reply lacking "4g", and a
// refused connection.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include "compacket.h"
#include "discovery.h"
#include "mosquitto_broker.h"
#include "pages/home_page/home_page.h"
#include "sim_process.h"
#include "window_support.h"

using namespace uitest;

namespace {

// Runs the main window from start-up through the connect flow and checks what is left behind: the
// link chosen, the ready state, the status panels and the boxes of the Home page. A test first
// prepares its simulator or broker, where it needs one, and config.ini, because the window reads
// its settings when it is built. It then tells a ModalDriver how to answer the expected dialogs
// and shows the window, which sets the flow going. waitUntil keeps events running until the result
// is there; message boxes end up in messages_, where tests count and read them.
QColor addPrinterColour(Tmain& w) {
    return child<QPushButton>(&w, "btn_addprinter")->palette().color(QPalette::ButtonText);
}

QString text(Tmain& w, const char* box) {
    return child<QLineEdit>(&w, box)->text();
}
QString memo(Tmain& w, const char* box) {
    return child<QPlainTextEdit>(&w, box)->toPlainText();
}

// The boxes for the four entries of the reply's "usb" array, in the same order.
const char* const kUsbMemos[] = {"val_usb0", "val_usb1", "val_usb2", "val_usb3"};

}  // namespace

// Both dialogs are turned down. Rejecting conn_type does not end the flow: wait_usb follows, so
// USB is the link taken when nothing is picked, and the window stays at kConnecting with the USB
// message.
TEST_F(WindowTest, FirstConnectFlowOpensByItselfOnceAndAddPrinterBlinksMeanwhile) {
    auto w = makeWindow();

    // The caption colour from start-up on: maroon, then black, red, black... every second,
    // also while a dialog is open.
    QList<QColor> seen;
    bool dialogOpen = false;
    int changesWhileOpen = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QColor c = addPrinterColour(*w);
        // Sampled every 20 ms but recorded only on a change, so seen holds one entry for each step
        // of the blinking and its length serves as a clock.
        if (!seen.isEmpty() && seen.last() == c) return;
        seen << c;
        // A bool added to the count: 1 while conn_type is open, otherwise 0.
        changesWhileOpen += dialogOpen;
    });
    watch.start(20);

    ModalDriver driver;
    driver.expect(
        QStringLiteral("conn_type"),
        [&](QDialog* d) {
            dialogOpen = false;
            d->reject();
        },
        [&](QDialog*) {
            // This function is the condition the driver waits for before it answers the dialog.
            // Holding conn_type open until two changes were seen proves that the blinking goes on
            // inside the modal loop.
            dialogOpen = true;
            return changesWhileOpen >= 2;
        });
    driver.expect(QStringLiteral("wait_usb"), [](QDialog* d) { d->reject(); });
    w->show();
    ASSERT_TRUE(waitUntil([&] { return driver.done(); }));
    EXPECT_EQ(w->statusText(Tmain::kPanelMessage), languageText("main", "ENG", "msg018"));
    EXPECT_EQ(w->isready(), Tmain::kConnecting);

    // Two more ticks later it has not opened again.
    const qsizetype before = seen.size();
    // Gives a repeated opening about two seconds to happen; it would then show up as a further
    // name in driver.opened below.
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= before + 2; }));
    // Only the first five colours are compared, as a slow run may have recorded more.
    EXPECT_EQ(seen.mid(0, 5),
              (QList<QColor>{QColor(128, 0, 0), Qt::black, Qt::red, Qt::black, Qt::red}));
    EXPECT_EQ(driver.opened,
              (QStringList{QStringLiteral("conn_type"), QStringLiteral("wait_usb")}));
    EXPECT_TRUE(driver.unexpected.isEmpty());
    EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(WindowTest, UsbWaitClosesOnceThePrintServerIsPluggedInAndTheHomePageFillsOverUsb) {
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("usb"));
    lumo::test::SimProcess sim(
        {QStringLiteral("--usb"), tree, QStringLiteral("--name"), QStringLiteral("On the cable")});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    ASSERT_FALSE(sim.waitForLine("usb ").isEmpty());
    sim.process().write("unplug\n");  // plugged in only once the dialog waits for it
    // Waits for the confirmation, so the window is not started while the print server is still in
    // the tree; the wait dialog would then have nothing to wait for.
    ASSERT_FALSE(sim.waitForLine("usb unplugged").isEmpty());
    // Points the window's USB search at the simulator's tree instead of the system's: with the
    // tree at /tmp/x/usb it looks in /tmp/x/usb/sys and /tmp/x/usb/dev.
    writeConfig(QStringLiteral("[usb]\nsysfs_root=%1/sys\ndev_root=%1/dev\n").arg(tree).toUtf8());

    auto w = makeWindow();
    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), pickLink("rb_usb"));
    // The dialog is not closed here. It has to close by itself once it finds the print server.
    driver.expect(QStringLiteral("wait_usb"), [&](QDialog*) { sim.process().write("plug\n"); });
    w->show();
    // The driver is done as soon as "plug" is written, while wait_usb is still open, hence the
    // second condition.
    ASSERT_TRUE(waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(u' ').toStdString();
    EXPECT_EQ(w->ctype(), lumo::kWayUsb);
    EXPECT_EQ(w->isready(), Tmain::kReady);
    EXPECT_EQ(w->statusText(Tmain::kPanelUsb), QStringLiteral("USB"));
    EXPECT_EQ(w->statusText(Tmain::kPanelMessage), languageText("main", "ENG", "msg018"));
    // The page is filled by an exchange with the device, which may end later than the dialog
    // closes, so the name gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !text(*w, "val_name").isEmpty(); }));
    EXPECT_EQ(text(*w, "val_name"), QStringLiteral("On the cable"));
    EXPECT_TRUE(messages_.boxes.empty());

    // Unplugged: the indicator empties at the next poll.
    sim.process().write("unplug\n");
    EXPECT_TRUE(waitUntil([&] { return w->statusText(Tmain::kPanelUsb).isEmpty(); }));
}

TEST_F(WindowTest, UnpluggingDuringAnExchangeEndsItAtOnceWithTheErrorBox) {
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("usb"));
    // The delay of 3 seconds leaves a wide gap between the command and its reply for the
    // unplugging to fall into.
    lumo::test::SimProcess sim(
        {QStringLiteral("--usb"), tree, QStringLiteral("--delay-ms"), QStringLiteral("3000")});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    ASSERT_FALSE(sim.waitForLine("usb ").isEmpty());
    writeConfig(QStringLiteral("[usb]\nsysfs_root=%1/sys\ndev_root=%1/dev\n").arg(tree).toUtf8());

    auto w = makeWindow();
    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), pickLink("rb_usb"));
    // Announced so that it does not count as unexpected, but with a condition that stays false the
    // driver leaves it alone. The driver is therefore never done, and the test waits for the
    // message box instead.
    driver.expect(
        QStringLiteral("wait_usb"), [](QDialog*) {}, [](QDialog*) { return false; });
    // The Home page's first fill waits for the slow device; the cable comes out meanwhile.
    // Missed, the unplug would end the read at its limit with no reply and no box at all.
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // An override cursor is taken as the sign that an exchange is under way. The timer can see
        // it because events are still handled during the exchange.
        if (!QApplication::overrideCursor()) return;
        probe.stop();
        sim.process().write("unplug\n");
    });
    probe.start();
    w->show();
    ASSERT_TRUE(waitUntil([&] { return !messages_.boxes.empty(); }));
    EXPECT_EQ(messages_.boxes[0].kind, SFunc::kError);
    EXPECT_TRUE(messages_.boxes[0].text.contains(QStringLiteral("USB")))
        << messages_.boxes[0].text.toStdString();
    // No reply arrived, so nothing of it may have reached the page.
    EXPECT_EQ(text(*w, "val_name"), QString());
}

TEST_F(WindowTest, MqttConnectThroughABrokerFillsTheHomePage) {
    lumo::test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    const QString brokerAt = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    lumo::test::SimProcess sim({QStringLiteral("--mqtt"), brokerAt, QStringLiteral("--id"),
                                QStringLiteral("PS-7"), QStringLiteral("--mqtt-password-file"),
                                broker.passwordFile(), QStringLiteral("--name"),
                                QStringLiteral("Far away")});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    ASSERT_FALSE(sim.waitForLine("mqtt ").isEmpty()) << sim.errors().toStdString();
    // Has to come before makeWindow, like any other setting the window takes at start-up.
    useBroker(broker);
    auto w = makeWindow();

    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), pickLink("rb_mqtt"));
    // Must equal the simulator's --id, since over MQTT the identifier takes the place of an
    // address; deviceAddress() returns it below.
    driver.expect(QStringLiteral("wait_mqtt"), giveIdentifier(QStringLiteral("PS-7")));
    w->show();
    ASSERT_TRUE(waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(w->ctype(), lumo::kWayMqtt);
    EXPECT_EQ(w->isready(), Tmain::kReady);
    EXPECT_EQ(w->deviceAddress(), QStringLiteral("PS-7"));
    // Also ends on a message box, so a failed query is reported at once with its text rather than
    // after the full time limit.
    ASSERT_TRUE(
        waitUntil([&] { return !text(*w, "val_name").isEmpty() || !messages_.boxes.empty(); }));
    EXPECT_EQ(text(*w, "val_name"), QStringLiteral("Far away"));
    // The streamed part is evaluated only when the check fails, that is when there is a box, so
    // front() is not called on an empty list.
    EXPECT_TRUE(messages_.boxes.empty()) << messages_.boxes.front().text.toStdString();
    EXPECT_TRUE(driver.unexpected.isEmpty());

    // Firmware cannot travel over this link: both updates refuse before anything is sent or
    // asked, the online one without a word to the update server.
    w->showPage(Tmain::kUpdate);
    // Any file that exists will do. With one named, the refusal cannot be put down to a missing
    // file.
    child<QLineEdit>(w.get(), "edt_filename")->setText(QStringLiteral(LUMO_SIM));
    const struct {
        const char* button;
        const char* says;
    } refusals[] = {{"btn9", "msg022"}, {"btn_auto_update", "upd_online_mqtt"}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.button);
        // Emptied for each button, so the count of 1 below covers this click alone.
        messages_.boxes.clear();
        child<QPushButton>(w.get(), r.button)->click();
        ASSERT_EQ(messages_.boxes.size(), 1u);
        EXPECT_EQ(messages_.boxes[0].kind, SFunc::kPlain);
        EXPECT_EQ(messages_.boxes[0].text, SFunc::Language_Msg(w.get(), "ENG", r.says));
    }
    EXPECT_TRUE(child<QPlainTextEdit>(w.get(), "mmo_http")->toPlainText().isEmpty());
}

TEST_F(WindowTest, WaitDialogClosedWithoutDeviceLeavesTheWindowNotReady) {
    struct Case {
        const char* radio;
        const char* waitDialog;
        int ctype;
        const char* message;
    };
    const Case cases[] = {{"rb_usb", "wait_usb", lumo::kWayUsb, "msg018"},
                          {"rb_network", "wait_net", lumo::kWayNet, "msg019"},
                          {"rb_mqtt", "wait_mqtt", lumo::kWayMqtt, "msg021"}};
    writeConfig("[system]\nremote=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        // A new window for each link, because the flow opens by itself only once per window.
        auto w = makeWindow();
        ModalDriver driver;
        driver.expect(QStringLiteral("conn_type"), pickLink(c.radio));
        driver.expect(QString::fromLatin1(c.waitDialog), [](QDialog* d) { d->reject(); });
        w->show();
        ASSERT_TRUE(waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); }));
        // The choice of link outlives the closed wait dialog; only the address is missing, and so
        // the state stays at kConnecting.
        EXPECT_EQ(w->ctype(), c.ctype);
        EXPECT_EQ(w->isready(), Tmain::kConnecting);
        EXPECT_EQ(w->statusText(Tmain::kPanelMessage), languageText("main", "ENG", c.message));
        EXPECT_EQ(w->deviceAddress(), QString());
        EXPECT_EQ(text(*w, "val_name"), QString());
        // Not ready: Refresh sends nothing (a query would fail for want of an address).
        child<QPushButton>(w.get(), "btn_Refresh")->click();
        EXPECT_EQ(text(*w, "val_name"), QString());
        EXPECT_TRUE(driver.unexpected.isEmpty());
    }
    EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(WindowTest, NetworkConnectThroughDiscoveryFillsTheHomePage) {
    // Every value differs from the others, so one written into the wrong box is noticed. Two USB
    // entries have "none" as their device and must still be shown with port and info.
    const QJsonObject state{
        {"name", "Lab Printer 7"},
        {"hardware", "HW-9"},
        {"software", "FW 4.5.6"},
        {"eth0", QJsonObject{{"ip", "192.168.1.20"}, {"mac", "00:11:22:33:44:55"}}},
        {"wlan", QJsonObject{{"ip", "10.0.1.20"}, {"mac", "00:11:22:33:44:66"}}},
        {"4g", QJsonObject{{"ip", "100.64.0.9"}, {"mac", "00:11:22:33:44:77"}}},
        {"usb",
         QJsonArray{QJsonObject{{"dev", "/dev/usb/lp0"}, {"port", 9100}, {"info", "Receipt"}},
                    QJsonObject{{"dev", "/dev/usb/lp1"}, {"port", 9101}, {"info", "Laser"}},
                    QJsonObject{{"dev", "none"}, {"port", 9102}, {"info", "none"}},
                    QJsonObject{{"dev", "none"}, {"port", 19103}, {"info", "x"}}}},
        {"mqtt", QJsonObject{{"dvsno", "DN-4242"}}}};
    const QString stateFile = dir_.filePath(QStringLiteral("state.json"));
    {
        // The inner block closes the file, and so flushes it, before the simulator is started and
        // reads it.
        QFile f(stateFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(state).toJson());
    }
    // The simulator announces to the window's discovery port, and the window reads the
    // simulator's command port from config.ini at start-up.
    const quint16 discoveryPort = freeUdpPort();
    // Announcing every 0.2 seconds lets the dialog hear the simulator soon after it opens,
    // whichever of the two is up first.
    lumo::test::SimProcess sim({QStringLiteral("--state"), stateFile, QStringLiteral("--announce"),
                                QStringLiteral("127.0.0.1:%1").arg(discoveryPort),
                                QStringLiteral("--announce-every"), QStringLiteral("0.2")});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    // The simulator picks its own command port, so config.ini can be written only once it runs,
    // and the window built only after that.
    writeConfig(QStringLiteral("[network]\ncommand_port=%1\n").arg(sim.port()).toLatin1());
    auto w = makeWindow(QString(), discoveryPort);
    ASSERT_EQ(w->discoveryPort(), discoveryPort);

    QString localAddresses;
    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), pickLink("rb_network"));
    driver.expect(
        QStringLiteral("wait_net"),
        [&](QDialog* d) {
            auto* list = child<QComboBox>(d, "cbb_device_ip");
            // Copied while the dialog exists; it is compared with LocalIP() after the dialog has
            // gone.
            localAddresses = child<QLabel>(d, "lbl1")->text();
            list->hidePopup();
            // The first heard address is item 0, which each new address selects.
            EXPECT_EQ(list->currentText(), QStringLiteral("127.0.0.1"));
            child<QPushButton>(d, "btn1")->click();
        },
        [](QDialog* d) {
            // The driver holds back until the announcement has put the address into the list.
            // Pressing btn1 earlier would hand over an address the test had not yet seen arrive.
            return child<QComboBox>(d, "cbb_device_ip")->findText(QStringLiteral("127.0.0.1")) >= 0;
        });
    w->show();
    ASSERT_TRUE(waitUntil([&] { return driver.done() && !text(*w, "val_name").isEmpty(); }));

    EXPECT_EQ(localAddresses, lumo::LocalIP());
    EXPECT_EQ(w->deviceAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(w->ctype(), lumo::kWayNet);
    EXPECT_EQ(w->isready(), Tmain::kReady);
    EXPECT_EQ(w->statusText(Tmain::kPanelMessage), languageText("main", "ENG", "msg019"));
    EXPECT_EQ(text(*w, "val_name"), QStringLiteral("Lab Printer 7"));
    EXPECT_EQ(text(*w, "val_hardware"), QStringLiteral("HW-9"));
    EXPECT_EQ(text(*w, "val_software"), QStringLiteral("FW 4.5.6"));
    EXPECT_FALSE(text(*w, "val_runtime").isEmpty());
    // The address and the MAC of one interface are joined by " | "; printServerAddresses() later
    // takes the part before the first space, here 192.168.1.20.
    EXPECT_EQ(text(*w, "val_eth0"), QStringLiteral("192.168.1.20 | 00:11:22:33:44:55"));
    EXPECT_EQ(text(*w, "val_wlan"), QStringLiteral("10.0.1.20 | 00:11:22:33:44:66"));
    EXPECT_EQ(text(*w, "val_4g"), QStringLiteral("100.64.0.9 | 00:11:22:33:44:77"));
    EXPECT_EQ(memo(*w, "val_usb0"), QStringLiteral("/dev/usb/lp0\n9100\nReceipt"));
    EXPECT_EQ(memo(*w, "val_usb1"), QStringLiteral("/dev/usb/lp1\n9101\nLaser"));
    EXPECT_EQ(memo(*w, "val_usb2"), QStringLiteral("none\n9102\nnone"));
    EXPECT_EQ(memo(*w, "val_usb3"), QStringLiteral("none\n19103\nx"));
    EXPECT_EQ(w->statusText(Tmain::kPanelDeviceNo), QStringLiteral("DN-4242"));
    // The printer wizard's list: the address before the first space of eth0 and wlan.
    EXPECT_EQ(w->homePage()->printServerAddresses(),
              (QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.1.20")}));
    EXPECT_TRUE(driver.unexpected.isEmpty());
    EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(WindowTest, ReplyWithoutFourGFillsUpToWlanThenShowsTheErrorBoxAndNoEarlierValue) {
    lumo::test::SimProcess sim({QStringLiteral("--omit"), QStringLiteral("4g")});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    writeConfig(QStringLiteral("[network]\ncommand_port=%1\n").arg(sim.port()).toLatin1());
    // Given an address, the window connects straight away: no dialog opens, as driver.opened
    // confirms at the end.
    auto w = makeWindow(QStringLiteral("127.0.0.1"));
    // Stands for what a device connected before has left. These are the boxes that come after
    // wlan, which a reply lacking "4g" does not get to fill.
    child<QLineEdit>(w.get(), "val_4g")->setText(QStringLiteral("earlier"));
    for (const char* box : kUsbMemos)
        child<QPlainTextEdit>(w.get(), box)->setPlainText(QStringLiteral("earlier"));
    w->setDeviceNumber(QStringLiteral("earlier"));

    ModalDriver driver;  // --connect goes without dialogs
    w->show();
    ASSERT_TRUE(waitUntil([&] { return !messages_.boxes.empty(); }));
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_EQ(messages_.boxes[0].kind, SFunc::kError);
    // The message names the missing key, so the user can tell which part of the reply was lacking.
    EXPECT_TRUE(messages_.boxes[0].text.contains(QStringLiteral("4g")))
        << messages_.boxes[0].text.toStdString();

    // Read before "4g" is missed, these values stay on the page although the fill broke off.
    for (const char* box : {"val_name", "val_hardware", "val_software", "val_runtime"})
        EXPECT_FALSE(text(*w, box).isEmpty()) << box;
    EXPECT_TRUE(text(*w, "val_eth0").contains(QStringLiteral(" | ")));
    EXPECT_TRUE(text(*w, "val_wlan").contains(QStringLiteral(" | ")));
    // What an earlier device showed is gone, not left beside this device's values.
    EXPECT_EQ(text(*w, "val_4g"), QString());
    for (const char* box : kUsbMemos) EXPECT_EQ(memo(*w, box), QString()) << box;
    EXPECT_EQ(w->statusText(Tmain::kPanelDeviceNo), QString());
    // An incomplete reply does not undo the connection: the address is still held and Refresh can
    // be tried again.
    EXPECT_EQ(w->isready(), Tmain::kReady);
    EXPECT_TRUE(driver.opened.isEmpty());
}

TEST_F(WindowTest, RefusedConnectionReachesTheErrorBoxWithTheAddress) {
    // A port on which nothing listens, so the connection is refused at once and no time limit has
    // to run out.
    const quint16 port = closedTcpPort();
    writeConfig(QStringLiteral("[network]\ncommand_port=%1\n").arg(port).toLatin1());
    auto w = makeWindow();
    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), pickLink("rb_network"));
    // No print server announces itself: the address is typed, and handed over as typed.
    driver.expect(QStringLiteral("wait_net"), [](QDialog* d) {
        child<QComboBox>(d, "cbb_device_ip")->setEditText(QStringLiteral("127.0.0.1"));
        child<QPushButton>(d, "btn1")->click();
    });
    w->show();
    ASSERT_TRUE(waitUntil([&] { return !messages_.boxes.empty(); }));
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_EQ(messages_.boxes[0].kind, SFunc::kError);
    EXPECT_EQ(messages_.boxes[0].caption, QString::fromUtf8(SFunc::kApplicationTitle));
    // The port shown has to be the one from config.ini, which shows that the setting was used and
    // not a built-in value.
    EXPECT_TRUE(messages_.boxes[0].text.contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << messages_.boxes[0].text.toStdString();
    EXPECT_EQ(w->deviceAddress(), QStringLiteral("127.0.0.1"));
    // kReady means that a device address was taken over, not that the device answered. The failed
    // query leaves the state as it is and the page empty.
    EXPECT_EQ(w->isready(), Tmain::kReady);
    EXPECT_EQ(text(*w, "val_name"), QString());
    EXPECT_TRUE(driver.unexpected.isEmpty());
}

TEST_F(WindowTest, AddPrinterOpensTheWizardWithoutADevice) {
    auto w = shownIdleWindow();
    ModalDriver driver;
    driver.expect(QStringLiteral("prt_wizard"), [](QDialog* d) { d->reject(); });
    // Queued because the wizard is modal: a direct click would not return before the driver had
    // closed it.
    QTimer::singleShot(0, child<QPushButton>(w.get(), "btn_addprinter"), &QPushButton::click);
    ASSERT_TRUE(waitUntil([&] { return driver.done(); }));
    EXPECT_EQ(driver.opened, QStringList{QStringLiteral("prt_wizard")});
    // The wizard neither needs a connected device nor changes the state of the connection.
    EXPECT_EQ(w->isready(), Tmain::kConnecting);
    EXPECT_TRUE(messages_.boxes.empty());
}
