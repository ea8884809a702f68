#pragma once
// What the window tests share: waiting on events with a bound, a message-box recorder, a driver
// that operates modal dialogs as they open, and the window's fixture.
#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "main_window/main_window.h"
#include "mosquitto_broker.h"
#include "sfunc.h"

namespace uitest {

inline constexpr int kLimitMs = 20000;

// Runs events until cond() holds or limitMs has passed; true when it holds.
bool waitUntil(const std::function<bool()>& cond, int limitMs = kLimitMs);

// Answers every message box with OK and keeps what it was asked to show.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    int count(int kind) const;
    std::vector<SFunc::MessageRecord> boxes;
};

// Operates modal dialogs as they open. Each step names a dialog (its object name) and what to do
// with it, optionally once ready() holds. A modal dialog that no step expects, or a step whose
// dialog never gets ready, is rejected after strayLimitMs and noted, so a failing test cannot
// hang on an open dialog.
class ModalDriver : public QObject {
public:
    using Act = std::function<void(QDialog*)>;
    using Ready = std::function<bool(QDialog*)>;

    explicit ModalDriver(int strayLimitMs = 15000);
    void expect(const QString& dialog, Act act, Ready ready = {});
    bool done() const { return steps_.empty(); }

    QStringList opened;      // every modal dialog seen, in order
    QStringList unexpected;  // rejected because nothing wanted them (or they never got ready)

private:
    struct Step {
        QString dialog;
        Act act;
        Ready ready;
    };
    void poll();

    QTimer timer_;
    std::deque<Step> steps_;
    QPointer<QDialog> current_;
    QElapsedTimer idle_;
    int strayLimitMs_;
};

// Picks a link in the connection-type dialog and applies it.
ModalDriver::Act pickLink(const char* radio);
// Types the device identifier into the MQTT wait dialog and applies it.
ModalDriver::Act giveIdentifier(const QString& id);

// A child widget by object name; fails the test when it is missing.
template <typename T>
T* child(QObject* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no " << name;
    return w;
}

// A TCP port of 127.0.0.1 where nothing listens, so a connect there is refused.
quint16 closedTcpPort();
// A UDP port that was free a moment ago, for a listener that others must know before it starts.
quint16 freeUdpPort();

// Whether a window manager runs on the display (tests/ui/under_window_manager.sh starts one).
bool windowManagerRuns();

// A text of a window's language file, as the tool reads it.
QString languageText(const QString& window, const QString& language, const QString& key);

// A main window reading its settings from a folder of its own, with the discovery listener on
// a free port and every message box recorded.
class WindowTest : public ::testing::Test {
protected:
    QString configPath() const { return dir_.filePath(QStringLiteral("config.ini")); }
    QString dataDir() const { return dir_.path() + u'/'; }
    void writeConfig(const QByteArray& text);
    // config.ini logs in to broker over MQTT (remote on, then moreMqtt lines of [mqtt]); its
    // password is in the environment until the test ends.
    void useBroker(const lumo::test::MosquittoBroker& broker, const QByteArray& moreMqtt = {});
    void TearDown() override;
    QByteArray readConfig() const;
    std::unique_ptr<Tmain> makeWindow(const QString& connectAddress = {},
                                      quint16 discoveryPort = 0);
    // Shown, and its first connect flow dismissed: the USB link picked, its wait closed.
    std::unique_ptr<Tmain> shownIdleWindow();

    QTemporaryDir dir_;
    MessageLog messages_;
};

}  // namespace uitest
