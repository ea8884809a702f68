// The remote printing parameters dialog against a simulated print server: the fill, documents
// without "yinbao" or "mqtt", a refused connection, Apply with and without the MAC address and
// the restart (the order of the commands as lumo-sim logs them), the device's refusal, the
// derived MAC addresses, a bad device number, the Enter key, and the dialog in the main window.
#include "remote_par/remote_par.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "main_window/main_window.h"
#include "message.h"
#include "paths.h"
#include "sim_fixture.h"

using namespace pagetest;

namespace {

const QJsonObject kSys{{"appid", "sys-app"},
                       {"appkey", "sys-secret"},
                       {"dvsno", "LUMO0000255"},
                       {"server_url", "tcp://mq.example.com:1883"}};
const QJsonObject kYinbao{{"appid", "yb-app"},
                          {"appkey", "yb-secret"},
                          {"dvsno", "YB-77"},
                          {"server_url", "ssl://yinbao.example.com:8883"}};
const QJsonObject kState{{"mqtt", kSys}, {"yinbao", kYinbao}};

const char* const kBoxes[] = {"edt_sys_appid", "edt_sys_appkey", "mmo_sys_url", "edt_sys_dvsno",
                              "edt_yb_appid",  "edt_yb_appkey",  "mmo_yb_url",  "edt_yb_dvsno"};

QString dialogMessage(const char* key, const QString& language = QStringLiteral("ENG")) {
    return SFunc::Language_Msg(QStringLiteral("remote_par"), language, QLatin1String(key));
}

// What lumo-sim --log-commands prints for each command (not its ready line "command-port N").
const QRegularExpression kCommandLine(QStringLiteral("^command( |$)"));

// The responder's record of the dialog's msg002 box.
QString msg002() {
    return QStringLiteral("?%1:1").arg(dialogMessage("msg002"));
}

class RemoteParTest : public ::testing::Test {
protected:
    // A simulator that logs every command it receives, in this state, with the dialog's
    // context pointed at it; the dialog is opened by open().
    void start(const QStringList& options = {}, const QJsonObject& state = kState) {
        sim = std::make_unique<Sim>(QStringList{QStringLiteral("--log-commands")} + options);
        if (!state.isEmpty()) sim->writeState(state);
        ASSERT_TRUE(sim->start());
        ctx = std::make_unique<SimContext>(sim->port());
        SFunc::Language_Set(ctx->mainWindow(), ctx->language());
    }
    void open() {
        dialog = std::make_unique<Tremote_par>(*ctx, ctx->mainWindow());
        dialog->show();
    }
    // The commands the simulator received since the last call, in order.
    QStringList commands() {
        QStringList all;
        for (const QString& line : sim->output())
            if (kCommandLine.match(line).hasMatch()) all << line.mid(8);
        const QStringList fresh = all.mid(seen_);
        seen_ = int(all.size());
        return fresh;
    }
    template <typename W>
    W* get(const char* name) {
        W* w = dialog->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }
    QCheckBox* check(const char* name) { return get<QCheckBox>(name); }
    // A box's text, single- or multi-line.
    QString text(const char* name) {
        if (auto* memo = dialog->findChild<QPlainTextEdit*>(QLatin1String(name)))
            return memo->toPlainText();
        return edit(name)->text();
    }
    QStringList texts() {
        QStringList list;
        for (const char* name : kBoxes) list << text(name);
        return list;
    }
    void apply() { get<QPushButton>("btn1")->click(); }
    QString errorText(int i = 0) { return boxes.shown().at(i).text; }

    Boxes boxes;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<SimContext> ctx;
    std::unique_ptr<Tremote_par> dialog;  // before ctx goes: ctx owns its parent

private:
    int seen_ = 0;
};

QStringList values(const QJsonObject& sys, const QJsonObject& yinbao) {
    QStringList list;
    for (const QJsonObject* o : {&sys, &yinbao})
        for (const char* member : {"appid", "appkey", "server_url", "dvsno"})
            list << o->value(QLatin1String(member)).toString();
    return list;
}

TEST_F(RemoteParTest, FillsTheEightBoxesFromTheDeviceWithTheKeysMasked) {
    start();
    ctx->ready = false;  // the dialog asks whatever the connection state
    open();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(commands(), QStringList{"get_system_info"});
    EXPECT_EQ(texts(), values(kSys, kYinbao));
    EXPECT_EQ(edit("edt_sys_appkey")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("edt_yb_appkey")->echoMode(), QLineEdit::Password);
    for (const char* name : {"edt_sys_appid", "edt_sys_dvsno", "edt_yb_appid", "edt_yb_dvsno"})
        EXPECT_EQ(edit(name)->echoMode(), QLineEdit::Normal) << name;
    EXPECT_FALSE(edit("edt_sys_dvsno")->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(check("chk_reboot")->isChecked());
    EXPECT_TRUE(check("chk_mac")->isChecked());

    // The captions come from the dialog's language file; the first tab is shown.
    auto* tabs = get<QTabWidget>("pgc1");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(dialog->windowTitle(), dialogMessage("TITLE"));
    EXPECT_EQ(tabs->tabText(0), dialogMessage("ts1"));
    EXPECT_EQ(tabs->tabText(1), dialogMessage("ts2"));
    EXPECT_EQ(get<QLabel>("lbl2")->text(), dialogMessage("lbl2"));
    EXPECT_EQ(get<QPushButton>("btn1")->text(), dialogMessage("btn1"));
    EXPECT_EQ(check("chk_mac")->text(), dialogMessage("chk_mac"));
    EXPECT_EQ(dialog->size(), QSize(414, 233));
}

TEST_F(RemoteParTest, CaptionsInChinese) {
    start();
    ctx->lang = QStringLiteral("CHS");
    open();
    const QString chs = QStringLiteral("CHS");
    EXPECT_EQ(dialog->windowTitle(), dialogMessage("TITLE", chs));
    EXPECT_EQ(get<QTabWidget>("pgc1")->tabText(1), dialogMessage("ts2", chs));
    EXPECT_EQ(get<QLabel>("lbl8")->text(), dialogMessage("lbl8", chs));
    EXPECT_EQ(check("chk_reboot")->text(), dialogMessage("chk_reboot", chs));
}

TEST_F(RemoteParTest, WithoutYinbaoItsFourBoxesStayEmptyAndApplyStillWorks) {
    start({QStringLiteral("--omit"), QStringLiteral("yinbao")});
    open();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(texts(), values(kSys, {}));
    check("chk_mac")->setChecked(false);
    apply();
    EXPECT_EQ(boxes.keys(), QStringList{msg002()});
    EXPECT_EQ(commands(), (QStringList{"get_system_info", "set_remote"}));
    EXPECT_EQ(stateAt(sim->state(), "mqtt"), kSys);
}

TEST_F(RemoteParTest, WithoutMqttApplyIsRefusedAndNothingIsSent) {
    // Sending would overwrite the device's SYS parameters with the empty boxes.
    start({QStringLiteral("--omit"), QStringLiteral("mqtt")});
    open();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(texts(), values({}, kYinbao));
    const QByteArray before = sim->stateBytes();
    for (bool mac : {true, false}) {
        boxes.clear();
        check("chk_mac")->setChecked(mac);
        apply();
        ASSERT_EQ(boxes.keys(), QStringList{"error:4"});
        EXPECT_EQ(errorText(), lumo::Message("err_remote_not_read").english());
    }
    EXPECT_EQ(commands(), QStringList{"get_system_info"});
    EXPECT_EQ(sim->stateBytes(), before);
}

TEST_F(RemoteParTest, ARefusedConnectionShowsTheErrorBoxAndOpensEmptyThenApplyIsRefused) {
    start();
    const int port = sim->port();
    sim->stop();
    ctx->usePort(port);
    open();
    ASSERT_EQ(boxes.keys(), QStringList{"error:4"});
    EXPECT_TRUE(errorText().contains(QString::number(port)) && errorText().contains("refused"))
        << errorText().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(texts(), QStringList(8, QString()));

    // A print server that answers now still does not get the empty boxes.
    Sim live({QStringLiteral("--log-commands")});
    ASSERT_TRUE(live.start());
    ctx->usePort(live.port());
    boxes.clear();
    apply();
    ASSERT_EQ(boxes.keys(), QStringList{"error:4"});
    EXPECT_EQ(errorText(), lumo::Message("err_remote_not_read").english());
    EXPECT_EQ(live.output().filter(kCommandLine), QStringList{});
}

TEST_F(RemoteParTest, ApplyWithBothOffSendsExactlyOneCommandWithTheEditedBoxes) {
    start();
    open();
    commands();
    check("chk_mac")->setChecked(false);
    edit("edt_sys_appkey")->setText("new-secret");
    get<QPlainTextEdit>("mmo_yb_url")->setPlainText("ssl://other:8883/path");
    edit("edt_yb_dvsno")->setText("YB-78");
    apply();
    EXPECT_EQ(boxes.keys(), QStringList{msg002()});
    EXPECT_EQ(commands(), QStringList{"set_remote"});
    QJsonObject sys = kSys, yinbao = kYinbao;
    sys["appkey"] = "new-secret";
    yinbao["server_url"] = "ssl://other:8883/path";
    yinbao["dvsno"] = "YB-78";
    EXPECT_EQ(stateAt(sim->state(), "mqtt"), sys);
    EXPECT_EQ(stateAt(sim->state(), "yinbao"), yinbao);
    EXPECT_EQ(stateAt(sim->state(), "eth0.mac"), "02:4C:50:53:00:01");
    // The dialog stays open and keeps what was typed; a second Apply sends it again.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(text("edt_sys_appkey"), "new-secret");
    boxes.clear();
    apply();
    EXPECT_EQ(boxes.keys(), QStringList{msg002()});
    EXPECT_EQ(commands(), QStringList{"set_remote"});
}

TEST_F(RemoteParTest, ApplyWithBothOnSendsRemoteMacAndRebootInOrderWithTheMessageBeforeReboot) {
    start();
    open();
    commands();
    // The commands that had come when each box was shown.
    QStringList atBox;
    SFunc::setMessageResponder([&](const SFunc::MessageRecord& r) {
        atBox << QStringLiteral("%1 after %2").arg(r.text, commands().join(u','));
        return SFunc::kOk;
    });
    check("chk_reboot")->setChecked(true);
    // The address follows the box at the time of Apply, not the value read from the device.
    edit("edt_sys_dvsno")->setText("LUMO0001234");
    apply();
    EXPECT_EQ(atBox, QStringList{dialogMessage("msg002") + " after set_remote,set_eth0_mac"});
    EXPECT_EQ(commands(), QStringList{"reboot"});
    EXPECT_EQ(stateAt(sim->state(), "eth0.mac"), "08:00:27:00:04:D2");
    EXPECT_EQ(stateAt(sim->state(), "mqtt.dvsno"), "LUMO0001234");
}

TEST_F(RemoteParTest, ARefusalShowsNoMessageButTheMacAndTheRestartStillGo) {
    start({QStringLiteral("--refuse-settings")});
    open();
    commands();
    check("chk_reboot")->setChecked(true);
    apply();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(commands(), (QStringList{"set_remote", "set_eth0_mac", "reboot"}));
}

TEST_F(RemoteParTest, TheMacAddressComesFromTheLastSevenCharactersOfTheSysDeviceNumber) {
    start();
    open();
    commands();
    const struct {
        const char* dvsno;
        const char* mac;
    } cases[] = {{"1", "08:00:27:00:00:01"},
                 {"255", "08:00:27:00:00:FF"},
                 {"9999999", "08:00:27:98:96:7F"},
                 {"A1234567", "08:00:27:12:D6:87"}};  // the leading letter is not counted
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dvsno);
        boxes.clear();
        edit("edt_sys_dvsno")->setText(QLatin1String(c.dvsno));
        apply();
        EXPECT_EQ(boxes.keys(), QStringList{msg002()});
        EXPECT_EQ(commands(), (QStringList{"set_remote", "set_eth0_mac"}));
        EXPECT_EQ(stateAt(sim->state(), "eth0.mac"), c.mac);
        EXPECT_EQ(stateAt(sim->state(), "mqtt.dvsno"), c.dvsno);
    }
}

TEST_F(RemoteParTest, ABadDeviceNumberIsRefusedBeforeAnythingIsSent) {
    start();
    open();
    commands();
    check("chk_reboot")->setChecked(true);
    const QByteArray before = sim->stateBytes();
    // A minus sign, a letter among the last seven, a blank, an empty box.
    for (const char* dvsno : {"-123456", "SIM0001", "LUMO123456 ", ""}) {
        SCOPED_TRACE(dvsno);
        boxes.clear();
        edit("edt_sys_dvsno")->setText(QLatin1String(dvsno));
        apply();
        ASSERT_EQ(boxes.keys(), QStringList{"error:4"});
        EXPECT_EQ(errorText(),
                  lumo::Message("err_dvsno_not_number",
                                {"SYS MQTT", QLatin1String(dvsno), dialogMessage("chk_mac")})
                      .english());
        EXPECT_EQ(commands(), QStringList{});
    }
    EXPECT_EQ(sim->stateBytes(), before);
    // Without the MAC address the same number is a plain parameter and goes out.
    check("chk_mac")->setChecked(false);
    check("chk_reboot")->setChecked(false);
    boxes.clear();
    apply();
    EXPECT_EQ(boxes.keys(), QStringList{msg002()});
    EXPECT_EQ(commands(), QStringList{"set_remote"});
    EXPECT_EQ(stateAt(sim->state(), "mqtt.dvsno"), "");
}

TEST_F(RemoteParTest, EnterInTheSysDeviceNumberAppliesAndSelectsItsText) {
    start();
    open();
    commands();
    check("chk_mac")->setChecked(false);
    QTest::keyClick(edit("edt_yb_dvsno"), Qt::Key_Return);
    QTest::keyClick(edit("edt_yb_appid"), Qt::Key_Enter);
    EXPECT_EQ(commands(), QStringList{});
    QLineEdit* dvsno = edit("edt_sys_dvsno");
    QTest::keyClicks(dvsno, "9");  // other keys type as usual
    EXPECT_EQ(dvsno->text(), "LUMO00002559");
    QTest::keyClick(dvsno, Qt::Key_Return);
    EXPECT_EQ(commands(), QStringList{"set_remote"});
    EXPECT_EQ(boxes.keys(), QStringList{msg002()});
    EXPECT_EQ(dvsno->selectedText(), "LUMO00002559");
    EXPECT_EQ(stateAt(sim->state(), "mqtt.dvsno"), "LUMO00002559");
    QTest::keyClick(dvsno, Qt::Key_Enter);  // the keypad's Enter too
    EXPECT_EQ(commands(), QStringList{"set_remote"});
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(RemoteParTest, ALinkErrorDuringApplyShowsTheErrorBoxAndEndsApply) {
    start();
    open();
    sim->stop();
    check("chk_reboot")->setChecked(true);
    apply();
    EXPECT_EQ(boxes.keys(), QStringList{"error:4"});
    EXPECT_TRUE(dialog->isVisible());
}

// The System page's button opens the dialog modally over the main window, filled from the
// connected print server, and closing it frees it.
TEST(RemoteParInMainWindow, TheSystemPageButtonOpensItModallyOverTheWindow) {
    Boxes boxes;
    Sim sim;
    sim.writeState(kState);
    ASSERT_TRUE(sim.start());
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[system]\nlanguage=ENG\nremote=1\n[network]\ncommand_port=%1\n")
                     .arg(sim.port())
                     .toUtf8());
    config.close();
    Tmain window(Tmain::Options{config.fileName(), lumo::dataDir(), quint16(0), QString()});
    window.connectTo(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(window.isReady());
    window.show();
    window.showPage(Tmain::kSystem);

    boxes.clear();
    QString seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<Tremote_par*>(QApplication::activeModalWidget());
        if (!d) return;
        poll.stop();
        seen = QStringLiteral("%1 %2 %3")
                   .arg(d->parentWidget() == &window ? "over-window" : "elsewhere")
                   .arg(d->isModal() ? "modal" : "modeless")
                   .arg(d->findChild<QLineEdit*>(QStringLiteral("edt_sys_appid"))->text());
        d->findChild<QPushButton*>(QStringLiteral("btn2"))->click();
    });
    poll.start();
    QPushButton* remote = window.findChild<QPushButton*>(QStringLiteral("btn_remote"));
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(remote->isVisible());
    remote->click();  // returns once the dialog is closed
    EXPECT_EQ(seen, "over-window modal sys-app");
    EXPECT_EQ(window.findChild<Tremote_par*>(), nullptr);
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
}

}  // namespace
