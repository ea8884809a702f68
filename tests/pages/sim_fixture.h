#pragma once
// What the page tests share: a lumo-sim process on a free port with its state file, a page
// context that talks to it through a real ComPacket and NetLink, and a message-box responder
// that records every box by its message key.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <ostream>
#include <vector>

#include "compacket.h"
#include "config.h"
#include "guard.h"
#include "net_link.h"
#include "page_context.h"
#include "sfunc.h"

// Readable failure messages for the Qt values the tests compare.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QJsonValue& v, std::ostream* os) {
    *os << QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

namespace pagetest {

// One simulated print server. The state file may be written before start() to begin from a
// chosen state; the simulator rewrites it after every accepted setting.
class Sim {
public:
    explicit Sim(QStringList options = {});
    ~Sim();
    // Starts lumo-sim and waits for its ready line; false (with a test failure) if it never came.
    bool start();
    void stop();
    int port() const { return port_; }
    // With --update-server: the port its HTTP server listens on.
    int httpPort() const { return httpPort_; }
    // The lines lumo-sim wrote to standard output since it started (the ready lines, and with
    // --update-server one line per request).
    QStringList output();
    QString statePath() const;
    void writeState(const QJsonObject& state) const;
    QJsonObject state() const;
    QByteArray stateBytes() const;

private:
    QStringList options_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    int httpPort_ = 0;
    QStringList output_;
};

// The main window as a page sees it: ready, network link, the main window's language file.
class SimContext : public PageContext {
public:
    explicit SimContext(int port, int readTimeoutMs = 5000);
    lumo::ComPacket& com() override { return com_; }
    int ctype() const override { return way; }
    bool isReady() const override { return ready; }
    QString language() const override { return lang; }
    bool remote() const override { return remoteOn; }
    QWidget* mainWindow() override { return &main_; }
    const lumo::Config& config() const override { return settings; }
    void setDeviceNumber(const QString& text) override { deviceNumber = text; }
    // Points the link at another simulator.
    void usePort(int port);

    bool ready = true;
    int way = lumo::kWayNet;
    lumo::Config settings;  // what config.ini would give
    QString lang = QStringLiteral("ENG");
    bool remoteOn = false;
    QString deviceNumber;  // what the Home page last wrote into the status bar

private:
    QWidget main_;  // objectName "main": its language file holds the pages' texts
    lumo::NetLink net_;
    lumo::ComPacket com_;
};

// Answers every box and records it: questions with `question`, every other box with OK.
class Boxes {
public:
    Boxes();
    ~Boxes();
    // The shown boxes as "key:kind": the message key ("msg023:1"), "error:4" for the standard
    // error box, or "?" and the text for a box that shows no message of the language file.
    QStringList keys() const;
    const std::vector<SFunc::MessageRecord>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

    int question = SFunc::kOk;

private:
    std::vector<SFunc::MessageRecord> shown_;
};

inline constexpr int kMessages = 31;  // msg001 .. msg031 of the main window

// The text of a message of the main window's English language file.
QString message(const char* key);

// The items of a drop-down list, in order.
inline QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

// A member of the simulator's state file by path: "eth0.mac", "usb.2.port".
QJsonValue stateAt(const QJsonObject& state, const QString& path);

// One page connected to its own simulator, with its controls found by name.
template <typename PageT>
class PageFixture : public ::testing::Test {
public:
    // A simulator with these options (and this starting state), and the page connected to it.
    void start(const QStringList& options = {}, const QJsonObject& state = {},
               int readTimeoutMs = 5000) {
        sim = std::make_unique<Sim>(options);
        if (!state.isEmpty()) sim->writeState(state);
        ASSERT_TRUE(sim->start());
        ctx = std::make_unique<SimContext>(sim->port(), readTimeoutMs);
        page = new PageT(*ctx, ctx->mainWindow());
        SFunc::Language_Set(ctx->mainWindow(), ctx->language());
    }
    // As the main window runs it: guarded, so an error shows the standard error box.
    void fill() {
        guarded([this] { page->fill(); });
    }
    template <typename W>
    W* get(const char* name) {
        W* w = page->template findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }
    QComboBox* box(const char* name) { return get<QComboBox>(name); }
    void click(const char* button) { get<QPushButton>(button)->click(); }

    Boxes boxes;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<SimContext> ctx;
    PageT* page = nullptr;
};

}  // namespace pagetest
