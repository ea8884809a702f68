// The USB link against a pseudo-terminal standing in for the print server's device node: whole
// frames both ways, replies in pieces and over-long, a silent device, an unplug, and the opens
// that fail for a reason the user can act on.
#include "usb_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "compacket.h"
#include "errors.h"
#include "frame.h"
#include "null_link.h"
#include "pty_device.h"
#include "sysfs_search.h"
#include "usb_tree.h"

using namespace lumo;
using namespace lumo::test;
namespace fs = std::filesystem;

namespace {

const QByteArray kSystemInfoRequest = encodeFrame(R"({"cmd":"get_system_info"})");
const QByteArray kSystemInfoBody = R"({"result":"1","name":"Lumo PS-1","version":"2.1.0"})";

// The print server plugged in and found by the presence poll, its node the pty's slave.
struct UsbRig {
    UsbTree tree;
    PtyDevice device;
    UsbLink link;

    explicit UsbRig(int readTimeoutMs = 5000)
        : link(std::make_unique<SysfsSearch>(tree.sys(), tree.dev()), {readTimeoutMs}) {
        tree.printServer();
        fs::create_directories(tree.dev() + "/usb");
        fs::create_symlink(device.slaveName(), tree.nodePath());
        EXPECT_TRUE(link.FindPrinter());
    }

    bool write(const QByteArray& bytes) {
        return link.WriteUSB(reinterpret_cast<const uint8_t*>(bytes.constData()),
                             int32_t(bytes.size()));
    }
    QByteArray read() {
        PacketBuffer buf{};
        uint32_t len = 99;
        EXPECT_TRUE(link.ReadUSB(buf.data(), len));
        return QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(len));
    }
};

QByteArray pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

// Passes every call to the USB link and keeps the size of each write as it leaves for it.
class WriteSizes : public Link {
public:
    explicit WriteSizes(Link& inner) : inner_(inner) {}
    bool open() override { return inner_.open(); }
    bool write(const uint8_t* buf, int32_t len) override {
        sizes.push_back(len);
        return inner_.write(buf, len);
    }
    bool read(uint8_t* buf, uint32_t& len) override { return inner_.read(buf, len); }
    bool close() override { return inner_.close(); }
    std::vector<int32_t> sizes;

private:
    Link& inner_;
};

std::string keyOf(const LinkError& e) {
    return e.text().key().toStdString();
}

}  // namespace

TEST(UsbLink, QueryGoesOutWholeAndAReplyInTwoPiecesIsReadWhole) {
    UsbRig rig;
    const QByteArray reply = encodeFrame(kSystemInfoBody);
    QByteArray request;
    Play play(rig.device, [&](PtyDevice& d) {
        request = d.receive(int(kSystemInfoRequest.size()));
        d.send(reply.left(5));  // the header cut in the middle
        // Paces the pieces apart, as a device answering in two USB transfers does.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d.send(reply.mid(5));
    });
    ASSERT_TRUE(rig.link.OpenUsb());
    EXPECT_TRUE(rig.write(kSystemInfoRequest));
    EXPECT_EQ(rig.read(), reply);
    EXPECT_TRUE(rig.link.CloseUSB());
    play.finish();
    EXPECT_EQ(request, kSystemInfoRequest);
}

TEST(UsbLink, ALateReplyOfAnEarlierExchangeIsNotTakenForTheNextOne) {
    UsbRig rig;
    rig.device.send(encodeFrame(R"({"late":"from the exchange before"})"));
    ASSERT_TRUE(rig.link.OpenUsb());
    Play play(rig.device, [](PtyDevice& d) {
        d.receive(int(kSystemInfoRequest.size()));
        d.send(encodeFrame(kSystemInfoBody));
    });
    ASSERT_TRUE(rig.write(kSystemInfoRequest));
    EXPECT_EQ(rig.read(), encodeFrame(kSystemInfoBody));
    play.finish();
    rig.link.CloseUSB();
}

TEST(UsbLink, ReadTakesOneFrameAndCutsALongerOneAtTheBuffer) {
    const QByteArray small = encodeFrame("{}");
    // A header announcing 5000 bytes of body: the buffer holds its first 4088.
    QByteArray huge = encodeFrame(pattern(5000));
    const struct {
        const char* name;
        QByteArray sent, read;
    } cases[] = {
        {"two frames back to back", small + small, small},
        {"longer than the buffer", huge, huge.left(kPacketBufferSize)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsbRig rig;
        // Answers the request only: what came before it would be dropped as a stale reply.
        Play play(rig.device, [&](PtyDevice& d) {
            d.receive(int(kSystemInfoRequest.size()));
            d.send(c.sent);
        });
        ASSERT_TRUE(rig.link.OpenUsb());
        ASSERT_TRUE(rig.write(kSystemInfoRequest));
        EXPECT_EQ(rig.read(), c.read);
        play.finish();
        rig.link.CloseUSB();
    }
}

TEST(UsbLink, AFirmwareStreamArrivesWholeAndInOrder) {
    // 4096, 4096 and 1808 bytes; then more than the terminal buffers, so writes must wait for
    // the device to take them.
    for (const int size : {4096 + 4096 + 1808, 300 * 1024}) {
        SCOPED_TRACE(size);
        UsbRig rig;
        const QByteArray file = pattern(size);
        const QByteArray reply = encodeFrame(R"({"result":"1"})");
        QByteArray received;
        Play play(rig.device, [&](PtyDevice& d) {
            received = d.receive(int(file.size()));
            d.send(reply);
        });
        NullLink none;
        WriteSizes usb(rig.link);
        ComPacket com({&usb, &none, &none});
        QByteArray data = file;
        QBuffer stream(&data);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        QByteArray ret;
        EXPECT_TRUE(com.update_sendfile(kWayUsb, ret, stream));
        play.finish();
        EXPECT_EQ(received.size(), file.size());
        EXPECT_TRUE(received == file) << "the bytes arrived out of order or changed";
        if (size == 10000) {
            EXPECT_EQ(usb.sizes, (std::vector<int32_t>{4096, 4096, 1808}));
        }
        EXPECT_EQ(ret, QByteArray(R"({"result":"1"})"));
    }
}

// A device that stops taking the firmware part-way: it stops reading, refuses and stops
// reading, or goes away. The upload ends within the link's limit with what happened; a device
// stuck for good would otherwise keep the upload going for hours, so the device gives up on its
// own after a generous bound, which ends any upload still running as an unplug.
TEST(UsbLink, AnUploadToADeviceThatStopsTakingItEnds) {
    constexpr int kLimitMs = 500;
    constexpr int kTaken = 256 * 1024;
    const QByteArray refusal = encodeFrame(R"({"result":"0"})");
    enum class Then { StopReading, RefuseAndStopReading, Close };
    const struct {
        const char* what;
        Then then;
        const char* key;  // empty: the upload returns the device's answer
    } cases[] = {
        {"stops reading", Then::StopReading, "err_usb_stalled"},
        {"refuses and stops reading", Then::RefuseAndStopReading, ""},
        {"goes away", Then::Close, "err_usb_unplugged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbRig rig(kLimitMs);
        std::mutex m;
        std::condition_variable cv;
        bool uploadEnded = false;
        Play play(rig.device, [&](PtyDevice& d) {
            d.receive(kTaken);
            if (c.then == Then::Close) return d.unplug();
            if (c.then == Then::RefuseAndStopReading) d.send(refusal);
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, std::chrono::milliseconds(PtyDevice::kGenerousMs),
                             [&] { return uploadEnded; }))
                d.unplug();
        });
        NullLink none;
        ComPacket com({&rig.link, &none, &none});
        QByteArray file(20 * 1024 * 1024, 'f');
        QBuffer stream(&file);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        qint64 sent = 0;
        com.setProgress([&](qint64 done, qint64) { sent = done; });
        QByteArray ret;
        std::string key;
        try {
            EXPECT_TRUE(com.update_sendfile(kWayUsb, ret, stream));
        } catch (const LinkError& e) {
            key = keyOf(e);
            EXPECT_TRUE(e.message().contains(QString::fromStdString(rig.tree.nodePath())))
                << e.what();
        }
        {
            std::lock_guard lock(m);
            uploadEnded = true;
        }
        cv.notify_all();
        play.finish();
        EXPECT_EQ(key, c.key);
        EXPECT_LT(sent, file.size());
        if (c.then == Then::RefuseAndStopReading) {
            EXPECT_EQ(ret, QByteArray(R"({"result":"0"})"));
        }
    }
}

// A node whose device has gone polls readable with a hang-up, and holds no answer: a hung-up
// terminal drops what it held. Taken for an early answer, it ended an upload cut part-way as a
// lost reply (as if the whole command had gone out) rather than as an unplug.
TEST(UsbLink, AHungUpNodeHoldsNoAnswerAndReportsItselfGone) {
    const struct {
        const char* what;
        QByteArray said;
        bool unplug;
        bool input;
    } cases[] = {
        {"an answer waiting", "{}", false, true},
        {"nothing said, then gone", "", true, false},
        {"an answer, then gone", "{}", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyDevice device;
        const UsbOpenResult opened = openUsbPort(device.slaveName());
        ASSERT_TRUE(opened.port);
        UsbPort& port = *opened.port;
        if (!c.said.isEmpty()) device.send(c.said);
        if (c.unplug) device.unplug();
        port.waitReadable(PtyDevice::kGenerousMs);
        EXPECT_EQ(port.hasInput(), c.input);
        if (c.unplug) {
            const uint8_t byte = 0;
            size_t n = 0;
            EXPECT_EQ(port.writeSome(&byte, 1, n), UsbPort::Io::Gone);
        }
    }
}

TEST(UsbLink, ASilentDeviceEndsTheReadAtItsLimitWhileTimersRun) {
    UsbRig rig(300);
    Play play(rig.device, [&](PtyDevice& d) { d.receive(int(kSystemInfoRequest.size())); });
    ASSERT_TRUE(rig.link.OpenUsb());
    ASSERT_TRUE(rig.write(kSystemInfoRequest));
    // The window's timers (its clock, its progress) keep running while the link waits.
    bool timerRan = false;
    QTimer::singleShot(20, [&] { timerRan = true; });
    EXPECT_EQ(rig.read(), QByteArray());
    EXPECT_TRUE(timerRan);
}

// During the read the request had gone out whole, so the device may have carried it out; before
// the write nothing had.
TEST(UsbLink, AnUnplugEndsTheExchangeAtOnceNamingTheDevice) {
    for (const bool duringRead : {true, false}) {
        SCOPED_TRACE(duringRead ? "during the read" : "before the write");
        // A limit no exchange here comes near: a read that ended by waiting it out would
        // return nothing instead of raising.
        UsbRig rig(PtyDevice::kGenerousMs);
        ASSERT_TRUE(rig.link.OpenUsb());
        try {
            if (duringRead) {
                Play play(rig.device, [&](PtyDevice& d) {
                    d.receive(int(kSystemInfoRequest.size()));
                    d.unplug();
                });
                ASSERT_TRUE(rig.write(kSystemInfoRequest));
                rig.read();
            } else {
                rig.device.unplug();
                rig.write(kSystemInfoRequest);
            }
            ADD_FAILURE() << "the unplug went unnoticed";
        } catch (const LinkError& e) {
            EXPECT_EQ(keyOf(e), duringRead ? "err_usb_reply_lost" : "err_usb_unplugged");
            EXPECT_EQ(dynamic_cast<const LostReplyError*>(&e) != nullptr, duringRead);
            EXPECT_TRUE(e.message().contains(QString::fromStdString(rig.tree.nodePath())))
                << e.what();
        }
        EXPECT_EQ(rig.link.takeLostReply(), duringRead);
        EXPECT_FALSE(rig.link.takeLostReply());  // told once
        EXPECT_FALSE(rig.link.connected());      // the dead node is closed, not kept
    }
}

TEST(UsbLink, OpenFailuresTheUserCanActOnHaveTheirOwnMessages) {
    const struct {
        int error;
        UsbOpenFailure failure;
        const char* key;      // empty: a quiet false
        const char* mention;  // what the message points the user at
    } cases[] = {
        {EBUSY, UsbOpenFailure::Busy, "err_usb_busy", "Close the other program"},
        {EACCES, UsbOpenFailure::Denied, "err_usb_denied", "udev rule"},
        {EPERM, UsbOpenFailure::Denied, "err_usb_denied", "udev rule"},
        {ENOENT, UsbOpenFailure::Absent, "", ""},
        {ENODEV, UsbOpenFailure::Absent, "", ""},
        {ENXIO, UsbOpenFailure::Absent, "", ""},
        {EIO, UsbOpenFailure::Failed, "", ""},
    };
    const Message peer("peer_usb_node", {QStringLiteral("/dev/usb/lp0")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const UsbOpenFailure failure = openFailureFromSystemError(c.error);
        EXPECT_EQ(failure, c.failure);
        const Message m = openFailureMessage(failure, peer);
        EXPECT_EQ(m.key().toStdString(), c.key);
        EXPECT_TRUE(m.english().contains(QLatin1String(c.mention))) << m.english().toStdString();
        if (!m.isEmpty()) {
            EXPECT_TRUE(m.english().contains(peer.english()));
        }
    }
}

TEST(UsbLink, ANodeGoneSinceThePollOpensQuietly) {
    UsbRig rig;
    fs::remove(rig.tree.nodePath());
    EXPECT_FALSE(rig.link.OpenUsb());
    EXPECT_FALSE(rig.write(kSystemInfoRequest));
    EXPECT_EQ(rig.read(), QByteArray());
}

TEST(UsbLink, ANodeWithoutPermissionSaysHowToGrantIt) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any node; the mapping is checked on its own";
    UsbRig rig;
    fs::remove(rig.tree.nodePath());
    ASSERT_EQ(mkfifo(rig.tree.nodePath().c_str(), 0), 0);
    try {
        rig.link.OpenUsb();
        ADD_FAILURE() << "opened a node without permission";
    } catch (const LinkError& e) {
        EXPECT_EQ(keyOf(e), "err_usb_denied");
    }
}

TEST(UsbLink, GetSystemInfoOverThePseudoTerminal) {
    UsbRig rig;
    QByteArray request;
    Play play(rig.device, [&](PtyDevice& d) {
        request = d.receive(int(kSystemInfoRequest.size()));
        d.send(encodeFrame(kSystemInfoBody));
    });
    NullLink none;
    ComPacket com({&rig.link, &none, &none});
    QByteArray ret;
    EXPECT_TRUE(com.get_system_info(kWayUsb, ret));
    play.finish();
    EXPECT_EQ(request, kSystemInfoRequest);
    EXPECT_EQ(ret, kSystemInfoBody);
    EXPECT_FALSE(rig.link.connected());  // closed at the end of the exchange
}
