// A wrong MQTT password corrected as the error box says (lumo-cli mqtt-password set) holds
// without a restart: at the next connect through the dialogs, and at the next exchange after a
// refused login.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "message_text.h"
#include "mosquitto_broker.h"
#include "sim_process.h"
#include "window_support.h"

using namespace uitest;

namespace {

const QString kDevice = QStringLiteral("PS-7");
const QString kName = QStringLiteral("Behind the broker");

// A print server behind a private broker. Its login is a user of its own, so no keychain entry
// made elsewhere stands in for the password the test stores.
class MqttPasswordTest : public WindowTest {
protected:
    void SetUp() override {
        qunsetenv("LUMO_MQTT_PASSWORD");
        ASSERT_TRUE(broker_.start());
        sim_ = std::make_unique<lumo::test::SimProcess>(
            QStringList{QStringLiteral("--mqtt"), brokerAt(), QStringLiteral("--id"), kDevice,
                        QStringLiteral("--mqtt-user"), QString::fromUtf8(broker_.user()),
                        QStringLiteral("--mqtt-password-file"), broker_.passwordFile(),
                        QStringLiteral("--name"), kName});
        ASSERT_TRUE(sim_->ok()) << sim_->errors().toStdString();
        ASSERT_FALSE(sim_->waitForLine("mqtt ").isEmpty()) << sim_->errors().toStdString();
        writeConfig(QStringLiteral("[system]\nremote=1\n[mqtt]\nhost=127.0.0.1\nport=%1\n"
                                   "user=%2\npassword=not-the-password\n")
                        .arg(broker_.port())
                        .arg(QString::fromUtf8(broker_.user()))
                        .toUtf8());
    }
    void TearDown() override { passwordCommand("clear", {}); }

    QString brokerAt() const { return QStringLiteral("127.0.0.1:%1").arg(broker_.port()); }
    // lumo-cli mqtt-password ACTION on the window's config.ini, input given on standard input.
    int passwordCommand(const char* action, const QByteArray& input) {
        QProcess cli;
        cli.start(QStringLiteral(LUMO_CLI),
                  {QStringLiteral("--config"), configPath(), QStringLiteral("mqtt-password"),
                   QLatin1String(action)});
        cli.write(input);
        cli.closeWriteChannel();
        if (!cli.waitForFinished(kLimitMs)) return -1;
        return cli.exitCode();
    }
    // The connect flow over MQTT: the identifier typed and applied, or the wait closed.
    void expectMqttConnect(ModalDriver& driver, bool apply) {
        driver.expect(QStringLiteral("conn_type"), [](QDialog* d) {
            child<QRadioButton>(d, "rb_mqtt")->setChecked(true);
            child<QPushButton>(d, "btn1")->click();
        });
        driver.expect(QStringLiteral("wait_mqtt"), [apply](QDialog* d) {
            if (!apply) return d->reject();
            child<QLineEdit>(d, "edt_clientid")->setText(kDevice);
            child<QPushButton>(d, "btn1")->click();
        });
    }
    // True once the Home page shows the device's name or a message box came.
    bool filledOrRefused(Tmain& w) {
        return waitUntil([&] {
            return !child<QLineEdit>(&w, "val_name")->text().isEmpty() || !messages_.boxes.empty();
        });
    }
    QString loginRefused() const {
        return messageText(lumo::Message("err_mqtt_login", {brokerAt()}));
    }

    lumo::test::MosquittoBroker broker_{QStringLiteral("pw-test-%1").arg(::getpid()).toUtf8(),
                                        "the-right-password"};
    std::unique_ptr<lumo::test::SimProcess> sim_;
};

TEST_F(MqttPasswordTest, StoredAgainAfterARefusedLoginItHoldsAtTheNextRefresh) {
    auto w = makeWindow();
    ModalDriver driver;
    expectMqttConnect(driver, true);
    w->show();
    ASSERT_TRUE(waitUntil([&] { return driver.done() && !messages_.boxes.empty(); }));
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_EQ(messages_.boxes[0].text, loginRefused());

    ASSERT_EQ(passwordCommand("set", broker_.password() + '\n'), 0);
    messages_.boxes.clear();
    child<QPushButton>(w.get(), "btn_Refresh")->click();
    ASSERT_TRUE(filledOrRefused(*w));
    EXPECT_TRUE(messages_.boxes.empty()) << messages_.boxes[0].text.toStdString();
    EXPECT_EQ(child<QLineEdit>(w.get(), "val_name")->text(), kName);
}

TEST_F(MqttPasswordTest, StoredAfterStartUpItHoldsAtTheNextConnect) {
    auto w = makeWindow();
    ModalDriver first;
    expectMqttConnect(first, false);
    w->show();
    ASSERT_TRUE(waitUntil([&] { return first.done() && !QApplication::activeModalWidget(); }));

    ASSERT_EQ(passwordCommand("set", broker_.password() + '\n'), 0);
    ModalDriver again;
    expectMqttConnect(again, true);
    QTimer::singleShot(0, child<QPushButton>(w.get(), "btn_connect"), &QPushButton::click);
    ASSERT_TRUE(filledOrRefused(*w));
    EXPECT_TRUE(messages_.boxes.empty()) << messages_.boxes[0].text.toStdString();
    EXPECT_EQ(child<QLineEdit>(w.get(), "val_name")->text(), kName);
    EXPECT_TRUE(again.unexpected.isEmpty());
}

}  // namespace
