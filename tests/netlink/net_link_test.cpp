// The network link against the real simulator: whole and split replies, limits, closed and
// refused connections, firmware uploads, and what the window does while a reply is awaited.
#include "net_link.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTimer>
#include <thread>

#include "compacket.h"
#include "errors.h"
#include "frame.h"
#include "jsontext.h"
#include "local_wait.h"
#include "null_link.h"
#include "replies.h"
#include "scripted_peer.h"
#include "sim_process.h"

using namespace lumo;
using lumo::test::SimProcess;
using namespace lumo::test;

namespace {

// One test client: a ComPacket whose middle link is the NetLink under test, with the same NullLink
// on both sides of it. The NetLink gets a function that reads host when called, so a test may
// change host after construction and the next connection uses the new value. That function
// captures this, and com holds pointers to net and none, so a Client must stay where it was built.
struct Client {
    QString host = QStringLiteral("127.0.0.1");
    NetLink net;
    NullLink none;
    ComPacket com{{&none, &net, &none}};
    explicit Client(int port, int readTimeoutMs = 5000, int connectTimeoutMs = 5000)
        : net([this] { return host; }, NetLink::Settings{port, connectTimeoutMs, readTimeoutMs}) {
        com.setPause(&LocalWait::pause);
    }
};

// Expects the call to return true even where the reply is empty, because a reply that comes too
// late is reported that way. A LinkError is not caught here: it passes through to the caller,
// which linkErrorKey() relies on.
QByteArray systemInfo(Client& c) {
    QByteArray ret;
    EXPECT_TRUE(c.com.get_system_info(kWayNet, ret));
    return ret;
}

// 1 accepted, 0 refused, -1 no reply, -2 a reply without a verdict.
int verdictOf(const QByteArray& reply) {
    switch (replyVerdict(reply)) {
        case Verdict::Accepted:
            return 1;
        case Verdict::Refused:
            return 0;
        case Verdict::NoReply:
            return -1;
        case Verdict::NoVerdict:
            return -2;
    }
    // Reached only for a value outside the four cases; without it the function could run off its
    // end.
    return -1;
}

// Listening on port 0 lets the system pick an unused port, which serverPort() then reports.
int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();  // closed again when s goes; nothing listens there afterwards
}

}  // namespace

TEST(NetLink, WholeReplyAndAReplyInTwoPiecesReadTheSame) {
    SimProcess plain;
    // The 300 ms gap between the pieces is far below the client's 5000 ms read limit, so the
    // second piece must be waited for.
    SimProcess split({QStringLiteral("--split-ms"), QStringLiteral("300")});
    ASSERT_TRUE(plain.ok() && split.ok());
    Client a(plain.port()), b(split.port());
    const QJsonObject whole = parseReplyObject(systemInfo(a));
    const QJsonObject pieces = parseReplyObject(systemInfo(b));
    EXPECT_EQ(whole.value(QStringLiteral("hardware")), pieces.value(QStringLiteral("hardware")));
    // Two missing members would compare equal above, so this shows that the split reply really was
    // parsed.
    EXPECT_TRUE(pieces.contains(QStringLiteral("usb3")));
}

TEST(NetLink, ReplyWithinTheLimitIsTakenAndALateOneIsEmpty) {
    SimProcess slow({QStringLiteral("--delay-ms"), QStringLiteral("800")});
    ASSERT_TRUE(slow.ok());
    // The simulator answers after 800 ms: inside this client's 5000 ms limit, outside the 200 ms
    // of the next one. Running out of time gives an empty reply, not a LinkError, which would
    // escape systemInfo() and fail the test.
    Client patient(slow.port(), 5000);
    EXPECT_FALSE(systemInfo(patient).isEmpty());
    Client hasty(slow.port(), 200);
    EXPECT_TRUE(systemInfo(hasty).isEmpty());
    // The link is usable again afterwards: the late bytes never leak into the next reply.
    EXPECT_NO_THROW(parseReplyObject(systemInfo(patient)));
}

TEST(NetLink, FailuresNameTheAddressAndTheCause) {
    SimProcess closing({QStringLiteral("--close")});
    ASSERT_TRUE(closing.ok());
    struct Case {
        const char* what;
        int port;
        QString host;
        const char* key;
    };
    const int unused = freePort();
    const Case cases[] = {
        // The request had gone out: the device may have carried it out.
        {"closed without answer", closing.port(), QStringLiteral("127.0.0.1"), "err_reply_lost"},
        {"refused", unused, QStringLiteral("127.0.0.1"), "err_connect_refused"},
        {"no address", unused, QString(), "err_no_address"},
        {"unknown host", unused, QStringLiteral("no-such-host.invalid"), "err_host_not_found"},
    };
    for (const Case& c : cases) {
        Client client(c.port, 2000, 2000);
        // Set after construction: the link asks for its host through the function given to it, so
        // an empty or unknown name takes effect at the connect.
        client.host = c.host;
        // A marker that must survive the call: a failed command leaves the caller's buffer as it
        // was.
        QByteArray ret = "keep";
        try {
            client.com.get_system_info(kWayNet, ret);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const LinkError& e) {
            EXPECT_EQ(e.text().key(), QLatin1String(c.key)) << c.what << ": " << e.what();
            if (!c.host.isEmpty()) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("%1:%2").arg(c.host).arg(c.port)))
                    << e.what();
            }
        }
        EXPECT_EQ(ret, QByteArray("keep")) << c.what;
    }
}

TEST(NetLink, HostNameIsResolved) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    if (QHostInfo::fromName(QStringLiteral("localhost")).addresses().isEmpty())
        GTEST_SKIP() << "this system resolves no name for itself (no /etc/hosts)";
    Client c(sim.port());
    c.host = QStringLiteral("localhost");
    EXPECT_FALSE(systemInfo(c).isEmpty());
}

TEST(NetLink, FirmwareUploadsAreCheckedByTheDevice) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    Client c(sim.port());
    // Covers an empty file, both sides of 4096 bytes, and a file of several megabytes; each is
    // uploaded twice over the same client.
    for (int size : {0, 4096, 4097, 10000, 3 * 1024 * 1024}) {
        QByteArray file(size, '\0');
        // The bytes fall from 255 to 5 and start again after 251 of them. Many are above 127, so a
        // sum taken over signed chars would differ, and since 4096 is no multiple of 251,
        // neighbouring 4096-byte stretches have different contents.
        for (int i = 0; i < size; ++i) file[i] = char(0xFF - (i % 251));
        const auto sum = byteSum(reinterpret_cast<const uint8_t*>(file.constData()), size_t(size));
        for (bool honest : {true, false}) {
            QByteArray ret;
            ASSERT_TRUE(c.com.set_update(kWayNet, ret, QStringLiteral("fw.bin"), size,
                                         int32_t(honest ? sum : sum + 1)));
            // A wrong sum is accepted at this point too, as the device can compare it only once
            // the data has arrived.
            ASSERT_EQ(verdictOf(ret), 1) << ret.constData();
            QBuffer ms;
            ms.setData(file);
            ms.open(QIODevice::ReadOnly);
            // Emptied so that the verdict on the announcement cannot be taken for the verdict on
            // the data.
            ret.clear();
            ASSERT_TRUE(c.com.update_sendfile(kWayNet, ret, ms));
            EXPECT_EQ(verdictOf(ret), honest ? 1 : 0) << "size " << size << ": " << ret.constData();
        }
    }
}

TEST(NetLink, UploadReconnectsWhenTheConnectionDroppedAfterTheAnnouncement) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    Client c(sim.port());
    const QByteArray file(5000, 'u');
    QByteArray ret;
    c.com.set_update(kWayNet, ret, QStringLiteral("r.bin"), int32_t(file.size()),
                     int32_t(byteSum(reinterpret_cast<const uint8_t*>(file.constData()), 5000)));
    ASSERT_TRUE(c.net.connected());
    // Sending the data must open a new connection by itself, and the device must still match that
    // data to the announcement made over the old one.
    c.net.close();  // the connection is gone before the data goes out
    ASSERT_FALSE(c.net.connected());
    QBuffer ms;
    ms.setData(file);
    ms.open(QIODevice::ReadOnly);
    ret.clear();
    ASSERT_TRUE(c.com.update_sendfile(kWayNet, ret, ms));
    EXPECT_EQ(verdictOf(ret), 1) << ret.constData();
}

TEST(NetLink, UserInputDuringAWaitIsDiscardedNotQueued) {
    SimProcess slow({QStringLiteral("--delay-ms"), QStringLiteral("400")});
    ASSERT_TRUE(slow.ok());
    QLineEdit edit;
    edit.show();
    Client c(slow.port());
    int ticks = 0;
    QTimer typist;
    // One key press every 20 ms gives about 20 during the 400 ms wait; the check for more than 3
    // leaves room for a slow machine.
    typist.setInterval(20);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        ++ticks;
        QCoreApplication::postEvent(
            &edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    });
    typist.start();
    const QByteArray reply = systemInfo(c);  // timers run (the window repaints) during the wait
    typist.stop();
    // The typist has stopped, so a key press still queued from the wait would reach the edit box
    // now and show up in its text.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reply.isEmpty());
    EXPECT_GT(ticks, 3);
    EXPECT_TRUE(edit.text().isEmpty()) << qPrintable(edit.text());
}

TEST(NetLink, ASecondCommandCannotStartWhileOneWaits) {
    SimProcess slow({QStringLiteral("--delay-ms"), QStringLiteral("300")});
    ASSERT_TRUE(slow.ok());
    Client c(slow.port());
    bool refused = false;
    // Fires 50 ms into a wait of about 300 ms, from the event loop that the first command runs
    // while waiting. The exception is caught inside the slot because it must not travel through
    // Qt's event loop.
    QTimer::singleShot(50, [&] {
        QByteArray inner;
        try {
            c.com.get_network_info(kWayNet, inner);
        } catch (const Error&) {
            refused = true;
        }
    });
    // The refused second command must not spoil the reply the first one is waiting for.
    EXPECT_FALSE(systemInfo(c).isEmpty());
    EXPECT_TRUE(refused);
}

// The key of the LinkError a call throws; empty when it throws none.
template <typename Call>
QString linkErrorKey(Call call) {
    try {
        // Only a LinkError is turned into a key; another exception passes on and fails the test.
        call();
    } catch (const LinkError& e) {
        return e.text().key();
    }
    return {};
}

TEST(NetLink, ConnectWaitsForARetransmittedSyn) {
    // The first SYN is dropped while the queue is full; the one sent again about a second later
    // finds room. The connect must still be waiting then.
    FullListener host;
    std::thread server([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the queue's full spell
        host.release();
        // A listening socket becomes readable when a connection is ready to be accepted. The 20 s
        // bound lets the thread end, and join() return, if none arrives.
        if (!readable(host.fd(), 20000)) return;
        const int fd = ::accept4(host.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        readFrame(fd);
        writeAll(fd, encodeFrame(R"({"name":"late but there"})"));
        ::close(fd);
    });
    Client c(host.port(), 5000, 5000);
    const QByteArray reply = systemInfo(c);
    server.join();
    EXPECT_TRUE(reply.contains("late but there")) << reply.constData();
}

TEST(NetLink, ConnectToAHostThatNeverAnswersEndsAtTheLimit) {
    FullListener host;
    Client c(host.port(), 2000, 2000);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(linkErrorKey([&] { systemInfo(c); }), "err_connect_timeout");
    // The lower bound is 100 ms under the 2000 ms limit, to allow for timer rounding.
    EXPECT_GE(t.elapsed(), 1900);  // the whole limit, not one slice of it
}

TEST(NetLink, APeerThatIsNoPrintServerIsALinkFailure) {
    ScriptedPeer web([](int fd) {
        readFrame(fd);
        // Valid HTTP but no frame: the link has to report what it met instead of handing these
        // bytes on as a reply.
        writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        ::close(fd);
    });
    Client c(web.port());
    EXPECT_EQ(linkErrorKey([&] { systemInfo(c); }), "err_not_print_server");
}

TEST(NetLink, AReplyEndingBeforeItsSizeIsCutShort) {
    ScriptedPeer cut([](int fd) {
        readFrame(fd);
        // The JSON text has 16 bytes and its frame 24, so the peer closes halfway through. The
        // error text counts bytes of the frame, not of the JSON.
        writeAll(fd, encodeFrame(R"({"name":"whole"})").left(12));
        ::close(fd);
    });
    Client c(cut.port());
    try {
        systemInfo(c);
        ADD_FAILURE() << "a cut reply was taken";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text().key(), "err_reply_cut");
        EXPECT_TRUE(e.message().contains("12 of 24 bytes")) << e.what();
    }
}

// Announces and streams a 64 MiB update, more than the system's socket buffers take before the
// peer's script acts; says which link error ended it and how far it got.
struct UploadEnd {
    QString key;
    // sent is the last figure the progress callback gave, and stays 0 if it was never called.
    qint64 sent = 0, size = 0;
};

UploadEnd uploadLarge(Client& c) {
    const QByteArray file(64 * 1024 * 1024, 'f');
    QByteArray ret;
    // The announced sum of 0 is not the file's real one; it does not matter, since the scripted
    // peers accept the announcement unseen and never judge the data.
    EXPECT_TRUE(c.com.set_update(kWayNet, ret, QStringLiteral("fw.bin"), int32_t(file.size()), 0));
    QBuffer ms;
    ms.setData(file);
    ms.open(QIODevice::ReadOnly);
    UploadEnd end;
    end.size = file.size();
    c.com.setProgress([&](qint64 sent, qint64) { end.sent = sent; });
    end.key = linkErrorKey([&] { c.com.update_sendfile(kWayNet, ret, ms); });
    // The callback refers to the local variable end, so it is removed before the function returns.
    // linkErrorKey() has caught the LinkError by then, so this line is reached after a failed
    // upload too.
    c.com.setProgress({});
    return end;
}

TEST(NetLink, UploadEndsAtTheFirstFailedWrite) {
    constexpr qint64 kAccepted = 200 * 1024;
    ScriptedPeer resetting([](int fd) {
        readFrame(fd);
        writeAll(fd, encodeFrame(R"({"result":"1"})"));
        swallow(fd, kAccepted);
        resetConnection(fd);
    });
    Client c(resetting.port());
    const UploadEnd end = uploadLarge(c);
    EXPECT_EQ(end.key, "err_send_broken");
    EXPECT_LT(end.sent, end.size);
}

TEST(NetLink, UploadToAPeerThatStopsReadingEndsAtTheLimit) {
    constexpr qint64 kAccepted = 200 * 1024;
    // The client's close waits behind the bytes the peer never reads: the test says when to go.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    // Declared before the peer, so the pipe is closed only after the peer has been destroyed.
    const auto closeGate = qScopeGuard([&] {
        ::close(gate[0]);
        ::close(gate[1]);
    });
    ScriptedPeer stalled([&](int fd) {
        readFrame(fd);
        writeAll(fd, encodeFrame(R"({"result":"1"})"));
        swallow(fd, kAccepted);
        readable(gate[0], 30000);  // reads no more meanwhile
        ::close(fd);
    });
    // The 500 ms read limit is also what ends a stalled upload.
    Client c(stalled.port(), 500);
    QElapsedTimer t;
    t.start();
    const UploadEnd end = uploadLarge(c);
    EXPECT_EQ(end.key, "err_send_stalled");
    // The peer holds the connection for up to 30 s, so ending within 15 s shows that the client
    // gave up by itself.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_GE(end.sent, kAccepted / 2);  // it sent while the peer read
    EXPECT_LT(end.sent, end.size);
    // Wakes the peer, which then closes its end and frees the client's close from waiting.
    EXPECT_EQ(::write(gate[1], "x", 1), 1);
}

int main(int argc, char** argv) {
    // Must be set before the QApplication is built, as its constructor loads the platform plugin.
    // Without a display the offscreen one is used; otherwise the variable keeps its value. The
    // input test shows a QLineEdit, which needs a QApplication rather than a QCoreApplication.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("DISPLAY").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
