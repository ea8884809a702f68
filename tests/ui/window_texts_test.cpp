// What the window says and how it holds together in both languages: the tool's own error texts,
// Qt's box buttons, the status bar while it waits and a close asked for during a wait.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <functional>

#include "scripted_peer.h"
#include "sim_process.h"
#include "window_support.h"

using namespace uitest;
using lumo::test::SimProcess;

namespace {

const char* const kLanguages[] = {"ENG", "CHS"};

// Whether text is the template of a message with some arguments filled in.
bool isMessage(const QString& text, const QString& templ) {
    QString pattern = QRegularExpression::escape(templ);
    pattern.replace(QRegularExpression(QStringLiteral(R"(\\%[1-9])")), QStringLiteral("(.*)"));
    // Anchored, so text around the message fails the match; the dot also takes line breaks, since
    // an argument may span lines.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(text).hasMatch();
}

class WindowTexts : public WindowTest {
protected:
    // A window in language, connected straight to 127.0.0.1:port, its first fill done.
    std::unique_ptr<Tmain> connected(const char* language, int port) {
        writeConfig(QStringLiteral("[system]\nlanguage=%1\n[network]\ncommand_port=%2\n")
                        .arg(QLatin1String(language))
                        .arg(port)
                        .toLatin1());
        auto w = makeWindow(QStringLiteral("127.0.0.1"));
        w->show();
        // The cases with a refused connect and a web server pass through here as well, so
        // isReady() has to turn true after a failed connect too.
        EXPECT_TRUE(waitUntil(
            [&] { return w->isReady() && !w->statusText(Tmain::kPanelMessage).isEmpty(); }));
        return w;
    }
    QStringList errorBoxes() const {
        QStringList texts;
        for (const SFunc::MessageRecord& r : messages_.boxes)
            if (r.kind == SFunc::kError) texts << r.text;
        return texts;
    }
};

TEST_F(WindowTexts, TheToolsOwnErrorsSpeakTheWindowsLanguage) {
    struct Case {
        const char* what;
        const char* key;
        std::function<int()> server;      // starts what the window talks to; returns its port
        std::function<void(Tmain&)> act;  // what the user does once connected
    };
    // Both peers live outside the lambdas because server() returns just a port; the peer must go
    // on running while the window talks to it.
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<lumo::test::ScriptedPeer> web;
    auto simWith = [&](QStringList options) {
        // options is copied because simWith's parameter is gone by the time the case runs; sim
        // stays a reference so that the test can reset it.
        return [&, options] {
            sim = std::make_unique<SimProcess>(options);
            return sim->port();
        };
    };
    auto onSystemPage = [](const char* button, std::function<void(Tmain&)> enter = {}) {
        return [=](Tmain& w) {
            w.showPage(Tmain::kSystem);
            if (enter) enter(w);
            child<QPushButton>(&w, button)->click();
        };
    };
    const Case cases[] = {
        {"refused", "err_connect_refused", [] { return int(closedTcpPort()); }, {}},
        {"a web server",
         "err_not_print_server",
         [&] {
             // The request is read before the answer goes out: closing a socket with unread input
             // can reset the connection and lose the reply.
             web = std::make_unique<lumo::test::ScriptedPeer>([](int fd) {
                 lumo::test::readFrame(fd);
                 lumo::test::writeAll(fd, "HTTP/1.1 400 Bad Request\r\n\r\n");
                 ::close(fd);
             });
             return web->port();
         },
         {}},
        {"a missing member", "err_member_missing", simWith({"--omit", "4g"}), {}},
        {"a number that does not convert", "err_number_bad", simWith({}),
         onSystemPage("btn13",
                      [](Tmain& w) {
                          child<QLineEdit>(&w, "edt_recv_timeout")->setText(QStringLiteral("ten"));
                      })},
        {"a value never read", "err_not_read", simWith({"--omit", "usb2"}), onSystemPage("btn3")},
    };
    for (const Case& c : cases) {
        for (const char* language : kLanguages) {
            SCOPED_TRACE(std::string(c.what) + " in " + language);
            messages_.boxes.clear();
            const int port = c.server();
            ASSERT_GT(port, 0);
            auto w = connected(language, port);
            // Without an act the expected error comes from connecting, so the boxes are kept. With
            // one they are cleared again, so that an error shown while connecting cannot pass for
            // the one the act raises.
            if (c.act) {
                messages_.boxes.clear();
                c.act(*w);
            }
            ASSERT_TRUE(waitUntil([&] { return !errorBoxes().isEmpty(); }));
            const QString shown = errorBoxes().constLast();
            const QString templ = languageText("main", language, c.key);
            // An empty template would match an empty box text, so the key has to be present in
            // this language.
            ASSERT_FALSE(templ.isEmpty());
            EXPECT_TRUE(isMessage(shown, templ)) << shown.toStdString();
            web.reset();
            sim.reset();
        }
    }
}

TEST_F(WindowTexts, LanguageSwitchReachesQtsButtonsTheLinkPanelAndTheLanguageLabels) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    auto w = connected("ENG", sim.port());
    // Builds a new box on each call, because a button takes its text when it is created. The box
    // is never shown.
    auto cancelText = [] {
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Ok | QMessageBox::Cancel);
        return box.button(QMessageBox::Cancel)->text();
    };
    const QString englishCancel = cancelText();
    // Starts from ENG and goes there and back, so both directions are covered and the loop ends in
    // CHS, which the last check relies on.
    for (const char* language : {"CHS", "ENG", "CHS"}) {
        SCOPED_TRACE(language);
        w->switchLanguage(QLatin1String(language));
        const bool chinese = language == std::string("CHS");
        EXPECT_EQ(w->statusText(Tmain::kPanelMessage), languageText("main", language, "msg019"));
        EXPECT_EQ(cancelText() == englishCancel, !chinese) << cancelText().toStdString();
        EXPECT_EQ(child<QLabel>(w.get(), "lbl42")->font().bold(), chinese);
        EXPECT_EQ(child<QLabel>(w.get(), "lbl43")->font().bold(), !chinese);
    }
    EXPECT_EQ(cancelText(), QStringLiteral("取消"));
}

// The wait text stands beside the six panels and hides none of them, the USB indicator and the
// device number among them.
TEST_F(WindowTexts, AWaitShowsWhoItWaitsForAndACloseWaitsForTheHandlerToEnd) {
    // Answers delayed by 1000 ms leave the 20 ms probe ample time to tick while the handler waits.
    SimProcess slow({QStringLiteral("--delay-ms"), QStringLiteral("1000")});
    ASSERT_TRUE(slow.ok());
    auto w = connected("ENG", slow.port());
    // The first fill must be over, or the probe would take its wait cursor for that of the Refresh
    // click.
    ASSERT_TRUE(waitUntil([&] { return !QApplication::overrideCursor(); }));
    // Children come in the order they were added, so this takes the first kPanelCount labels as
    // the panels; a label added to the status bar ahead of them would shift the selection.
    const QList<QLabel*> panels = w->statusBar()
                                      ->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)
                                      .first(Tmain::kPanelCount);

    QString statusDuringWait;
    QList<bool> panelsShownDuringWait;
    bool visibleAfterClose = false;
    QTimer probe;
    probe.setInterval(20);
    // Fires inside the event loop that the Refresh handler runs while it waits, and samples once.
    // If no wait were seen, the text would stay empty and visibleAfterClose false, and the checks
    // below would fail.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!QApplication::overrideCursor()) return;
        probe.stop();
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        statusDuringWait = w->waitText();
        for (QLabel* panel : panels) panelsShownDuringWait << panel->isVisible();
        w->close();  // asked for while the Refresh handler waits
        visibleAfterClose = w->isVisible();
    });
    probe.start();
    // click() returns after the handler has ended, so the checks that follow compare what the
    // probe stored during the wait with the state right after it.
    child<QPushButton>(w.get(), "btn_Refresh")->click();
    EXPECT_EQ(statusDuringWait, QStringLiteral("Waiting for 127.0.0.1 ..."));
    EXPECT_EQ(panelsShownDuringWait, QList<bool>(Tmain::kPanelCount, true));
    EXPECT_TRUE(w->waitText().isEmpty());
    EXPECT_TRUE(visibleAfterClose) << "closed in the middle of the exchange";
    EXPECT_FALSE(QApplication::overrideCursor());
    // No events have run since the handler returned, so the window must still be there; the
    // waitUntil below lets the postponed close happen.
    EXPECT_FALSE(w->isHidden()) << "closed before the handler ended";
    // The close is carried out once the handler has ended, not lost.
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }));
    EXPECT_TRUE(errorBoxes().isEmpty()) << errorBoxes().join(u'\n').toStdString();
}

// The wait text names an MQTT identifier of any length; a long one is cut off at the window's
// edge rather than widen the window.
TEST_F(WindowTexts, ALongIdentifierInTheWaitTextLeavesTheWindowsSize) {
    lumo::test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    // The short limit ends the unanswered read after a second, yet leaves the probe time to sample
    // it.
    useBroker(broker, "read_timeout_ms=1000\n");
    auto w = makeWindow();
    const QString identifier(400, u'x');  // no print server behind it: the read runs its limit

    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), [](QDialog* d) {
        child<QRadioButton>(d, "rb_mqtt")->setChecked(true);
        child<QPushButton>(d, "btn1")->click();
    });
    driver.expect(QStringLiteral("wait_mqtt"), [&](QDialog* d) {
        child<QLineEdit>(d, "edt_clientid")->setText(identifier);
        child<QPushButton>(d, "btn1")->click();
    });
    QString waitText;
    QSize sizeDuringWait, minimumDuringWait;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // A wait cursor with no modal dialog open marks the read that follows wait_mqtt, not a
        // moment when a dialog is still up.
        if (!QApplication::overrideCursor() || QApplication::activeModalWidget()) return;
        probe.stop();
        waitText = w->waitText();
        sizeDuringWait = w->size();
        minimumDuringWait = w->minimumSize();
    });
    w->show();
    // The reference sizes are taken before the probe starts, so they cannot already include the
    // long wait text.
    const QSize shown = w->size(), minimum = w->minimumSize();
    probe.start();
    // The probe stops itself when it samples, so an inactive timer means that the values are
    // filled in.
    ASSERT_TRUE(waitUntil([&] { return !probe.isActive(); }));
    EXPECT_TRUE(waitText.contains(identifier)) << waitText.toStdString();
    EXPECT_EQ(sizeDuringWait, shown);
    EXPECT_EQ(minimumDuringWait, minimum);
    // Lets the read run out before the driver and the window are destroyed.
    EXPECT_TRUE(waitUntil([&] { return driver.done() && !QApplication::overrideCursor(); }));
}

TEST_F(WindowTexts, AnUnknownCodePageIsReportedOnceAtStartUp) {
    writeConfig("[system]\nlanguage=CHS\ncodepage=no-such-code-page\n");
    auto w = makeWindow();
    // The window is never shown: building it is enough to raise the warning. Asserting the count
    // also guards the boxes[0] accesses below.
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_EQ(messages_.boxes[0].kind, SFunc::kWarning);
    EXPECT_TRUE(
        isMessage(messages_.boxes[0].text, languageText("main", "CHS", "err_unknown_codepage")))
        << messages_.boxes[0].text.toStdString();
    // isMessage accepts any argument, so the code page's name is checked on its own.
    EXPECT_TRUE(messages_.boxes[0].text.contains("no-such-code-page"));
}

}  // namespace
