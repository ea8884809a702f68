// MSGDLG: the kinds, the buttons they return, the title, and the responder seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "qt_print.h"
#include "sfunc.h"

namespace {

using Button = QMessageBox::StandardButton;

// Clears the responder whatever a test leaves behind.
class Msgdlg : public testing::Test {
protected:
    // A responder may capture locals of its test by reference, so one left in place would reach
    // into a finished test when the next one calls MSGDLG.
    void TearDown() override { SFunc::setMessageResponder({}); }
};

TEST_F(Msgdlg, ResponderSeesKindCaptionAndTextAndAnswers) {
    struct Case {
        int kind;
        QString caption;
        QString expectedCaption;
        int answer;
    };
    const QString title = QString::fromUtf8(SFunc::kApplicationTitle);
    // Kind 2 comes with answer 2 and with answer 1, so the result has to be what the responder
    // returned and cannot be fixed by the kind.
    const Case cases[] = {
        {0, "", title, 1}, {1, "", title, 1},
        {2, "", title, 2}, {2, "Printer Installation Wizard", "Printer Installation Wizard", 1},
        {3, "", title, 1}, {4, " ", " ", 1},  // only an empty caption is replaced
        {5, "", title, 2},
    };
    for (const Case& c : cases) {
        QList<SFunc::MessageRecord> seen;
        SFunc::setMessageResponder([&](const SFunc::MessageRecord& r) {
            seen << r;
            return c.answer;
        });
        EXPECT_EQ(SFunc::MSGDLG(c.kind, c.caption, "Restart the print server now?"), c.answer);
        // This has to stop the test on failure, because seen[0] below would read past the end of
        // an empty list.
        ASSERT_EQ(seen.size(), 1) << "kind " << c.kind;
        EXPECT_EQ(seen[0].kind, c.kind);
        EXPECT_EQ(seen[0].caption, c.expectedCaption);
        EXPECT_EQ(seen[0].text, "Restart the print server now?");
    }
}

TEST_F(Msgdlg, UnknownKindShowsNothing) {
    int calls = 0;
    SFunc::setMessageResponder([&](const SFunc::MessageRecord&) { return ++calls, 1; });
    // The values -1 and 6 lie just outside the kinds 0 to 5 that do show a box.
    for (int kind : {7, 6, -1, 0x121}) EXPECT_EQ(SFunc::MSGDLG(kind, "", "text"), -1) << kind;
    EXPECT_EQ(calls, 0);
    // With no responder MSGDLG goes on to a real box, and one opened here would wait for an answer
    // that nobody gives.
    SFunc::setMessageResponder({});
    EXPECT_EQ(SFunc::MSGDLG(7, "", "text"), -1);  // and no real box either
}

TEST_F(Msgdlg, ErrorWhileShowingGivesMinusOne) {
    // The return type is written out because a body that only throws would be deduced as returning
    // void, which does not fit a responder.
    SFunc::setMessageResponder(
        [](const SFunc::MessageRecord&) -> int { throw std::runtime_error("box failed"); });
    EXPECT_EQ(SFunc::MSGDLG(1, "", "text"), -1);
}

// What a real box looked like when it came up.
struct SeenBox {
    // Also tells the poll in answerRealBox that the box has been answered once already.
    bool shown = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Button defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
};

// Runs MSGDLG with a real box and lets act answer it once it is up.
int answerRealBox(int kind, const QString& caption, const std::function<void(QMessageBox*)>& act,
                  SeenBox& seen, const QString& text = QStringLiteral("message text")) {
    QElapsedTimer clock;
    clock.start();
    // MSGDLG does not return until the box is closed, so the answer has to come from a timer that
    // fires inside the box's own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Null until the box is up, and also when another kind of widget is modal; the next tick
        // then looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (!seen.shown) {
            // Set before act runs, so that no later tick records or answers the box a second time.
            seen.shown = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.format = box->textFormat();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            // A box without a default button gives a null pointer here, which must not be passed
            // on as a button.
            seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                      : QMessageBox::NoButton;
            seen.parent = box->parentWidget();
            act(box);
        } else if (clock.elapsed() > 30000) {
            box->done(-1);  // the answer did not close it: end the wait, the checks fail
        }
    });
    // Started before the call below, since nothing after that call runs while the box is open.
    poll.start(5);
    return SFunc::MSGDLG(kind, caption, text);
}

void pressEscape(QMessageBox* box) {
    QTest::keyClick(box, Qt::Key_Escape);
}
void closeBox(QMessageBox* box) {
    box->close();
}
void clickOk(QMessageBox* box) {
    box->button(QMessageBox::Ok)->click();
}
// button() gives null for a button the box does not have, so this suits only the kinds with a
// Cancel button, 2 and 5.
void clickCancel(QMessageBox* box) {
    box->button(QMessageBox::Cancel)->click();
}
// The key goes to the box itself, which clicks its default button, so the result shows which one
// that is: 2 for kind 2, 1 for kind 5.
void pressEnter(QMessageBox* box) {
    QTest::keyClick(box, Qt::Key_Return);
}

TEST_F(Msgdlg, RealBoxesHaveTheButtonsIconAndDefaultOfTheirKind) {
    using B = QMessageBox;
    struct Case {
        int kind;
        B::Icon icon;
        B::StandardButtons buttons;
        Button defaultButton;
        // Escape presses Cancel where there is one, giving 2, and otherwise the single OK button,
        // giving 1.
        int onEscape;
    };
    const Case cases[] = {
        {0, B::NoIcon, B::Ok, B::Ok, 1},
        {1, B::Information, B::Ok, B::Ok, 1},
        {2, B::Question, B::Ok | B::Cancel, B::Cancel, 2},
        {3, B::Warning, B::Ok, B::Ok, 1},
        {4, B::Critical, B::Ok, B::Ok, 1},
        {5, B::Critical, B::Ok | B::Cancel, B::Ok, 2},
    };
    for (const Case& c : cases) {
        // Needs to be new for each kind: with shown still true from the round before, act would
        // not run and the box would stay up until the 30 second limit.
        SeenBox seen;
        EXPECT_EQ(answerRealBox(c.kind, "", pressEscape, seen), c.onEscape) << "kind " << c.kind;
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.title, QString::fromUtf8(SFunc::kApplicationTitle));
        EXPECT_EQ(seen.text, "message text");
        EXPECT_EQ(seen.icon, c.icon) << "kind " << c.kind;
        EXPECT_EQ(seen.buttons, c.buttons) << "kind " << c.kind;
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << "kind " << c.kind;
    }
}

TEST_F(Msgdlg, RealBoxReturnsTheButtonPressed) {
    struct Case {
        int kind;
        void (*act)(QMessageBox*);
        int result;
        const char* what;
    };
    const Case cases[] = {
        {2, clickOk, 1, "OK"},
        {2, clickCancel, 2, "Cancel"},
        {2, closeBox, 2, "close box"},
        {2, pressEnter, 2, "Enter on the default Cancel"},
        {5, clickOk, 1, "OK"},
        {5, closeBox, 2, "close box"},
        {5, pressEnter, 1, "Enter on the default OK"},
        {1, clickOk, 1, "OK"},
        {1, closeBox, 1, "close box"},
    };
    for (const Case& c : cases) {
        SeenBox seen;
        EXPECT_EQ(answerRealBox(c.kind, "Own caption", c.act, seen), c.result)
            << "kind " << c.kind << ", " << c.what;
        EXPECT_EQ(seen.title, "Own caption");
    }
}

// A box's text carries device values, file names and system errors: markup in them stays text.
TEST_F(Msgdlg, RealBoxShowsMarkupAsText) {
    for (const char* text : {R"(<img src="/dev/zero">)", "<font color=red size=7>Update?</font>",
                             R"(<a href="file:///etc/passwd">fw.bin</a>)"}) {
        SeenBox seen;
        EXPECT_EQ(answerRealBox(2, "", clickOk, seen, QString::fromUtf8(text)), 1);
        EXPECT_EQ(seen.text, QString::fromUtf8(text));
        // text() returns the string as it was set under any format, so only this check proves that
        // the markup is not rendered.
        EXPECT_EQ(seen.format, Qt::PlainText) << text;
    }
}

TEST_F(Msgdlg, RealBoxOpensOverTheActiveWindow) {
    QWidget main;
    main.setObjectName("main");
    main.show();
    main.activateWindow();
    // The box takes the window that is active when it opens as its parent, so the test cannot go
    // on before the activation has come through.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    SeenBox seen;
    EXPECT_EQ(answerRealBox(1, "", clickOk, seen), 1);
    EXPECT_EQ(seen.parent, &main);
}

}  // namespace
