/*
 * Lets window tests run without a user: a responder answers message boxes, and a timer operates
 * modal dialogs from within whatever event loop runs while they are open. Tests queue steps on a
 * ModalDriver, set off what opens the dialogs, then run events through waitUntil until the driver
 * is done. The fixture keeps its settings in a temporary folder, so config.ini has to be written
 * before makeWindow builds the window.
 */
#include "window_support.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include "ini.h"
#include "paths.h"

namespace uitest {

// cond is tried before the clock, so one that already holds returns at once without running
// events. The limit can be overrun by a 10 ms wait and the handlers that run in it.
bool waitUntil(const std::function<bool()>& cond, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > limitMs) return cond();
        QTest::qWait(10);
    }
    return true;
}

MessageLog::MessageLog() {
    // The responder holds this pointer, so the log must not be copied and has to clear the
    // responder when it goes.
    SFunc::setMessageResponder([this](const SFunc::MessageRecord& r) {
        boxes.push_back(r);
        return SFunc::kOk;
    });
}

MessageLog::~MessageLog() {
    SFunc::setMessageResponder({});
}

int MessageLog::count(int kind) const {
    return int(std::count_if(boxes.begin(), boxes.end(),
                             [kind](const SFunc::MessageRecord& r) { return r.kind == kind; }));
}

ModalDriver::ModalDriver(int strayLimitMs) : strayLimitMs_(strayLimitMs) {
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
    timer_.start(20);
}

void ModalDriver::expect(const QString& dialog, Act act, Ready ready) {
    steps_.push_back({dialog, std::move(act), std::move(ready)});
}

void ModalDriver::poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // current_ is a QPointer and turns null when its dialog is deleted, so a later dialog at the
    // same address still counts as new.
    if (dialog != current_) {
        current_ = dialog;
        opened << dialog->objectName();
        idle_.start();
    }
    if (!steps_.empty() && steps_.front().dialog == dialog->objectName()) {
        const Step& step = steps_.front();
        if (!step.ready || step.ready(dialog)) {
            // step refers into the deque, so the act is copied out before pop_front destroys it.
            const Act act = step.act;
            steps_.pop_front();
            idle_.start();
            act(dialog);
            return;
        }
    }
    // Time runs from the dialog's opening or the last step on it. A step that never got ready is
    // dropped here too, so done() alone does not prove that its act ran; unexpected tells.
    if (idle_.elapsed() >= strayLimitMs_) {
        unexpected << dialog->objectName();
        if (!steps_.empty() && steps_.front().dialog == dialog->objectName()) steps_.pop_front();
        dialog->reject();
    }
}

ModalDriver::Act pickLink(const char* radio) {
    // Captures the pointer, not the text: radio must outlive the returned act, as a string literal
    // does.
    return [radio](QDialog* d) {
        child<QRadioButton>(d, radio)->setChecked(true);
        child<QPushButton>(d, "btn1")->click();
    };
}

ModalDriver::Act giveIdentifier(const QString& id) {
    return [id](QDialog* d) {
        child<QLineEdit>(d, "edt_clientid")->setText(id);
        child<QPushButton>(d, "btn1")->click();
    };
}

quint16 closedTcpPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();  // closed again when server goes
}

quint16 freeUdpPort() {
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    return socket.localPort();
}

bool windowManagerRuns() {
    if (QGuiApplication::platformName() != u"xcb") return false;
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    if (!xprop.waitForFinished(kLimitMs)) return false;
    return xprop.readAllStandardOutput().contains("window id");
}

QString languageText(const QString& window, const QString& language, const QString& key) {
    return lumo::IniFile::load(lumo::dataDir() + QStringLiteral("language/") + window +
                               QStringLiteral(".ini"))
        .value(language, key);
}

void WindowTest::writeConfig(const QByteArray& text) {
    QFile f(configPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void WindowTest::useBroker(const lumo::test::MosquittoBroker& broker, const QByteArray& moreMqtt) {
    // moreMqtt goes last so that its lines fall into the [mqtt] section.
    writeConfig("[system]\nremote=1\n[mqtt]\nhost=127.0.0.1\nport=" +
                QByteArray::number(broker.port()) + "\nuser=" + broker.user() + '\n' + moreMqtt);
    qputenv("LUMO_MQTT_PASSWORD", broker.password());
}

void WindowTest::TearDown() {
    qunsetenv("LUMO_MQTT_PASSWORD");
}

QByteArray WindowTest::readConfig() const {
    QFile f(configPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<Tmain> WindowTest::makeWindow(const QString& connectAddress,
                                              quint16 discoveryPort) {
    return std::make_unique<Tmain>(
        Tmain::Options{configPath(), dataDir(), discoveryPort, connectAddress});
}

std::unique_ptr<Tmain> WindowTest::shownIdleWindow() {
    auto w = makeWindow();
    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), [](QDialog* d) { d->reject(); });
    driver.expect(QStringLiteral("wait_usb"), [](QDialog* d) { d->reject(); });
    w->show();
    // done() turns true just before the last act runs, hence the second condition.
    EXPECT_TRUE(waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); }));
    return w;
}

}  // namespace uitest
