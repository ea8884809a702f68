// The Reboot page against a simulated print server and a listener that records what arrives:
// the restart's question and report, the virtual USB port software's start, and the link.
#include "reboot_page/reboot_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <optional>

#include "sim_fixture.h"
#include "usb_client.h"

using namespace pagetest;

namespace {

constexpr int kShortReadMs = 500;
constexpr int kWaitLimitMs = 20000;

// Takes the addresses the page hands to the browser.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser() {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~Browser() override {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

class RebootPageTest : public PageFixture<RebootPage> {
protected:
    QLabel* link() { return get<QLabel>("lbl47"); }
    QColor linkColour() { return link()->palette().color(QPalette::WindowText); }
    void sendToLink(QEvent::Type type) {
        if (type == QEvent::Leave) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(link(), &leave);
            return;
        }
        const QPointF at(5, 5);
        QMouseEvent e(type, at, link()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(link(), &e);
    }
};

// Everything that arrived on the first connection to the listener, or nullopt for none.
std::optional<QByteArray> received(QTcpServer& server, qsizetype expected) {
    if (!server.hasPendingConnections() && !server.waitForNewConnection(0)) return std::nullopt;
    std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
    QByteArray got = s->readAll();
    QDeadlineTimer limit(kWaitLimitMs);
    while (got.size() < expected && !limit.hasExpired() &&
           s->waitForReadyRead(int(limit.remainingTime())))
        got += s->readAll();
    return got;
}

}  // namespace

// The question, then the report whatever the device answered, even when the connection ended
// after the command went out.
TEST_F(RebootPageTest, RebootAsksThenReportsWhateverTheDeviceAnswered) {
    struct Case {
        const char* name;
        QStringList simOptions;
        bool ready;
        int answer;
        QStringList boxes;
    };
    const Case cases[] = {
        {"not ready", {}, false, SFunc::kOk, {}},
        {"cancel", {}, true, SFunc::kCancel, {"msg010:2"}},
        {"answered", {}, true, SFunc::kOk, {"msg010:2", "msg023:1"}},
        {"silent", {"--silent"}, true, SFunc::kOk, {"msg010:2", "msg023:1"}},
        {"refused", {"--refuse-settings"}, true, SFunc::kOk, {"msg010:2", "msg023:1"}},
        // A restarting device drops the connection before it answers.
        {"closed after the command", {"--close"}, true, SFunc::kOk, {"msg010:2", "msg023:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.simOptions, {}, kShortReadMs);
        ctx->ready = c.ready;
        boxes.question = c.answer;
        click("btn6");
        EXPECT_EQ(boxes.keys(), c.boxes);
        boxes.clear();
    }
}

// The frame goes out only after OK, byte for byte as the worked example has it; a device that
// never answers still gets the report.
TEST_F(RebootPageTest, RebootFrameIsSentOnlyAfterOK) {
    const QByteArray frame =
        QByteArray::fromHex("55AA100079050000") + QByteArrayLiteral(R"({"cmd":"reboot"})");
    struct Case {
        const char* name;
        bool ready;
        int answer;
        bool sent;
    };
    const Case cases[] = {
        {"not ready", false, SFunc::kOk, false},
        {"cancel", true, SFunc::kCancel, false},
        {"ok", true, SFunc::kOk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({}, {}, kShortReadMs);
        QTcpServer device;  // accepts (the kernel does) and never answers
        ASSERT_TRUE(device.listen(QHostAddress::LocalHost));
        ctx->usePort(device.serverPort());
        ctx->ready = c.ready;
        boxes.question = c.answer;
        click("btn6");
        const auto got = received(device, frame.size());
        if (c.sent) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->toHex(' '), frame.toHex(' '));
            EXPECT_EQ(boxes.keys(), (QStringList{"msg010:2", "msg023:1"}));
        } else {
            EXPECT_FALSE(got.has_value());
        }
        boxes.clear();
    }
}

// "Start Up" with no program set or a missing one names the setting to correct; a program that
// is there starts and nothing is shown.
TEST_F(RebootPageTest, StartUpStartsTheSetProgramOrNamesTheSetting) {
    QTemporaryDir dir;
    const QString ran = dir.filePath("ran");
    const QString client = dir.filePath("client.sh");
    {
        QFile f(client);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(ran).toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    start();
    struct Case {
        const char* name;
        QString value;
        bool starts;
    };
    const Case cases[] = {
        {"not set", "", false},
        {"missing", dir.filePath("none.exe"), false},
        {"there", client, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->settings.usbClient = c.value;
        click("btn11");
        if (c.starts) {
            EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(' ').toStdString();
            QDeadlineTimer limit(kWaitLimitMs);
            while (!QFile::exists(ran) && !limit.hasExpired()) QTest::qWait(20);
            EXPECT_TRUE(QFile::exists(ran));
        } else {
            ASSERT_EQ(boxes.keys(), QStringList{"error:4"});
            EXPECT_TRUE(boxes.shown().front().text.contains(QLatin1String("[tools] usb_client")))
                << boxes.shown().front().text.toStdString();
        }
        boxes.clear();
    }
}

// The link shows the download page's address in both languages, opens that fixed address
// whatever the caption says, by mouse or keyboard, and turns red while the mouse is over it.
TEST_F(RebootPageTest, LinkOpensTheDownloadPageAndTurnsRedUnderTheMouse) {
    const QString address = QString::fromLatin1(lumo::kUsbClientDownloadPage);
    start();
    for (const char* language : {"ENG", "CHS"}) {
        SFunc::Language_Set(ctx->mainWindow(), QLatin1String(language));
        EXPECT_EQ(link()->text(), address) << language;
    }

    Browser browser;
    link()->setText(QStringLiteral("https://elsewhere.example/"));
    QTest::mouseClick(link(), Qt::LeftButton);
    QTest::mouseClick(link(), Qt::RightButton);
    EXPECT_EQ(browser.opened, QStringList{address});
    // From the keyboard: Tab reaches it, Space or Enter opens it.
    EXPECT_TRUE(link()->focusPolicy() & Qt::TabFocus);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_A})
        QTest::keyClick(link(), key);
    EXPECT_EQ(browser.opened, QStringList(4, address));
    EXPECT_TRUE(boxes.keys().isEmpty());

    const QColor orangeBrown(215, 107, 0), red(255, 0, 0);
    EXPECT_EQ(linkColour(), orangeBrown);
    sendToLink(QEvent::MouseMove);
    EXPECT_EQ(linkColour(), red);
    sendToLink(QEvent::Leave);
    EXPECT_EQ(linkColour(), orangeBrown);
}

#include "reboot_page_test.moc"
