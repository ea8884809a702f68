// The real lumo-sim on a USB cable: the tree the tool searches, its device node (a
// pseudo-terminal) answering like the command port, faults, and unplugging and plugging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <future>
#include <memory>

#include "frame.h"
#include "proc_status.h"
#include "raw_client.h"
#include "sim_process.h"
#include "usb_node.h"

using namespace simtest;
using lumo::test::SimProcess;

namespace {

const QByteArray kQuery = R"({"cmd":"get_system_info"})";
const QByteArray kAccepted = R"({"result":"1"})";
const QByteArray kRefused = R"({"result":"0"})";

QJsonObject parsed(const QByteArray& body) {
    return QJsonDocument::fromJson(QString::fromLatin1(body).toUtf8()).object();
}

// A symbolic link counts even when it leads nowhere.
bool present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

class SimUsbTest : public testing::Test {
protected:
    QTemporaryDir tmp;
    QString dir = tmp.filePath("not/yet/there");  // lumo-sim makes it
    QString devices = dir + "/sys/bus/usb/devices";
    QString node = dir + "/dev/usb/lp0";
    std::unique_ptr<SimProcess> sim;

    // True once lumo-sim has said its USB side is ready.
    bool start(const QStringList& options = {}) {
        sim.reset();  // one simulator at a time owns the folder
        sim = std::make_unique<SimProcess>(QStringList{"--usb", dir} + options);
        return sim->ok() && sim->waitForLine("usb ") == "usb " + QFile::encodeName(dir);
    }

    QString nodeTarget() const { return QFileInfo(node).symLinkTarget(); }
    QJsonObject askUsb(const QByteArray& body) { return parsed(askOverUsb(node, body)); }
};

TEST_F(SimUsbTest, TreeShowsAPrinterGadgetWhoseNodeIsATerminal) {
    ASSERT_TRUE(start()) << sim->errors().toStdString();
    const std::pair<const char*, QByteArray> files[] = {
        {"1-1/idVendor", "0525\n"},
        {"1-1/idProduct", "a4a8\n"},
        {"1-1/1-1:1.0/bInterfaceClass", "07\n"},
        {"1-1/1-1:1.0/usbmisc/lp0/dev", "180:0\n"},
        {"1-1:1.0/bInterfaceClass", "07\n"},  // through the interface's own entry
    };
    for (const auto& [path, content] : files) {
        QFile f(devices + '/' + path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path;
        EXPECT_EQ(f.readAll(), content) << path;
    }
    char target[256] = {};
    const QByteArray link = QFile::encodeName(devices + "/1-1:1.0");
    ASSERT_GT(::readlink(link.constData(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "1-1/1-1:1.0");  // relative, as sysfs has it

    EXPECT_TRUE(nodeTarget().startsWith("/dev/pts/")) << nodeTarget().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(node).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SimUsbTest, AnswersWithTheStateTheCommandPortKeeps) {
    ASSERT_TRUE(start()) << sim->errors().toStdString();
    const auto port = quint16(sim->port());
    ASSERT_EQ(ask(port, R"({"cmd":"set_system_name","name":"Set over TCP"})")["result"], "1");
    EXPECT_EQ(askUsb(kQuery)["name"], "Set over TCP");

    ASSERT_EQ(askUsb(R"({"cmd":"set_printmode","printmode":"1"})")["result"], "1");
    EXPECT_EQ(ask(port, kQuery)["printmode"], 1);
}

TEST_F(SimUsbTest, TheToolMayCloseAndReopenTheNodeBetweenExchanges) {
    ASSERT_TRUE(start()) << sim->errors().toStdString();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        UsbNode n(node);
        ASSERT_TRUE(n.isOpen());
        ASSERT_TRUE(n.sendFrame(kQuery));
        // Sent in two writes, as a tool cut short by the terminal would.
        ASSERT_TRUE(n.send(lumo::encodeFrame(R"({"cmd":"get_network_info"})"), 5));
        EXPECT_TRUE(parsed(validBody(n.readFrame()).value_or("")).contains("name"));
        EXPECT_TRUE(parsed(validBody(n.readFrame()).value_or("")).contains("eth0"));
    }
}

TEST_F(SimUsbTest, FirmwareUploadsAreJudgedByTheirSum) {
    const QString state = tmp.filePath("state.json");
    ASSERT_TRUE(start({"--state", state})) << sim->errors().toStdString();
    QByteArray data(10000, '\0');
    for (char& c : data) c = char(QRandomGenerator::global()->bounded(256));
    const auto sum = int32_t(
        lumo::byteSum(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())));
    for (const bool rightSum : {true, false}) {
        SCOPED_TRACE(rightSum ? "right sum" : "wrong sum");
        UsbNode n(node);
        const qint64 announced = qint64(sum) + (rightSum ? 0 : 1);
        ASSERT_TRUE(n.sendFrame(R"({"cmd":"set_update","filename":"fw.bin","filesize":"10000",)"
                                R"("crc":")" +
                                QByteArray::number(announced) + "\"}"));
        ASSERT_EQ(validBody(n.readFrame()), kAccepted);
        ASSERT_TRUE(n.send(data, 4096));
        EXPECT_EQ(validBody(n.readFrame()), rightSum ? kAccepted : kRefused);
        QFile f(state);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject last = QJsonDocument::fromJson(f.readAll())["last_update"].toObject();
        EXPECT_EQ(last["size"], 10000);
        EXPECT_EQ(last["ok"], rightSum);
    }
}

// What the command port does to a connection, the USB side does to its terminal.
TEST_F(SimUsbTest, FaultSwitchesApplyOnUsb) {
    struct Case {
        QStringList args;
        std::function<void(UsbNode&)> check;
    };
    const Case cases[] = {
        {{"--split-ms", "1000"},
         [](UsbNode& n) {
             const QByteArray first = n.readSome(kWaitMs);
             ASSERT_GE(first.size(), lumo::kHeaderSize);
             const int size =
                 lumo::readHead(reinterpret_cast<const uint8_t*>(first.constData())).size;
             EXPECT_EQ(first.size(), lumo::kHeaderSize + size / 2);
             QByteArray frame = first;
             while (frame.size() < lumo::kHeaderSize + size) {
                 const QByteArray more = n.readSome(kWaitMs);
                 if (more.isEmpty()) break;
                 frame += more;
             }
             EXPECT_TRUE(validBody(frame).has_value());
         }},
        {{"--bad-magic"},
         [](UsbNode& n) {
             const QByteArray frame = n.readFrame();
             ASSERT_GE(frame.size(), lumo::kHeaderSize);
             EXPECT_NE(lumo::readHead(reinterpret_cast<const uint8_t*>(frame.constData())).start,
                       lumo::kCommandMagic);
         }},
        {{"--omit", "name"},
         [](UsbNode& n) {
             const QJsonObject reply = parsed(validBody(n.readFrame()).value_or(""));
             EXPECT_TRUE(reply.contains("hardware"));
             EXPECT_FALSE(reply.contains("name"));
         }},
        {{"--close"}, [](UsbNode& n) { EXPECT_TRUE(n.waitEnded(kWaitMs)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ASSERT_TRUE(start(c.args)) << sim->errors().toStdString();
        UsbNode n(node);
        ASSERT_TRUE(n.sendFrame(kQuery));
        c.check(n);
    }
}

// A hang-up (--close, or bytes that cannot start a frame) leaves the device plugged: the node
// leads to a fresh terminal, which answers.
TEST_F(SimUsbTest, AfterAHangUpTheNodeLeadsToAFreshTerminal) {
    ASSERT_TRUE(start()) << sim->errors().toStdString();
    const QString before = nodeTarget();
    {
        UsbNode n(node);
        ASSERT_TRUE(n.send("GET / HTTP/1.0\r\n\r\n"));
        EXPECT_TRUE(n.waitEnded(kWaitMs));
    }
    EXPECT_NE(nodeTarget(), before);
    EXPECT_TRUE(askUsb(kQuery).contains("name"));
    EXPECT_TRUE(present(devices + "/1-1/idVendor"));
}

TEST_F(SimUsbTest, UnplugEndsABlockedReadAndTakesTheTreeAwayPlugBringsItBack) {
    struct Way {
        const char* name;
        std::function<void(SimProcess&, bool plug)> request;
    };
    const Way ways[] = {
        {"SIGUSR1", [](SimProcess& s, bool) { ::kill(pid_t(s.process().processId()), SIGUSR1); }},
        {"standard input",
         [](SimProcess& s, bool plug) { s.process().write(plug ? "plug\n" : "unplug\n"); }},
    };
    const QStringList gone = {devices + "/1-1", devices + "/1-1:1.0", node};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(start()) << sim->errors().toStdString();

        // The tool's read: blocking, as the tool's own waits on the node are.
        const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        auto reading = std::async(std::launch::async, [fd] {
            char byte = 0;
            const ssize_t n = ::read(fd, &byte, 1);
            return n < 0 ? -errno : int(n);
        });
        way.request(*sim, false);
        EXPECT_EQ(sim->waitForLine("usb "), "usb unplugged");
        const bool ended =
            reading.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
        if (!ended) sim->process().kill();  // the hang-up that should have come
        const int result = reading.get();
        ::close(fd);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(result == 0 || result == -EIO) << result;
        for (const QString& path : gone) EXPECT_FALSE(present(path)) << path.toStdString();

        way.request(*sim, true);
        EXPECT_EQ(sim->waitForLine("usb "), "usb plugged");
        for (const QString& path : gone) EXPECT_TRUE(present(path)) << path.toStdString();
        EXPECT_TRUE(nodeTarget().startsWith("/dev/pts/"));
        EXPECT_TRUE(askUsb(kQuery).contains("name"));
    }
}

// A client that writes request after request and never reads: the device holds a bounded
// number of its replies, and drops them once that client has gone, so the next client (which
// skips what waits on the node at its open, as the tool does) reads the answer to its own
// request and nothing else.
TEST_F(SimUsbTest, RepliesLeftUnreadStayBoundedAndGoWithTheirClient) {
    constexpr int kRequests = 100000;
    constexpr int kBatch = 1000;
    constexpr int kSkippedAtOpen = 64 * 1024;  // what the tool skips at most
    constexpr qint64 kGrowthKiB = 64 * 1024;   // unbounded, these replies took 130 MB
    constexpr int kQuietMs = 500;              // how long a stale reply is given to show
    const QByteArray renamed = "After the flood";
    ASSERT_TRUE(start()) << sim->errors().toStdString();
    const qint64 pid = sim->process().processId();
    const qint64 before = lumo::test::statusKiB("VmHWM", pid);
    {
        UsbNode flood(node);
        ASSERT_TRUE(flood.isOpen());
        QByteArray batch;
        for (int i = 0; i < kBatch; ++i) batch += lumo::encodeFrame(kQuery);
        for (int i = 0; i < kRequests / kBatch; ++i) ASSERT_TRUE(flood.send(batch, batch.size()));
        ASSERT_TRUE(flood.sendFrame(R"({"cmd":"set_system_name","name":")" + renamed + "\"}"));
        // Requests are taken in order: once the name has changed, the device took them all.
        const QDeadlineTimer deadline(120000);
        while (ask(quint16(sim->port()), kQuery)["name"].toString() != QLatin1String(renamed))
            ASSERT_FALSE(deadline.hasExpired());
    }
    UsbNode next(node);
    ASSERT_TRUE(next.isOpen());
    qsizetype skipped = 0;
    for (QByteArray waiting = next.readSome(0); !waiting.isEmpty() && skipped < kSkippedAtOpen;
         waiting = next.readSome(0))
        skipped += waiting.size();
    ASSERT_TRUE(next.sendFrame(kQuery));
    EXPECT_EQ(parsed(validBody(next.readFrame()).value_or(""))["name"].toString(),
              QLatin1String(renamed));
    EXPECT_TRUE(next.readSome(kQuietMs).isEmpty()) << "a stale reply followed";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(lumo::test::statusKiB("VmHWM", pid) - before, kGrowthKiB)
        << "peak before: " << before << " KiB";
#endif
}

TEST(SimUsbCommandLineTest, AFolderThatCannotBeMadeIsReported) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath("plain-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const Finished f = runToEnd({"--port", "0", "--usb", file + "/usb"});
    EXPECT_EQ(f.status, 1);
    EXPECT_TRUE(f.output.contains(file)) << f.output.toStdString();
    EXPECT_FALSE(f.output.contains("usb " + file)) << "no ready line for a side that is not up";

    const Finished empty = runToEnd({"--usb", ""});
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(empty.output.contains("--usb")) << empty.output.toStdString();
}

}  // namespace
