// What the window says when no reply comes: a print server that is not plugged in is named at
// once, before any question and with the page kept; an MQTT identifier nobody answers on is
// named with its broker and limit; and a reply lost with the cable after the device took the
// change says so, and the page is read again once the cable is back.
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "compacket.h"
#include "message.h"
#include "mosquitto_broker.h"
#include "sim_process.h"
#include "window_support.h"

using namespace uitest;

namespace {

QString text(Tmain& w, const char* box) {
    return child<QLineEdit>(&w, box)->text();
}

// A message of the main window's language file with its arguments, as the window shows it.
QString shown(const char* key, const QStringList& args = {}, const char* language = "ENG") {
    return lumo::fillIn(languageText("main", QLatin1String(language), QLatin1String(key)), args);
}

QStringList texts(const std::vector<SFunc::MessageRecord>& boxes) {
    QStringList list;
    for (const SFunc::MessageRecord& b : boxes) list << b.text;
    return list;
}

// lumo-sim on a simulated USB cable, with a state file, and the tool's config.ini pointing at it.
class UsbWindowTest : public WindowTest {
protected:
    void startSim() {
        sim = std::make_unique<lumo::test::SimProcess>(
            QStringList{QStringLiteral("--usb"), tree(), QStringLiteral("--state"), statePath(),
                        QStringLiteral("--name"), QStringLiteral("On the cable")});
        ASSERT_TRUE(sim->ok()) << sim->errors().toStdString();
        ASSERT_FALSE(sim->waitForLine("usb ").isEmpty());
        writeConfig(
            QStringLiteral("[system]\nremote=1\n[usb]\nsysfs_root=%1/sys\ndev_root=%1/dev\n")
                .arg(tree())
                .toUtf8());
    }
    // Connected over USB, the Home page filled from the device.
    std::unique_ptr<Tmain> connectedWindow() {
        auto w = makeWindow();
        ModalDriver driver;
        driver.expect(QStringLiteral("conn_type"), pickLink("rb_usb"));
        w->show();
        EXPECT_TRUE(waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(waitUntil([&] { return !text(*w, "val_name").isEmpty(); }));
        return w;
    }
    void send(const QByteArray& line, const QByteArray& answer) {
        sim->process().write(line + '\n');
        ASSERT_FALSE(sim->waitForLine(answer).isEmpty()) << line.constData();
    }
    QString tree() const { return usbDir_.filePath(QStringLiteral("usb")); }
    QString statePath() const { return usbDir_.filePath(QStringLiteral("state.json")); }
    QJsonObject state() const {
        QFile f(statePath());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                           : QJsonObject();
    }

    QTemporaryDir usbDir_;
    std::unique_ptr<lumo::test::SimProcess> sim;
};

TEST_F(UsbWindowTest, NothingPluggedInIsSaidAtOnceBeforeAnyQuestionAndThePageIsKept) {
    startSim();
    auto w = connectedWindow();
    ASSERT_EQ(text(*w, "val_name"), QStringLiteral("On the cable"));
    child<QLineEdit>(w.get(), "edt_filename")->setText(QStringLiteral(LUMO_SIM));
    send("unplug", "usb unplugged");

    const struct {
        const char* what;
        Tmain::PageIndex page;
        const char* button;
    } cases[] = {
        {"Refresh", Tmain::kHome, "btn_Refresh"},
        {"Modify", Tmain::kSystem, "btn1"},
        {"Remote printing parameters", Tmain::kSystem, "btn_remote"},
        {"Scan", Tmain::kNetwork, "btn5"},
        {"Update", Tmain::kUpdate, "btn9"},
        {"Online update", Tmain::kUpdate, "btn_auto_update"},
        {"Reboot", Tmain::kReboot, "btn6"},
    };
    ModalDriver driver(2000);  // the remote parameters dialog must not open at all
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w->showPage(c.page);
        messages_.boxes.clear();
        child<QPushButton>(w.get(), c.button)->click();
        EXPECT_EQ(texts(messages_.boxes), QStringList{shown("err_usb_absent")});
        EXPECT_EQ(messages_.count(SFunc::kQuestion), 0);
    }
    EXPECT_TRUE(driver.opened.isEmpty()) << driver.opened.join(u' ').toStdString();
    // Showing a page that reads the device says it as well.
    w->showPage(Tmain::kHome);
    messages_.boxes.clear();
    w->showPage(Tmain::kNetwork);
    EXPECT_EQ(texts(messages_.boxes), QStringList{shown("err_usb_absent")});

    w->showPage(Tmain::kHome);
    EXPECT_EQ(text(*w, "val_name"), QStringLiteral("On the cable"));
    w->switchLanguage(QStringLiteral("CHS"));
    messages_.boxes.clear();
    child<QPushButton>(w.get(), "btn_Refresh")->click();
    EXPECT_EQ(texts(messages_.boxes), QStringList{shown("err_usb_absent", {}, "CHS")});
    EXPECT_EQ(text(*w, "val_name"), QStringLiteral("On the cable"));
}

TEST_F(UsbWindowTest, ACablePulledAfterTheDeviceTookAChangeSaysSoAndThePageIsReadOnReplug) {
    startSim();
    auto w = connectedWindow();
    w->showPage(Tmain::kSystem);
    ASSERT_EQ(text(*w, "edt_name"), QStringLiteral("On the cable"));
    send("unplug-after-apply", "ok unplug-after-apply");

    messages_.boxes.clear();
    child<QLineEdit>(w.get(), "edt_name")->setText(QStringLiteral("Renamed"));
    child<QPushButton>(w.get(), "btn1")->click();
    const QString node = tree() + QStringLiteral("/dev/usb/lp0");
    ASSERT_EQ(messages_.boxes.size(), 2u);
    EXPECT_EQ(messages_.boxes[0].kind, SFunc::kQuestion);
    EXPECT_EQ(messages_.boxes[1].kind, SFunc::kError);
    EXPECT_EQ(
        messages_.boxes[1].text,
        shown("err_usb_reply_lost", {QStringLiteral("the print server on USB (%1)").arg(node)}));
    EXPECT_EQ(state().value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));

    // Whatever the box shows meanwhile, the device's own value comes back with the cable.
    ASSERT_FALSE(sim->waitForLine("usb unplugged").isEmpty());
    child<QLineEdit>(w.get(), "edt_name")->setText(QStringLiteral("typed meanwhile"));
    ASSERT_TRUE(waitUntil([&] { return w->statusText(Tmain::kPanelUsb).isEmpty(); }));
    send("plug", "usb plugged");
    EXPECT_TRUE(waitUntil([&] { return text(*w, "edt_name") == QStringLiteral("Renamed"); }))
        << text(*w, "edt_name").toStdString();
    EXPECT_EQ(messages_.boxes.size(), 2u) << texts(messages_.boxes).join(u'\n').toStdString();
}

TEST_F(WindowTest, AnMqttIdentifierNobodyAnswersOnIsNamedWithTheBrokerAndTheLimit) {
    lumo::test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    useBroker(broker, "read_timeout_ms=500\n");
    auto w = makeWindow();
    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), pickLink("rb_mqtt"));
    driver.expect(QStringLiteral("wait_mqtt"), giveIdentifier(QStringLiteral("PS-nobody")));
    w->show();
    ASSERT_TRUE(waitUntil([&] { return driver.done() && !messages_.boxes.empty(); }));
    const QStringList args{QStringLiteral("PS-nobody"),
                           QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                           QStringLiteral("0.5")};
    EXPECT_EQ(texts(messages_.boxes), QStringList{shown("err_mqtt_no_answer", args)});

    // The System page says it too, in the window's language.
    w->switchLanguage(QStringLiteral("CHS"));
    messages_.boxes.clear();
    w->showPage(Tmain::kSystem);
    EXPECT_EQ(texts(messages_.boxes), QStringList{shown("err_mqtt_no_answer", args, "CHS")});
}

}  // namespace
