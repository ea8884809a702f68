// lumo-cli as users run it: real processes against the simulator, judged by exit status and
// output.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http_file_server.h"
#include "ini.h"
#include "scripted_peer.h"
#include "sim_process.h"

using lumo::test::HttpFileServer;
using lumo::test::SimProcess;

namespace {

// Runs the command-line tool, and in two tests the other programs too, as child processes against
// simulators, scripted peers and local HTTP servers. cli() connects the tool by pipes and
// cliAtTerminal() by a pseudo-terminal, because prompts, progress lines, indentation and escaping
// depend on which it is. Simulators take control lines on standard input and report on standard
// output, so tests wait for such a report before relying on its effect. Statuses checked: 0 done,
// 1 no reply, nobody found or cancelled, 2 usage, 3 link or transfer failure, 4 refused by the
// device, 5 a reply without a verdict.
struct Outcome {
    int status = -1;
    QByteArray out, err;
};

// Runs lumo-cli with config.ini holding iniText; an empty one keeps the user's settings out.
Outcome cli(const QStringList& args, const QByteArray& input = {}, const QByteArray& iniText = {}) {
    QProcess p;
    // One folder for all calls, kept until the program ends. none.ini is never written there, and
    // given.ini is cut to nothing and rewritten by each call that brings settings. Tests that put
    // their own --config into args rely on the later of the two options taking effect.
    static QTemporaryDir dir;
    QString config = dir.filePath(QStringLiteral("none.ini"));
    if (!iniText.isEmpty()) {
        config = dir.filePath(QStringLiteral("given.ini"));
        QFile f(config);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(iniText);
    }
    p.start(QStringLiteral(LUMO_CLI), QStringList{QStringLiteral("--config"), config} + args);
    if (!input.isEmpty()) p.write(input);
    // Qt closes the channel only after the pending input has been written, so the child reads all
    // of input and then an end of file. Without this a command that reads standard input could
    // wait for more.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // The braces fill status, out and err in that order. A crash is reported as -1, since the exit
    // code has no meaning then.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// These options go in front of the command in each call below; DeviceAndLinkFailures shows an
// option placed after the command being refused as a usage error.
QStringList at(int port) {
    return {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(port)};
}

QStringList at(const SimProcess& sim) {
    return at(sim.port());
}

// The file is closed when the function returns, so its content is complete before a child process
// opens the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return path;
}

// A missing file reads as empty. lastUpdate builds on this: a simulator that never wrote its state
// gives an empty object.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Text typed at the terminal once the program has printed `after`.
struct Typing {
    QByteArray after;
    QByteArray typed;
};

// Runs lumo-cli with a pseudo-terminal as its standard input, output and error, as a user at
// a terminal does. Output is what the terminal received, with the terminal's CR of each line
// end removed (the program's own CRs are escaped at a terminal, so none are lost).
Outcome cliAtTerminal(const QStringList& args, const std::vector<Typing>& typing = {}) {
    static QTemporaryDir dir;
    std::vector<std::string> argv{LUMO_CLI, "--config",
                                  dir.filePath(QStringLiteral("none.ini")).toStdString()};
    for (const QString& a : args) argv.push_back(a.toStdString());
    // The pointers are taken only after the last push_back, because growing argv may move its
    // strings and leave earlier pointers dangling. execv needs the closing null pointer.
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int master = -1;
    // The child gets the new terminal as standard input, output and error, and the parent keeps
    // the master end. The argument arrays were built before the fork, so the child has nothing
    // left to do but execv.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {};
    if (pid == 0) {
        execv(cargv[0], cargv.data());
        // Reached only when execv fails. _exit leaves without flushing buffers or running exit
        // handlers copied from the test process, and 127 then shows up as the status.
        _exit(127);
    }
    QByteArray seen;
    size_t next = 0;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Each round sends at most one entry, and only when its prompt is somewhere in all the
        // output so far. seen is never cleared, so the prompts of one run must differ from each
        // other: a repeated prompt would count as printed already.
        if (next < typing.size() && seen.contains(typing[next].after)) {
            const QByteArray& t = typing[next++].typed;
            if (write(master, t.constData(), size_t(t.size())) != t.size()) break;
        }
        pollfd pfd{master, POLLIN, 0};
        // The short wait of 200 ms brings the loop back to the deadline and to the next typing
        // step even when the program prints nothing.
        if (poll(&pfd, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO: the program closed the terminal's last other end
        seen.append(buf, n);
    }
    close(master);
    int wstatus = 0;
    // After the deadline the child may still be running, and waitpid would block for as long as it
    // does. Killing it first bounds the wait, and the status then becomes -1 because the child did
    // not exit by itself.
    if (deadline.hasExpired()) kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    seen.replace("\r\n", "\n");
    // A terminal merges standard output and standard error, so both are in out and err stays
    // empty. Tests that use this runner look for error messages in out.
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, seen, {}};
}

// A firmware peer that accepts the announcement, takes about 200 kB of the file and then
// resets the connection, as a device that crashes midway does. onAnnouncement runs between
// the announcement and its reply.
class ResettingPeer {
public:
    // Below the 32 MiB file of the reset test, so the connection breaks midway. It is above the
    // 100000 bytes of the shrinking file, where the read ends when the tool closes the connection
    // instead.
    static constexpr int kTakeBytes = 200 * 1000;

    explicit ResettingPeer(std::function<void()> onAnnouncement = {})
        : onAnnouncement_(std::move(onAnnouncement)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Any failure here leaves port_ at 0 and starts no thread, which is why the tests check
        // port() first. The address has port 0, so the system picks a free one and getsockname
        // reads it back.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // Started last, when the listener is ready and all members have been initialised, since
        // serve() uses them from the other thread at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~ResettingPeer() {
        // Wakes serve() if it still waits for a client, so the join does not last the full 60
        // seconds. The descriptor is closed only after the join; closed earlier, its number could
        // be reused while the thread still works with it.
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    bool gotAnnouncement() const { return gotAnnouncement_; }

private:
    // Frame: u16 magic 0xAA55, u16 body size, u32 byte sum of the body, little-endian; body.
    static QByteArray frame(const QByteArray& body) {
        // The cast to uint8_t matters where char is signed: bytes from 0x80 up would otherwise
        // lower the sum. The reply {"result":"1"} has 14 bytes, so the first word is 0x000EAA55
        // and goes out as 55 AA 0E 00.
        uint32_t sum = 0;
        for (char c : body) sum += uint8_t(c);
        QByteArray f;
        for (uint32_t v : {0xAA55u | uint32_t(body.size()) << 16, sum})
            for (int i = 0; i < 4; ++i) f.append(char(v >> (8 * i)));
        return f + body;
    }

    // A read may return only part of what was asked, so this goes on until n bytes are there. It
    // gives false on an error, when the other side closes, or when nothing arrives for 60 seconds.
    bool readExactly(int fd, char* out, size_t n) {
        while (n > 0) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 60000) <= 0) return false;
            const ssize_t got = read(fd, out, n);
            if (got <= 0) return false;
            out += got;
            n -= size_t(got);
        }
        return true;
    }

    void serve() {
        pollfd pfd{listener_, POLLIN, 0};
        if (poll(&pfd, 1, 60000) <= 0) return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        char head[8];
        std::vector<char> body;
        if (readExactly(fd, head, sizeof head)) {
            // Bytes 2 and 3 hold the body size, low byte first. The magic number and the sum are
            // not checked here; the peer only has to take the right number of bytes.
            body.resize(uint8_t(head[2]) | uint8_t(head[3]) << 8);
            if (readExactly(fd, body.data(), body.size())) {
                // Recorded before the callback and the reply, so it is settled by the time the
                // tool has seen an answer. It is atomic because the test reads it from another
                // thread.
                gotAnnouncement_ = QByteArray(body.data(), qsizetype(body.size()))
                                       .contains(R"("cmd":"set_update")");
                if (onAnnouncement_) onAnnouncement_();
                const QByteArray reply = frame(R"({"result":"1"})");
                if (write(fd, reply.constData(), size_t(reply.size())) == reply.size()) {
                    std::vector<char> file(kTakeBytes);
                    // The result is ignored on purpose: whether all the bytes came or the tool
                    // stopped early, the connection is reset next.
                    readExactly(fd, file.data(), file.size());
                }
            }
        }
        // Lingering switched on with a time of 0 makes close() drop the connection with a reset
        // instead of an orderly end. The tool's next write or read then fails, as it would with a
        // device that crashed.
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }

    std::function<void()> onAnnouncement_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> gotAnnouncement_{false};
};

// lumo-sim's USB side: a tree and a pseudo-terminal the tool finds through [usb] of config.ini.
TEST(Cli, CommandsOverTheUsbLinkReachTheSimulatorsDevice) {
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("usb"));
    const QString state = dir.filePath(QStringLiteral("state.json"));
    SimProcess sim({QStringLiteral("--usb"), tree, QStringLiteral("--state"), state});
    ASSERT_TRUE(sim.ok());
    // The simulator prints this line about its USB side. Waiting for it keeps the tool from
    // looking for the tree before it has been set up.
    ASSERT_FALSE(sim.waitForLine("usb ").isEmpty());
    const QByteArray ini =
        QStringLiteral("[usb]\nsysfs_root=%1/sys\ndev_root=%1/dev\n").arg(tree).toUtf8();
    const QStringList usb{QStringLiteral("--link"), QStringLiteral("usb")};

    const Outcome info = cli(usb + QStringList{"get-system-info"}, {}, ini);
    EXPECT_EQ(info.status, 0) << info.err.constData();
    EXPECT_TRUE(info.out.contains("\"usb0\"")) << info.out.constData();

    // A firmware file of 10000 bytes goes out in pieces and arrives whole.
    QByteArray file(10000, '\0');
    // The values run through all 256 byte values again and again, so the content is not uniform
    // and a lost piece changes more than the length.
    for (int i = 0; i < file.size(); ++i) file[i] = char(i * 7);
    const QString fw = writeFile(dir, QStringLiteral("fw.bin"), file);
    const Outcome update = cli(usb + QStringList{"update", fw}, {}, ini);
    EXPECT_EQ(update.status, 0) << update.err.constData();
    QFile saved(state);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Read from the simulator's state file after the tool has ended: the size and the verdict are
    // what the device side recorded, independent of what the tool claims.
    const QJsonObject last = QJsonDocument::fromJson(saved.readAll())["last_update"].toObject();
    EXPECT_EQ(last["size"].toInt(), 10000);
    EXPECT_TRUE(last["ok"].toBool());

    // Unplugged: the command says so instead of waiting for an answer.
    sim.process().write("unplug\n");
    // The request is only queued by write(), so the test waits for the confirmation. Without it
    // the next command could still find the tree in place.
    ASSERT_FALSE(sim.waitForLine("usb unplugged").isEmpty());
    const Outcome absent = cli(usb + QStringList{"get-system-info"}, {}, ini);
    EXPECT_EQ(absent.status, 3);
    EXPECT_TRUE(absent.err.contains("No print server is plugged in over USB"))
        << absent.err.constData();
}

// The print server found in sysfs, its device node under dev_root missing or a folder: the
// command names the node with advice for a cable, instead of ending silently with "no reply".
TEST(Cli, AUsbNodeThatCannotBeOpenedIsReportedWithUsbAdvice) {
    const struct {
        const char* what;
        bool folder;
        const char* says;
    } cases[] = {
        {"missing", false, "device node is missing"},
        {"a folder", true, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("sys/bus/usb/devices/1-1"));
        const QString iface = device + QStringLiteral("/1-1:1.0");
        // The smallest tree the tool needs: a device folder with its two ids, an interface of
        // class 07, the USB class for printers, and usbmisc/lp0, which gives the node its name
        // under dev/usb.
        ASSERT_TRUE(QDir().mkpath(iface + QStringLiteral("/usbmisc/lp0")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dev/usb"))));
        writeFile(dir, QStringLiteral("sys/bus/usb/devices/1-1/idVendor"), "0525\n");
        writeFile(dir, QStringLiteral("sys/bus/usb/devices/1-1/idProduct"), "a4a8\n");
        writeFile(dir, QStringLiteral("sys/bus/usb/devices/1-1/1-1:1.0/bInterfaceClass"), "07\n");
        if (c.folder) {
            // A folder stands where the device node should be. The path exists but cannot be
            // opened as a device, which separates this case from the missing node.
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dev/usb/lp0"))));
        }
        const QByteArray ini =
            QStringLiteral("[usb]\nsysfs_root=%1\ndev_root=%2\n")
                .arg(dir.filePath(QStringLiteral("sys")), dir.filePath(QStringLiteral("dev")))
                .toUtf8();
        const Outcome o = cli({"--link", "usb", "get-system-info"}, {}, ini);
        EXPECT_EQ(o.status, 3) << o.err.constData();
        EXPECT_TRUE(o.err.contains(QFile::encodeName(dir.filePath("dev/usb/lp0"))))
            << o.err.constData();
        EXPECT_TRUE(o.err.contains(c.says)) << o.err.constData();
        EXPECT_TRUE(o.err.contains("dev_root")) << o.err.constData();
        // The failure lies in a cable or a folder setting, so words about networks or command
        // ports would send the user the wrong way.
        EXPECT_FALSE(o.err.contains("network")) << o.err.constData();
        EXPECT_FALSE(o.err.contains("command port")) << o.err.constData();
    }
}

}  // namespace

TEST(Cli, CommandsAndTheirExitStatuses) {
    // One simulator takes all the cases in turn, so settings add up from row to row. The name set
    // in the fourth row must still be there after the closing reboot, when the last check reads
    // it.
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    struct Case {
        QStringList args;
        int status;
        const char* outContains;
    };
    // The rows with status 2 cover a value that is no number, too few arguments and an unknown
    // command. An empty outContains matches any output, which suits reboot, where success may come
    // without a reply.
    const Case cases[] = {
        {{"get-system-info"}, 0, "\"hardware\""},
        {{"get-network-info"}, 0, "\"eth0\""},
        {{"get-wlan-ap"}, 0, "\"ap\""},
        {{"set-system-name", "Office \"A\""}, 0, "result"},
        {{"set-printmode", "1"}, 0, "result"},
        {{"set-usb-port", "9100", "9101", "9102", "9103"}, 0, "result"},
        {{"set-eth0-config", "0", "192.168.1.30", "255.255.255.0", "192.168.1.1", "8.8.8.8"},
         0,
         "result"},
        {{"set-wlan-config", "--utf8", "Caf\u00e9", "secret", "1", "", "", "", ""}, 0, "result"},
        {{"set-printmode", "x"}, 2, ""},
        {{"set-usb-port", "9100"}, 2, ""},
        {{"no-such-command"}, 2, ""},
        {{"reboot"}, 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = cli(at(sim) + c.args);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.args.join(u' ')) << ": " << r.err.constData();
        EXPECT_TRUE(r.out.contains(c.outContains)) << qPrintable(c.args.join(u' '));
        if (c.status == 0 && !r.out.isEmpty()) {
            EXPECT_TRUE(r.out.endsWith('\n'));
        }
    }
    // What was set is what the device reports now.
    const Outcome info = cli(at(sim) + QStringList{QStringLiteral("get-system-info")});
    // The quotation marks in the name have to be escaped in the request and again in the reply;
    // the text compared is the JSON as printed.
    EXPECT_TRUE(info.out.contains(R"("name":"Office \"A\"")")) << info.out.constData();
}

TEST(Cli, DeviceAndLinkFailures) {
    SimProcess refusing({QStringLiteral("--refuse-settings"), QStringLiteral("--refuse-updates")});
    SimProcess silent({QStringLiteral("--silent")});
    ASSERT_TRUE(refusing.ok() && silent.ok());
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(fw);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(10000, 'f'));
    // Closed by hand because f stays in scope until the end of the test; buffered bytes might
    // otherwise be missing when the tool reads the file.
    f.close();

    EXPECT_EQ(cli(at(refusing) + QStringList{"set-mdns", "1"}).status, 4);
    EXPECT_EQ(cli(at(refusing) + QStringList{"update", fw}).status, 4);
    const Outcome unanswered =
        cli(QStringList{"--timeout-ms", "300"} + at(silent) + QStringList{"get-system-info"});
    // Status 1 stands for a device that accepted the connection and then stayed silent. The
    // refused connection further down gives 3, so a script can tell the two apart.
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_TRUE(unanswered.err.contains(
        "no reply from the print server at 127.0.0.1, port " + QByteArray::number(silent.port()) +
        ", within 300 ms"))
        << unanswered.err.constData();
    EXPECT_EQ(cli(at(silent) + QStringList{"get-system-info", "--timeout-ms", "300"}).status, 2)
        << "options come before the command";

    // Nothing is expected to listen on port 1 of the loopback address, so the connect itself fails
    // and the message has to name address and port.
    const Outcome refused = cli({"--host", "127.0.0.1", "--port", "1", "get-system-info"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(refused.err.contains("127.0.0.1:1")) << refused.err.constData();
    EXPECT_EQ(cli({"get-system-info"}).status, 2) << "no address given";
    EXPECT_EQ(cli({"--link", "carrier-pigeon", "get-system-info"}).status, 2);
}

// lumo-sim answers each request on standard input with exactly one line, so after the "ok" of
// one the "error" of another cannot come first; waitForLine passes over lines it does not want.
QByteArray controlAnswer(SimProcess& sim, const QByteArray& request) {
    sim.process().write(request + '\n');
    sim.process().waitForBytesWritten(5000);
    const QDeadlineTimer deadline(20000);
    QProcess& p = sim.process();
    while (!deadline.hasExpired() && p.state() != QProcess::NotRunning) {
        // Lines already buffered are used up before waiting again, because waitForReadyRead
        // reports only new data. An answer that arrived together with an earlier line would
        // otherwise sit unread.
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith("ok ") || line.startsWith("error ")) return line;
        }
        p.waitForReadyRead(100);
    }
    // Empty when the simulator ended or 20 seconds passed. That equals no expected answer, so the
    // comparison in the caller fails instead of hanging.
    return {};
}

TEST(Cli, FaultsSwitchedWhileTheSimulatorRunsTakeEffectOnTheNextCommand) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    QTemporaryDir dir;
    const QString fw = writeFile(dir, QStringLiteral("fw.bin"), QByteArray(3000, 'f'));
    const QStringList fast{QStringLiteral("--timeout-ms"), QStringLiteral("800")};
    struct Case {
        QByteArray fault;
        QStringList command;
        int status;
    };
    // The tool waits 800 ms, so a delay of 100 ms still succeeds and one of 2000 ms ends with
    // status 1. Garbage answering a setting gives 5, because a reply came without a verdict, while
    // damaged or cut frames count as link failures with 3.
    const Case cases[] = {
        {"delay-ms 100", {"get-system-info"}, 0},  {"delay-ms 2000", {"get-system-info"}, 1},
        {"split-ms 100", {"get-network-info"}, 0}, {"silent", {"set-printmode", "1"}, 1},
        {"close", {"get-system-info"}, 3},         {"garbage", {"set-printmode", "1"}, 5},
        {"bad-magic", {"get-system-info"}, 3},     {"refuse-settings", {"set-mdns", "1"}, 4},
        {"refuse-updates", {"update", fw}, 4},     {"cut 0", {"get-system-info"}, 3},
        {"cut 5", {"get-system-info"}, 3},         {"cut 20", {"set-printmode", "1"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.constData());
        ASSERT_EQ(controlAnswer(sim, "fault " + c.fault), "ok fault " + c.fault);
        const Outcome bent = cli(fast + at(sim) + c.command);
        EXPECT_EQ(bent.status, c.status) << bent.err.constData();
        // After each fault the same command has to succeed. This shows that the simulator is still
        // running and that no fault outlives its removal or spills over into the next case.
        ASSERT_EQ(controlAnswer(sim, "fault none"), "ok fault none");
        const Outcome mended = cli(fast + at(sim) + c.command);
        EXPECT_EQ(mended.status, 0) << mended.err.constData();
    }
}

TEST(Cli, RequestsTheSimulatorCannotTakeChangeNothing) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    // A fault set beforehand serves as the witness: if one of the bad lines cleared or replaced
    // it, the set-mdns after the loop would no longer be refused with status 4.
    ASSERT_EQ(controlAnswer(sim, "fault refuse-settings"), "ok fault refuse-settings");
    // The row with a zero byte gives its length, 12, because a QByteArray made from a plain C
    // string would end at that byte. The plug requests are among the bad ones since this simulator
    // was started without --usb.
    const QByteArray garbage[] = {
        "fault",
        "fault warp",
        "fault delay-ms",
        "fault delay-ms -5",
        "fault delay-ms 12abc",
        "fault delay-ms 99999999999",
        "fault silent now",
        "fault none please",
        "fault cut 70000",
        QByteArray("fault \x00\xff\x1b[2J", 12),
        "\x01\x02\xfe",
        "plug",
        "unplug-after-apply",
        QByteArray(1000, 'x'),
    };
    for (const QByteArray& line : garbage) {
        const QByteArray answer = controlAnswer(sim, line);
        EXPECT_TRUE(answer.startsWith("error ")) << answer.constData();
        // The row of 1000 letters must not come back whole in the answer, and the rows with
        // control bytes must not carry them into a terminal or log that shows it.
        EXPECT_LT(answer.size(), 400) << "one line that names the problem";
        for (const char c : answer) EXPECT_GE(uchar(c), 0x20) << "control bytes stay out";
    }
    // Still refusing: none of those lines touched the fault.
    EXPECT_EQ(cli(at(sim) + QStringList{"set-mdns", "1"}).status, 4);
    // Extra spaces around and between the words are accepted, and the answer repeats the request
    // in its plain form.
    EXPECT_EQ(controlAnswer(sim, "  fault   none  "), "ok fault none");
    EXPECT_EQ(cli(at(sim) + QStringList{"set-mdns", "1"}).status, 0);
}

TEST(Cli, PeersThatAreNoPrintServerOrNeverAnswerAreLinkFailures) {
    // The peer reads the whole request before it answers. Closing a socket with unread data can
    // reset the connection, and the tool might then lose the answer it is meant to judge.
    lumo::test::ScriptedPeer web([](int fd) {
        lumo::test::readFrame(fd);
        lumo::test::writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        ::close(fd);
    });
    const Outcome http = cli(at(web.port()) + QStringList{"get-system-info"});
    EXPECT_EQ(http.status, 3) << http.out.constData();
    EXPECT_TRUE(http.out.isEmpty()) << http.out.constData();
    EXPECT_TRUE(http.err.contains("not as a print server")) << http.err.constData();

    // A host whose SYNs are dropped: the connect waits the whole limit, not one slice of it.
    lumo::test::FullListener silentHost;
    QElapsedTimer t;
    t.start();
    const Outcome hung = cli(QStringList{"--timeout-ms", "2000"} + at(silentHost.port()) +
                             QStringList{"get-system-info"});
    // Status 3 and not 1: the connection never came about, unlike with a silent device that
    // accepts it and sends no reply.
    EXPECT_EQ(hung.status, 3) << hung.err.constData();
    // The time includes starting the process, so it can only be longer than the connect wait. The
    // 100 ms below the limit leave room for coarse timers.
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_TRUE(hung.err.contains("2000 ms")) << hung.err.constData();
}

// Without a codepage setting texts travel as UTF-8; lumo-sim keeps the bytes and
// get-system-info prints them as they came.
TEST(Cli, NamesRoundTripInTheDefaultCodePage) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    for (const QString& name :
         {QStringLiteral(u"Caf\u00E9"), QStringLiteral(u"\u6253\u5370\u673A Caf\u00E9")}) {
        // The first name is mostly ASCII with one accented letter, the second mixes in Chinese
        // characters of three UTF-8 bytes each, so both short and long sequences make the round
        // trip.
        SCOPED_TRACE(name.toStdString());
        const Outcome set = cli(at(sim) + QStringList{QStringLiteral("set-system-name"), name});
        EXPECT_EQ(set.status, 0) << set.err.constData();
        const Outcome info = cli(at(sim) + QStringList{QStringLiteral("get-system-info")});
        EXPECT_TRUE(info.out.contains("\"name\":\"" + name.toUtf8() + '"')) << info.out.constData();
    }
}

TEST(Cli, TextTheCodePageCannotCarryIsRefusedAndNotSent) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    const Outcome r = cli(at(sim) + QStringList{QStringLiteral("set-system-name"),
                                                QStringLiteral(u"\u6253\u5370 Caf\u00E9")},
                          {}, "[system]\ncodepage=windows-1252\n");
    // windows-1252 can carry the accented letter but not the Chinese characters, and the message
    // names the first that fails, U+6253. The default name read back afterwards proves that no
    // shortened or substituted text was sent.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("U+6253") && r.err.contains("windows-1252")) << r.err.constData();
    const Outcome info = cli(at(sim) + QStringList{QStringLiteral("get-system-info")});
    EXPECT_TRUE(info.out.contains(R"("name":"Print Server")")) << info.out.constData();
}

TEST(Cli, UpdateSendsFilesOfEverySize) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    QTemporaryDir dir;
    // The device judges the byte sum: the largest file spans many chunks of the sum and of the
    // send, with bytes that differ from chunk to chunk.
    for (int size : {0, 4097, 200000, 3 * 1024 * 1024 + 7}) {
        QByteArray content(size, Qt::Uninitialized);
        // The shift makes a value last for less than one byte position on average, so neighbouring
        // bytes differ, and the pattern takes far longer to repeat than 256 bytes. For the largest
        // size i * 131 is about 412 million and still fits an int.
        for (int i = 0; i < size; ++i) content[i] = char((i * 131) >> 5);
        const QString fw = writeFile(dir, QStringLiteral("fw%1.bin").arg(size), content);
        const Outcome r = cli(at(sim) + QStringList{QStringLiteral("update"), fw});
        EXPECT_EQ(r.status, 0) << size << ": " << r.err.constData();
        // Two replies are printed, one to the announcement and one after the file itself. This
        // holds for the empty file too.
        EXPECT_EQ(r.out.count("result"), 2) << r.out.constData();
    }
    EXPECT_EQ(cli(at(sim) + QStringList{"update", dir.filePath("missing.bin")}).status, 2);
}

// A log gets no carriage-return progress line; a terminal does.
TEST(Cli, UpdateDrawsItsProgressLineAtATerminalOnly) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    QTemporaryDir dir;
    const QString fw = writeFile(dir, QStringLiteral("fw.bin"), QByteArray(200000, 'u'));

    QProcess p;
    const QString log = dir.filePath(QStringLiteral("stderr.log"));
    // Standard error goes straight into a file, as with a shell redirection, which is the case a
    // log stands for. The cli() helper would only test a pipe.
    p.setStandardErrorFile(log);
    p.start(QStringLiteral(LUMO_CLI), QStringList{"--config", dir.filePath("none.ini")} + at(sim) +
                                          QStringList{"update", fw});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray logged = readAll(log);
    EXPECT_FALSE(logged.contains('\r')) << logged.constData();
    EXPECT_FALSE(logged.contains("sending")) << logged.constData();

    const Outcome shown = cliAtTerminal(at(sim) + QStringList{"update", fw});
    EXPECT_EQ(shown.status, 0) << shown.out.constData();
    // The line starts with a carriage return, so it draws over its earlier states, and gets a line
    // end only once it has reached 100%.
    EXPECT_TRUE(shown.out.contains("\rsending fw.bin: 100%\n")) << shown.out.constData();
}

// A fleet's one progress line counts the devices and shows each transfer; it is blanked before
// each device's result line, so results never share a line with it.
TEST(Cli, AFleetUpdateDrawsOneProgressLineAtATerminal) {
    SimProcess a;
    SimProcess b;
    ASSERT_TRUE(a.ok() && b.ok());
    QTemporaryDir dir;
    const QString fw = writeFile(dir, QStringLiteral("fw.bin"), QByteArray(200000, 'u'));
    const QString hosts = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(a.port()).arg(b.port());
    // With one job the devices are updated one after the other. That makes the state "1 of 2 done"
    // certain to occur, which the last check looks for.
    const Outcome shown = cliAtTerminal({"--hosts", hosts, "--jobs", "1", "update", fw});
    EXPECT_EQ(shown.status, 0) << shown.out.constData();
    for (const SimProcess* sim : {&a, &b}) {
        const QByteArray device = "127.0.0.1:" + QByteArray::number(sim->port());
        EXPECT_TRUE(shown.out.contains("| " + device + " 100%")) << shown.out.constData();
        // The carriage return directly before the address shows that the result starts at the left
        // edge, where the progress text had been wiped. The fields are separated by tabs: device,
        // outcome, reply.
        EXPECT_TRUE(shown.out.contains("\r" + device + "\tok\t{")) << shown.out.constData();
    }
    EXPECT_TRUE(shown.out.contains("\r1 of 2 done")) << shown.out.constData();
}

// The three programs say one version, the project's, and their help, at a terminal without a
// display too.
TEST(Cli, EveryProgramSaysTheProjectsVersionAndHelpWithoutADisplay) {
    for (const auto& [program, name] : {std::pair{LUMO_CLI, "lumo-cli"}, {LUMO_SIM, "lumo-sim"},
                                        {LUMO_CONFIG, "lumo-config"}}) {
        for (const char* option : {"--version", "--help"}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Without these variables a GUI program finds no display to connect to, so lumo-config
            // has to answer both options without needing one.
            for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(var));
            p.setProcessEnvironment(env);
            p.start(QString::fromLocal8Bit(program), {QString::fromLatin1(option)});
            ASSERT_TRUE(p.waitForFinished(20000)) << name;
            const QByteArray out = p.readAllStandardOutput();
            EXPECT_EQ(p.exitCode(), 0) << name << option << p.readAllStandardError().constData();
            // lumo-sim reads no config.ini, so its help must not offer --config, while the help of
            // the other two must.
            const bool readsConfig = qstrcmp(name, "lumo-sim") != 0;
            // The version has to match whole, name included, so nothing else may be printed with
            // it; PROJECT_VERSION comes from the build.
            if (qstrcmp(option, "--version") == 0) {
                EXPECT_EQ(out.trimmed(), QByteArray(name) + ' ' + PROJECT_VERSION);
            } else {
                EXPECT_TRUE(out.startsWith("Usage: ")) << name << out.constData();
                EXPECT_EQ(out.contains("--config"), readsConfig) << name;
            }
        }
    }
}

// The set-up check: the window quits by itself, with status 0 and the name once the Home page is
// filled, with 1 and the reason when the print server cannot be reached; it never waits for a
// person at a message box.
TEST(Cli, TheWindowsSetUpCheckQuitsByItself) {
    SimProcess sim({QStringLiteral("--name"), QStringLiteral("Check <b>Me</b>")});
    SimProcess silent({QStringLiteral("--silent")});
    ASSERT_TRUE(sim.ok() && silent.ok());
    QTcpServer closed;  // a port that refuses: bound, then closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusing = closed.serverPort();
    closed.close();
    struct Case {
        const char* name;
        QStringList args;
        quint16 port;
        int status;
        QByteArray out, err;
    } cases[] = {
        {"filled", {"--connect", "127.0.0.1", "--quit-when-filled"}, quint16(sim.port()), 0,
         ": Check <b>Me</b>\n", ""},
        {"refused", {"--connect", "127.0.0.1", "--quit-when-filled"}, refusing, 1, "", "127.0.0.1"},
        {"silent", {"--connect", "127.0.0.1", "--quit-when-filled"}, quint16(silent.port()), 1, "",
         "127.0.0.1"},
        {"no address", {"--quit-when-filled"}, refusing, 2, "", "needs --connect"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // The port goes into the settings file, as --connect here gives only the address. The read
        // limit of 1000 ms lets the silent case fail quickly.
        const QString ini = writeFile(dir, QStringLiteral("config.ini"),
                                      "[network]\ncommand_port=" + QByteArray::number(c.port) +
                                          "\nconnect_timeout_ms=3000\nread_timeout_ms=1000\n");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform draws into memory, so the window can be created and filled on a
        // machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(LUMO_CONFIG), QStringList{"--config", ini} + c.args);
        // A window that waited for someone to close a message box would run into this limit and
        // fail the test here.
        ASSERT_TRUE(p.waitForFinished(90000)) << c.name;
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), c.status) << c.name << err.constData();
        // An empty expected text matches any output, so for the failing cases the status and the
        // reason on standard error decide.
        EXPECT_TRUE(out.startsWith(c.status == 0 ? "Home page filled in " : "")) << c.name << out.constData();
        EXPECT_TRUE(out.endsWith(c.out)) << c.name << out.constData();
        EXPECT_TRUE(err.contains(c.err)) << c.name << err.constData();
    }
}

TEST(Cli, PasswordCanComeFromStandardInput) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    // The "-" in the place of the password asks for it on standard input. With a pipe there is no
    // prompt, and the line end after the text closes the entry.
    const Outcome r = cli(
        at(sim) + QStringList{"set-wlan-config", "Home", "-", "1", "", "", "", ""}, "from-stdin\n");
    EXPECT_EQ(r.status, 0) << r.err.constData();
}

TEST(Cli, TheMqttPasswordIsKeptInAConfigIniReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString ini = writeFile(dir, QStringLiteral("config.ini"), "[mqtt]\nuser=cli-test\n");
    const Outcome set = cli({"--config", ini, "mqtt-password", "set"}, "hunter2-pw\n");
    ASSERT_EQ(set.status, 0) << set.err.constData();
    EXPECT_FALSE(set.out.contains("hunter2-pw") || set.err.contains("hunter2-pw"));
    // Where the password went is read from the tool's own message. If a keychain took it,
    // config.ini holds no password and the checks below have nothing to look at.
    if (!set.out.contains("config.ini")) GTEST_SKIP() << "a keychain runs here";
    // Owner read and write, nothing for group and others.
    EXPECT_EQ(QFile::permissions(ini).toInt() & 0x7077, 0x6000);
    EXPECT_TRUE(readAll(ini).contains("password=hunter2-pw\n"));
    // Clearing removes the whole entry and not just its value, so not even the key name may be
    // left in the file.
    EXPECT_EQ(cli({"--config", ini, "mqtt-password", "clear"}).status, 0);
    EXPECT_FALSE(readAll(ini).contains("password"));
}

// What is kept reads back exactly as typed; the rest of the file stays as it was.
TEST(Cli, TheMqttPasswordReadsBackAsTypedAndTheRestOfConfigIniStays) {
    QTemporaryDir dir;
    const QByteArray before =
        "; my settings\n[mqtt]\nuser=cli-test\n# set by hand\nhost=127.0.0.1\n";
    // Spaces at the ends and quotation marks are what a reader of INI files tends to strip, so
    // these passwords come back unchanged only if they are written in a form that protects them.
    for (const QString& password :
         {QStringLiteral(" pass word "), QStringLiteral("\"quoted\""), QStringLiteral("'x'")}) {
        const QString ini = writeFile(dir, QStringLiteral("config.ini"), before);
        // The file starts out readable by group and others. Storing a password in it must narrow
        // the permissions, not keep the ones it found.
        ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup |
                                                   QFileDevice::ReadOther));
        const Outcome set =
            cli({"--config", ini, "mqtt-password", "set"}, password.toUtf8() + "\n");
        ASSERT_EQ(set.status, 0) << set.err.constData();
        if (!set.out.contains("config.ini")) GTEST_SKIP() << "a keychain runs here";
        // Read through the same IniFile class the project uses for its settings, so the test
        // covers writing and reading together, whatever form the password has in the file.
        EXPECT_EQ(lumo::IniFile::load(ini).value("mqtt", "password"), password);
        const QByteArray after = readAll(ini);
        for (const char* kept : {"; my settings\n", "# set by hand\n", "host=127.0.0.1\n"})
            EXPECT_TRUE(after.contains(kept)) << kept << " lost from " << after.constData();
        // The mask leaves out the 0x0700 bits, in which Qt reports the rights of the current user
        // and not those of the file's owner. What remains is owner, group and others; 0x6000 is
        // owner read 0x4000 plus owner write 0x2000.
        EXPECT_EQ(QFile::permissions(ini).toInt() & 0x7077, 0x6000);
    }
}

// A pipe blocks an open and a device never ends; both are refused before they are read.
TEST(Cli, FilesThatAreNoRegularFilesAreRefusedUnread) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Opening a pipe for reading blocks until somebody writes to it, and nobody does here. A tool
    // that opened the file before looking at its type would hang until the helper's time limit.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile huge(dir.filePath(QStringLiteral("huge.ini")));
    // resize() sets the length without writing 64 MiB of data, so the file is large by its size
    // alone, which is what the limit goes by.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(64 * 1024 * 1024));
    huge.close();
    const QString zero = QStringLiteral("/dev/zero");
    struct Case {
        QStringList args;
        QString named;
        const char* says;
    };
    // A print server address where nothing is expected to listen. Status 2 instead of 3 shows that
    // the file was refused before any connection was tried.
    const QStringList anyDevice = {"--host", "127.0.0.1", "--port", "1"};
    const Case cases[] = {
        {{"--config", fifo, "get-system-info"}, fifo, "not a regular file"},
        {{"--config", zero, "get-system-info"}, zero, "not a regular file"},
        {{"--config", huge.fileName(), "get-system-info"}, huge.fileName(), "larger than"},
        {anyDevice + QStringList{"update", fifo}, fifo, "not a regular file"},
        {anyDevice + QStringList{"update", zero}, zero, "not a regular file"},
        {anyDevice + QStringList{"update", dir.path()}, dir.path(), "not a regular file"},
    };
    for (const Case& c : cases) {
        const Outcome r = cli(c.args);
        EXPECT_EQ(r.status, 2) << qPrintable(c.args.join(u' '));
        EXPECT_TRUE(r.err.contains(c.named.toUtf8()) && r.err.contains(c.says))
            << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
}

// A port out of range in config.ini is refused where it is used, never swapped for another.
TEST(Cli, PortsOutOfRangeInConfigIniAreRefusedNotReplaced) {
    struct Case {
        const char* section;
        const char* key;
        QStringList args;
        const char* says;
    };
    // Each row names a setting and a command that uses it, since a port is judged at its use and
    // not when the file is read.
    const Case keys[] = {
        {"network", "command_port", {"--host", "127.0.0.1", "get-system-info"}, "command port"},
        {"network", "discovery_port", {"discover", "--seconds", "1"}, "discovery_port"},
        {"mqtt", "port", {"--link", "mqtt", "--id", "d", "get-system-info"}, "MQTT broker port"},
        {"update", "port", at(1) + QStringList{"update-online", "--dry-run"}, "update server port"},
    };
    for (const Case& k : keys) {
        for (const char* bad : {"0", "-1", "65536", "70000"}) {
            // Both hosts are given every time, so the MQTT and update commands get as far as the
            // port and do not stop at a missing host. For the rows of those sections the header
            // appears twice in the file, and the later lines add to the earlier ones.
            const QByteArray ini =
                QByteArray("[mqtt]\nhost=127.0.0.1\n[update]\nhost=127.0.0.1\n[") + k.section +
                "]\n" + k.key + "=" + bad + "\n";
            const Outcome r = cli(k.args, {}, ini);
            const std::string what = std::string(k.key) + "=" + bad;
            EXPECT_EQ(r.status, 2) << what << ": " << r.err.constData();
            // The bad value is searched for with a space on each side; a bare "0" would also be
            // found inside other numbers, such as those of 127.0.0.1.
            EXPECT_TRUE(r.err.contains(k.says) && r.err.contains(QByteArray(" ") + bad + " "))
                << what << ": " << r.err.constData();
            EXPECT_TRUE(r.out.isEmpty()) << what << ": " << r.out.constData();
        }
    }
}

// Where discover keeps what it heard for completion: main() points XDG_CACHE_HOME at a folder
// of the test's own.
QString discoveredHostsFile() {
    return qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/lumo-config/discovered-hosts");
}

TEST(Cli, DiscoverListsAnnouncingServersOneLineEach) {
    struct Case {
        const char* name;
        QByteArray out;
    };
    // The test puts a list of its own into this folder before the tool has had a chance to create
    // it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(discoveredHostsFile()).path()));
    const std::vector<Case> cases = {
        {"Lab Server", "127.0.0.1\tLab Server\n"},
        // Piped output is read a line per server: a name's line ends must not add a server.
        {"Lab\n10.9.9.9\tForged\r", "127.0.0.1\tLab\\x0a10.9.9.9\tForged\\x0d\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUdpSocket probe;  // a free UDP port for this test's discovery
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        const QString port = QString::number(probe.localPort());
        // Closed before the tool starts, which has to bind this same port itself.
        probe.close();
        SimProcess sim({QStringLiteral("--name"), QString::fromLatin1(c.name),
                        QStringLiteral("--announce"), QStringLiteral("127.0.0.1:") + port,
                        QStringLiteral("--announce-every"), QStringLiteral("1")});
        ASSERT_TRUE(sim.ok());
        QFile::remove(discoveredHostsFile());
        QFile stale(discoveredHostsFile());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("127.0.0.99\n127.0.0.98\n");
        stale.close();
        // Here --port is the UDP port to listen on. With an announcement every second, the three
        // seconds bring more than one from the same server, and it must still be listed only once.
        const Outcome r = cli({"--port", port, "discover", "--seconds", "3"});
        EXPECT_EQ(r.status, 0) << r.err.constData();
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
        EXPECT_EQ(readAll(discoveredHostsFile()), QByteArray("127.0.0.1\n"))
            << "the addresses heard replace the last run's, for completion";
    }
    // A run that heard nobody leaves the last list for completion.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const QString quiet = QString::number(probe.localPort());
    probe.close();
    // Status 1 says that nobody was heard. The list compared next is the one left by the last case
    // of the loop above.
    EXPECT_EQ(cli({"--port", quiet, "discover", "--seconds", "1"}).status, 1);
    EXPECT_EQ(readAll(discoveredHostsFile()), QByteArray("127.0.0.1\n"));
}

TEST(Cli, UsageErrorsNameTheBoundAndWhereTheValueCameFrom) {
    QTemporaryDir dir;
    const QString badIni =
        writeFile(dir, QStringLiteral("bad.ini"), "[network]\ndiscovery_port=70000\n");
    struct Case {
        QStringList args;
        std::vector<const char*> errContains;
    };
    // 86400 is the largest number of seconds allowed, so 86401 is the first one refused, and
    // 99999999999 does not fit 32 bits. In "lab+1" the plus sign is an MQTT wildcard, which cannot
    // be part of a topic that is published to.
    const Case cases[] = {
        {{"discover", "--seconds", "3000000"}, {"86400", "3000000"}},
        {{"discover", "--seconds", "86401"}, {"86400"}},
        {{"discover", "--seconds", "99999999999"}, {"86400"}},
        {{"discover", "--seconds", "0"}, {"86400"}},
        {{"--port", "70000", "discover", "--seconds", "1"}, {"--port", "70000"}},
        {{"--config", badIni, "discover", "--seconds", "1"},
         {"discovery_port", "70000", "bad.ini", "correct discovery_port"}},
        {QStringList{"--host", "127.0.0.1", "--port", "1", "update", "/dev/null"},
         {"/dev/null", "not a regular file"}},
        {{"--link", "mqtt", "--id", "lab+1", "get-system-info"}, {"\"lab+1\"", "identifier"}},
        {{"--link", "mqtt", "get-system-info"}, {"identifier"}},
        {{"--link", "mqtt", "--id", "d", "--broker", "127.0.0.1:70000", "get-system-info"},
         {"--broker", "70000"}},
        {{"mqtt-password", "show"}, {"set or clear"}},
        {{"--host", "127.0.0.1", "--port", "1", "update-online", "--force"},
         {"[--dry-run] [--yes]", "--force"}},
    };
    for (const Case& c : cases) {
        const Outcome r = cli(c.args);
        EXPECT_EQ(r.status, 2) << qPrintable(c.args.join(u' '));
        // All the texts must appear in the message: the bound or the reason, and the value or the
        // place it came from, so that the user can find what to correct.
        for (const char* text : c.errContains)
            EXPECT_TRUE(r.err.contains(text))
                << qPrintable(c.args.join(u' ')) << ": " << text << " not in " << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
}

TEST(Cli, SetRemoteReadsDashKeysFromStandardInputInArgumentOrder) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    // Four values for the first service and four for the second: id, key, device number and
    // address. The two dashes take one line each from standard input, the first line for the first
    // dash.
    const QStringList set{"set-remote", "sys-id", "-",     "sys-dv",   "http://sys",
                          "yb-id",      "-",      "yb-dv", "http://yb"};
    const Outcome r = cli(at(sim) + set, "sys-key-from-stdin\nyb-key-from-stdin\n");
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << "no prompt when standard input is a pipe: "
                                 << r.err.constData();

    // Asks the device anew at each call, so it can be used before and after the failed command to
    // compare what is stored.
    auto remote = [&] {
        const QJsonObject info =
            QJsonDocument::fromJson(cli(at(sim) + QStringList{"get-system-info"}).out).object();
        return std::pair{info.value(u"mqtt").toObject(), info.value(u"yinbao").toObject()};
    };
    const auto [mqtt, yinbao] = remote();
    EXPECT_EQ(mqtt.value(u"appkey").toString(), u"sys-key-from-stdin");
    EXPECT_EQ(mqtt.value(u"appid").toString(), u"sys-id");
    EXPECT_EQ(yinbao.value(u"appkey").toString(), u"yb-key-from-stdin");
    EXPECT_EQ(yinbao.value(u"server_url").toString(), u"http://yb");

    // Input that ends before the second key sends nothing: the device keeps what it had.
    QStringList cut = set;
    // A different id in the command that must fail: had anything been sent, the device would now
    // report other-id instead of sys-id.
    cut[1] = QStringLiteral("other-id");
    const Outcome shortInput = cli(at(sim) + cut, "only-one-key\n");
    EXPECT_EQ(shortInput.status, 2);
    // The first key was read and the second is missing, so the message has to name the second.
    EXPECT_TRUE(shortInput.err.contains("YB_APPKEY")) << shortInput.err.constData();
    EXPECT_EQ(remote().first.value(u"appid").toString(), u"sys-id");
}

TEST(Cli, SecretsTypedAtATerminalAreNotEchoed) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    SimProcess sim({QStringLiteral("--state"), state});
    ASSERT_TRUE(sim.ok());

    // The helper types the password only after the prompt has appeared, as a person would.
    // Everything the terminal received afterwards, echo included, is in out.
    const Outcome wlan =
        cliAtTerminal(at(sim) + QStringList{"set-wlan-config", "Home", "-", "1", "", "", "", ""},
                      {{"Wi-Fi password: ", "typed-wifi-secret\n"}});
    EXPECT_EQ(wlan.status, 0) << wlan.out.constData();
    // The line end straight after the prompt shows both things at once: the typed text was not
    // echoed, and the cursor still moved to a new line.
    EXPECT_TRUE(wlan.out.contains("Wi-Fi password: \n")) << wlan.out.constData();
    EXPECT_FALSE(wlan.out.contains("typed-wifi-secret")) << wlan.out.constData();
    QFile stored(state);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(stored.readAll()).object();
    // Read from the simulator's state file, since the hidden input must also have arrived whole
    // and without its line end.
    EXPECT_EQ(saved.value(u"wlan").toObject().value(u"password").toString(), u"typed-wifi-secret");

    const Outcome remote =
        cliAtTerminal(at(sim) + QStringList{"set-remote", "a", "-", "c", "d", "e", "-", "g", "h"},
                      {{"SYS_APPKEY: ", "typed-sys-key\n"}, {"YB_APPKEY: ", "typed-yb-key\n"}});
    EXPECT_EQ(remote.status, 0) << remote.out.constData();
    // Both keys start with "typed-", so this one search covers them.
    EXPECT_FALSE(remote.out.contains("typed-")) << remote.out.constData();
    const QByteArray info = cli(at(sim) + QStringList{"get-system-info"}).out;
    EXPECT_TRUE(info.contains(R"("appkey":"typed-sys-key")")) << info.constData();
    EXPECT_TRUE(info.contains(R"("appkey":"typed-yb-key")")) << info.constData();
}

TEST(Cli, ControlBytesAreEscapedAtATerminalOnly) {
    // --garbage answers with a body holding 01, FE, 00 and 7F.
    SimProcess garbage({QStringLiteral("--garbage")});
    ASSERT_TRUE(garbage.ok());
    const QStringList query = at(garbage) + QStringList{"get-system-info"};
    static const char kRaw[] = "\x01\xfe<garbage>\x00\x7f{\"result\":\n";
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // One is taken off for the terminator the compiler adds.
    const QByteArray raw(kRaw, sizeof kRaw - 1);

    const Outcome piped = cli(query);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, raw) << "a pipe gets the reply byte for byte";

    const Outcome shown = cliAtTerminal(query);
    EXPECT_EQ(shown.status, 0);
    // The bytes 01, 00 and 7F are written out as escapes, while FE passes unchanged and the line
    // end stays a line end.
    EXPECT_EQ(shown.out, QByteArray("\\x01\xfe<garbage>\\x00\\x7f{\"result\":\n"));

    // A discovered name with an escape sequence in it.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.localPort());
    probe.close();
    SimProcess announcing({QStringLiteral("--name"), QStringLiteral("Lab\x1b[2JServer"),
                           QStringLiteral("--announce"), QStringLiteral("127.0.0.1:") + port,
                           QStringLiteral("--announce-every"), QStringLiteral("1")});
    ASSERT_TRUE(announcing.ok());
    const QStringList discover{"--port", port, "discover", "--seconds", "2"};
    // A pipe gets the escape byte as it was announced; at a terminal it becomes the visible text
    // \x1b, so a name cannot clear the screen.
    EXPECT_EQ(cli(discover).out, QByteArray("127.0.0.1\tLab\x1b[2JServer\n"));
    EXPECT_EQ(cliAtTerminal(discover).out, QByteArray("127.0.0.1\tLab\\x1b[2JServer\n"));
}

// At a terminal a reply is indented for reading; --raw and a pipe get the bytes as received.
TEST(Cli, RepliesAreIndentedAtATerminalOnly) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    const QStringList setting = at(sim) + QStringList{"set-printmode", "1"};
    // The same setting is sent three times, and the same reply shows as three lines at a terminal,
    // and as one line with --raw or in a pipe.
    EXPECT_EQ(cliAtTerminal(setting).out, QByteArray("{\n  \"result\": \"1\"\n}\n"));
    EXPECT_EQ(cliAtTerminal(QStringList{"--raw"} + setting).out,
              QByteArray("{\"result\":\"1\"}\n"));
    EXPECT_EQ(cli(setting).out, QByteArray("{\"result\":\"1\"}\n"));

    // A whole query: the lines, with the layout taken out again, are the piped bytes.
    const QStringList query = at(sim) + QStringList{"get-system-info"};
    const Outcome piped = cli(query);
    const Outcome shown = cliAtTerminal(query);
    ASSERT_EQ(shown.status, 0);
    EXPECT_GT(shown.out.count('\n'), 10) << shown.out.constData();
    // Four spaces mean two levels deep, since each level is indented by two.
    EXPECT_TRUE(shown.out.contains("\n    \"port\": 9100\n")) << shown.out.constData();
    QByteArray unlaid;
    // Trimming every line and joining them removes line ends and indentation; the replacement then
    // takes out the space after each key. What is left must equal the piped reply, which proves
    // that the layout changed no value.
    for (const QByteArray& line : shown.out.split('\n')) unlaid += line.trimmed();
    unlaid.replace("\": ", "\":");
    EXPECT_EQ(unlaid + '\n', piped.out);
}

TEST(Cli, UploadCutByThePeerEndsTheProgressLineThenOneError) {
    QTemporaryDir dir;
    // Far more than the socket buffers hold, so the reset meets the upload midway.
    const QString fw =
        writeFile(dir, QStringLiteral("fw.bin"), QByteArray(32 * 1024 * 1024, char(0x5A)));

    ResettingPeer piped;
    ASSERT_GT(piped.port(), 0);
    const Outcome r = cli(at(piped.port()) + QStringList{"update", fw});
    EXPECT_TRUE(piped.gotAnnouncement());
    EXPECT_EQ(r.status, 3) << r.err.constData();
    // Splitting text that ends in a line end gives one empty last part, so two parts mean exactly
    // one line.
    const QList<QByteArray> lines = r.err.split('\n');
    // One error line and the final newline: no progress in a pipe.
    ASSERT_EQ(lines.size(), 2) << r.err.left(2000).constData();
    EXPECT_TRUE(lines[0].startsWith("lumo-cli: ")) << lines[0].constData();

    // At a terminal the progress line is ended before the error starts its own line.
    ResettingPeer atTerminal;
    ASSERT_GT(atTerminal.port(), 0);
    const Outcome shown = cliAtTerminal(at(atTerminal.port()) + QStringList{"update", fw});
    EXPECT_EQ(shown.status, 3) << shown.out.constData();
    EXPECT_FALSE(shown.out.contains("100%")) << shown.out.right(500).constData();
    // The announcement's reply (indented), the progress line, the error, the final newline.
    const QByteArray reply = "{\n  \"result\": \"1\"\n}\n";
    ASSERT_TRUE(shown.out.startsWith(reply)) << shown.out.left(200).constData();
    const QList<QByteArray> screen = shown.out.mid(reply.size()).split('\n');
    // Three parts: the progress line, whose redraws share one line through carriage returns, then
    // the error, then the empty rest after the final line end. An error printed behind the
    // progress text would give only two.
    ASSERT_EQ(screen.size(), 3) << shown.out.right(2000).constData();
    EXPECT_TRUE(screen[0].startsWith("\rsending fw.bin: ")) << screen[0].constData();
    EXPECT_TRUE(screen[1].startsWith("lumo-cli: ")) << screen[1].constData();
}

TEST(Cli, FileThatShrinksAfterItsAnnouncementIsAnErrorNotASuccess) {
    QTemporaryDir dir;
    const QString fw = writeFile(dir, QStringLiteral("fw.bin"), QByteArray(100000, 'x'));
    // Runs after the announcement has been received and before its reply goes out, so the tool has
    // already announced 100000 bytes but cannot have started sending when the file shrinks to
    // 1000.
    ResettingPeer peer([&] { QFile(fw).resize(1000); });
    ASSERT_GT(peer.port(), 0);
    const Outcome r = cli(at(peer.port()) + QStringList{"update", fw});
    EXPECT_TRUE(peer.gotAnnouncement());
    EXPECT_EQ(r.status, 3) << r.err.constData();
    EXPECT_TRUE(r.err.contains("fw.bin changed while it was being sent (100000 bytes announced"))
        << r.err.constData();
}

// The online update against a local update server, with the device side played by lumo-sim.
namespace {

// What the update server offers: fw.bin with its right sum, the same file with a sum that is off
// by one, or an empty list.
enum class Listing { GoodFile, WrongChecksum, NothingToUpdate };

// 5000 bytes that run through all byte values. The size appears again in the expected output
// lines, so a change here must be made there too.
const QByteArray kFirmware = [] {
    QByteArray b(5000, Qt::Uninitialized);
    for (int i = 0; i < b.size(); ++i) b[i] = char(i * 13);
    return b;
}();

// A plain sum of the bytes, which is also what the crc field of the listing carries despite its
// name. 5000 bytes add up to at most 1275000, far below the limit of the type.
uint32_t firmwareSum() {
    uint32_t sum = 0;
    for (char c : kFirmware) sum += uint8_t(c);
    return sum;
}

// An entry of the update server's list under this name, whose download is kFirmware.
QJsonObject firmwareEntry(const HttpFileServer& server, const QString& name,
                          uint32_t sum = firmwareSum()) {
    // Size and checksum are strings in the listing, not numbers. The address is the same whatever
    // the name, so several entries can share one download.
    return {{"name", name},
            {"size", QString::number(kFirmware.size())},
            {"url", QStringLiteral("http://127.0.0.1:%1/f/fw.bin").arg(server.port())},
            {"crc", QString::number(sum)}};
}

void serveListing(HttpFileServer& server, qint64 count, const QJsonArray& files) {
    // The count is passed separately from the list, so a test can make the two disagree. Both
    // routes are set before the tool is started.
    server.serve("POST /getupdateinfo.php",
                 QJsonDocument(QJsonObject{{"count", count}, {"files", files}}).toJson());
    server.serve("GET /f/fw.bin", kFirmware);
}

// Lists fw.bin (downloadable from server) as the update server's reply does.
void listFirmware(HttpFileServer& server, Listing listing) {
    // The comparison counts as 1 when true, so a wrong checksum is the right one plus one, the
    // smallest possible error.
    const QJsonObject file = firmwareEntry(server, QStringLiteral("fw.bin"),
                                           firmwareSum() + (listing == Listing::WrongChecksum));
    const QJsonArray files = listing == Listing::NothingToUpdate ? QJsonArray{} : QJsonArray{file};
    serveListing(server, files.size(), files);
}

QByteArray updateIni(int port) {
    return QStringLiteral("[update]\nhost=127.0.0.1\nport=%1\n").arg(port).toUtf8();
}

// What lumo-sim recorded of the last firmware it took, empty when none came.
QJsonObject lastUpdate(const QString& stateFile) {
    // A missing or empty state file parses to a null document, which gives an empty object here.
    return QJsonDocument::fromJson(readAll(stateFile))["last_update"].toObject();
}

// Whether the texts come in this order, each on a line of its own.
::testing::AssertionResult linesInOrder(const QByteArray& out,
                                        const std::vector<const char*>& texts) {
    const QList<QByteArray> lines = out.split('\n');
    qsizetype at = 0;
    for (const char* text : texts) {
        while (at < lines.size() && !lines[at].contains(text)) ++at;
        if (at == lines.size())
            return ::testing::AssertionFailure() << "\"" << text << "\" missing or out of order";
        // Moves past the line just matched, so two texts can never be satisfied by the same line.
        // Lines in between are ignored: texts A and C are found in the lines A, B, C, but not in
        // C, A.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(CliUpdateOnline, RunsTheUpdateAndEndsWithItsStatus) {
    struct Case {
        const char* what;
        Listing listing;
        QStringList simOptions;
        QStringList args;
        int status;
        std::vector<const char*> lines;
        bool sent;
    };
    // The lines are fragments that must appear in this order, and sent says whether the device
    // received a file. The case without --yes has an empty standard input, so nobody can agree and
    // the run counts as cancelled.
    const Case cases[] = {
        {"one good file",
         Listing::GoodFile,
         {},
         {"--yes"},
         0,
         {"Getting the update information...", "1 file(s) need updating.",
          "Downloading file: fw.bin, file size: 5000", "Downloaded, file size: 5000",
          "File checksum: ", "File fw.bin: updated.", "=====", "The firmware update is finished"},
         true},
        {"dry run",
         Listing::GoodFile,
         {},
         {"--dry-run"},
         0,
         {"Downloading file: fw.bin",
          "File checksum: ", "Dry run: fw.bin was downloaded and checked, and not sent.",
          "Dry run: 1 of 1 file(s) were downloaded and found good; nothing was sent."},
         false},
        {"wrong checksum",
         Listing::WrongChecksum,
         {},
         {"--yes"},
         3,
         {"Downloading file: fw.bin", "File fw.bin: the checksum is wrong",
          "The print server took 0 of 1 file(s); not taken: fw.bin."},
         false},
        {"device refuses",
         Listing::GoodFile,
         {"--refuse-updates"},
         {"--yes"},
         4,
         {"File checksum: ", "Announcing fw.bin failed",
          "The print server took 0 of 1 file(s); not taken: fw.bin."},
         false},
        {"nobody to ask and no --yes",
         Listing::GoodFile,
         {},
         {},
         1,
         {"1 file(s) need updating.", "The update was cancelled; nothing was sent"},
         false},
        {"nothing to update",
         Listing::NothingToUpdate,
         {},
         {"--yes"},
         0,
         {"Getting the update information...", "There are no files to update."},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        // State file, simulator and server are new for each case, so a last_update found
        // afterwards can only come from this run.
        SimProcess sim(QStringList{"--state", state} + c.simOptions);
        ASSERT_TRUE(sim.ok());
        HttpFileServer server;
        listFirmware(server, c.listing);

        const Outcome r =
            cli(at(sim) + QStringList{"update-online"} + c.args, {}, updateIni(server.port()));
        EXPECT_EQ(r.status, c.status) << r.out.constData() << r.err.constData();
        EXPECT_TRUE(linesInOrder(r.out, c.lines)) << r.out.constData();
        EXPECT_FALSE(r.err.contains('\r')) << "no progress line in a pipe";
        if (c.status != 0) {
            EXPECT_FALSE(r.out.contains("The firmware update is finished"));
        }
        const QJsonObject last = lastUpdate(state);
        // The simulator's own record decides whether a file arrived. A message that nothing was
        // sent would not be enough, above all for the dry run and the wrong checksum.
        EXPECT_EQ(!last.isEmpty(), c.sent);
        if (c.sent) {
            EXPECT_EQ(last["filename"].toString(), u"fw.bin");
            EXPECT_EQ(last["size"].toInt(), kFirmware.size());
            EXPECT_TRUE(last["ok"].toBool());
        }
    }
}

// A reply that came but gives no verdict (not a JSON object with "result") is no success for a
// setting or a firmware announcement: exit 5, and the file is not sent after it.
TEST(Cli, RepliesWithoutAVerdictFailSettingsAndUpdates) {
    QTemporaryDir dir;
    const QString fw = writeFile(dir, QStringLiteral("fw.bin"), QByteArray(10000, 'f'));
    // Sends every request frame back as its reply, header and all.
    const auto echo = [](int fd) {
        // Goes on until readFrame gives an empty frame, then closes. An echoed frame is valid in
        // header and sum, so it passes as a reply, and only the lack of a result in its body can
        // reveal it.
        for (QByteArray frame; !(frame = lumo::test::readFrame(fd)).isEmpty();)
            lumo::test::writeAll(fd, frame);
        ::close(fd);
    };
    struct Peer {
        const char* name;
        QStringList simOptions;  // empty: the echoing peer
    };
    const Peer peers[] = {
        {"binary body", {QStringLiteral("--garbage")}},
        {"object without result", {QStringLiteral("--omit"), QStringLiteral("result")}},
        {"echo of the request", {}},
    };
    const QStringList commands[] = {
        {"set-mdns", "1"},
        {"set-system-name", "Office"},
        {"set-usb-port", "9100", "9101", "9102", "9103"},
        {"update", fw},
    };
    for (const Peer& p : peers) {
        for (const QStringList& command : commands) {
            SCOPED_TRACE(std::string(p.name) + ": " + command.join(u' ').toStdString());
            const QString state = dir.filePath(QStringLiteral("state.json"));
            // The folder is shared by all the cases, so the state is removed first; a record left
            // by an earlier one could be mistaken for a file sent now.
            QFile::remove(state);
            // Exactly one of the two gets built in each round. Being optional objects inside the
            // loop, they end with the round and do not pile up.
            std::optional<SimProcess> sim;
            std::optional<lumo::test::ScriptedPeer> echoing;
            if (p.simOptions.isEmpty())
                echoing.emplace(echo);
            else
                sim.emplace(QStringList{"--state", state} + p.simOptions);
            const int port = sim ? sim->port() : echoing->port();
            ASSERT_TRUE(!sim || sim->ok());
            const Outcome r = cli(at(port) + command);
            EXPECT_EQ(r.status, 5) << r.err.constData();
            EXPECT_TRUE(r.err.contains("without a verdict")) << r.err.constData();
            // The echoing peer keeps no state file, so only a simulator can be asked whether a
            // file reached it.
            if (sim) {
                EXPECT_TRUE(lastUpdate(state).isEmpty())
                    << "the file went out after an announcement without a verdict";
            }
        }
    }
}

TEST(CliUpdateOnline, AsksAtATerminalAndDrawsItsProgressThere) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    SimProcess sim({"--state", state});
    ASSERT_TRUE(sim.ok());
    HttpFileServer server;
    listFirmware(server, Listing::GoodFile);
    const QString ini = writeFile(dir, QStringLiteral("update.ini"), updateIni(server.port()));
    const QStringList run = QStringList{"--config", ini} + at(sim) + QStringList{"update-online"};

    // Each entry waits for the end of the question, so the answer is not typed before the tool
    // reads it.
    const Outcome declined = cliAtTerminal(run, {{"[y/N] ", "n\n"}});
    EXPECT_EQ(declined.status, 1) << declined.out.constData();
    EXPECT_TRUE(declined.out.contains("offers these files: fw.bin.")) << declined.out.constData();
    // Asked before anything is fetched: no line claims an update the user then declines.
    EXPECT_FALSE(declined.out.contains("updating the print server")) << declined.out.constData();
    // The requests seen by the server show that a declined update does not even download the file.
    EXPECT_FALSE(server.requests().contains("GET /f/fw.bin"));
    EXPECT_TRUE(lastUpdate(state).isEmpty());

    // The answer is in capitals and a whole word, so more than a plain y is accepted.
    const Outcome agreed = cliAtTerminal(run, {{"[y/N] ", "YES\n"}});
    EXPECT_EQ(agreed.status, 0) << agreed.out.constData();
    // The question has to come before the first download. The same server and simulator serve both
    // runs, so the state checked at the end was written by this second one.
    EXPECT_LT(agreed.out.indexOf("[y/N] "), agreed.out.indexOf("Downloading file: fw.bin"))
        << agreed.out.constData();
    EXPECT_TRUE(agreed.out.contains("\rdownloading fw.bin: 100%")) << agreed.out.constData();
    EXPECT_TRUE(agreed.out.contains("\rsending fw.bin: 100%")) << agreed.out.constData();
    // The progress line is blanked, and the log line that follows starts at the line's start.
    EXPECT_TRUE(agreed.out.contains("\rFile fw.bin: updated.\n")) << agreed.out.constData();
    EXPECT_TRUE(lastUpdate(state)["ok"].toBool());
}

// A file the device cannot be told of, or refuses, costs that file only; a count that disagrees
// with the list is reported; and the run's last line says what the device took.
TEST(CliUpdateOnline, OneBadFileDoesNotEndTheRunAndTheEndTellsWhatWasTaken) {
    // Letters enough that the announcement holding this name does not fit one frame. The tool must
    // refuse it for this file alone and go on to the next.
    const QString tooLong = QString(5000, u'n') + ".bin";
    const QString emoji = QStringLiteral("fw\U0001F600.bin");
    struct Case {
        const char* what;
        qint64 count;  // -1: the number of files listed
        QStringList names;
        QStringList simOptions;
        QByteArray iniExtra;
        int status;
        std::vector<QByteArray> lines;
        const char* lastSent;  // nullptr: nothing reached the device
    };
    // Status 4 is for a file the device refused; 3 covers the other shortfalls, including a count
    // that does not match the list although the one listed file was taken. The bad file is listed
    // first, so the good one after it shows that the run went on.
    const Case cases[] = {
        {"count of a billion, empty list",
         1000000000,
         {},
         {},
         {},
         3,
         {"1000000000 file(s) need updating.",
          "The update server gives the count 1000000000 but lists 0 file(s)",
          "The update server listed no file; nothing was sent to the print server."},
         nullptr},
        {"count above the list, its file taken",
         2,
         {"fw.bin"},
         {},
         {},
         3,
         {"The update server gives the count 2 but lists 1 file(s)", "File fw.bin: updated.",
          "=====", "The firmware update is finished"},
         "fw.bin"},
        {"name too long for a frame",
         -1,
         {tooLong, "fw.bin"},
         {},
         {},
         3,
         {"Shorten the texts you entered", "File " + tooLong.toUtf8() + ": the update failed.",
          "File fw.bin: updated.",
          "The print server took 1 of 2 file(s); not taken: " + tooLong.toUtf8() + "."},
         "fw.bin"},
        {"name the code page cannot carry",
         -1,
         {emoji, "fw.bin"},
         {},
         "[system]\ncodepage=GBK\n",
         3,
         {"cannot be sent in the code page GBK", "File " + emoji.toUtf8() + ": the update failed.",
          "File fw.bin: updated.",
          "The print server took 1 of 2 file(s); not taken: " + emoji.toUtf8() + "."},
         "fw.bin"},
        {"one file of two refused",
         -1,
         {"a.bin", "fw.bin"},
         {"--refuse-update-of", "a.bin"},
         {},
         4,
         {"Announcing a.bin failed", "File fw.bin: updated.",
          "The print server took 1 of 2 file(s); not taken: a.bin."},
         "fw.bin"},
        {"every file taken",
         -1,
         {"a.bin", "fw.bin"},
         {},
         {},
         0,
         {"2 file(s) need updating.", "File a.bin: updated.", "File fw.bin: updated.",
          "=====", "The firmware update is finished"},
         "fw.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        SimProcess sim(QStringList{"--state", state} + c.simOptions);
        ASSERT_TRUE(sim.ok());
        HttpFileServer server;
        QJsonArray files;
        for (const QString& name : c.names) files.append(firmwareEntry(server, name));
        // A negative count stands for an honest server, which gives the number of files it lists.
        serveListing(server, c.count < 0 ? files.size() : c.count, files);

        const Outcome r = cli(at(sim) + QStringList{"update-online", "--yes"}, {},
                              updateIni(server.port()) + c.iniExtra);
        EXPECT_EQ(r.status, c.status) << r.out.constData() << r.err.constData();
        std::vector<const char*> lines;
        // linesInOrder takes plain pointers. They stay valid because the byte arrays belong to the
        // case, which outlives the call.
        for (const QByteArray& l : c.lines) lines.push_back(l.constData());
        EXPECT_TRUE(linesInOrder(r.out, lines)) << r.out.constData();
        // One closing: the finished lines only when the device took every listed file.
        EXPECT_EQ(r.out.count("The firmware update is finished") +
                      r.out.count("The print server took") +
                      r.out.count("The update server listed no file"),
                  1)
            << r.out.constData();
        // A null lastSent becomes an empty string, and so does a file name missing from the
        // record, so the same comparison covers the cases in which nothing may arrive.
        EXPECT_EQ(lastUpdate(state)["filename"].toString(), QString::fromUtf8(c.lastSent));
    }
}

// Sizes from the update server bound what is kept, never what is allocated: a file announced
// at 2 GiB or more cannot be announced to the device, so it is skipped before it is fetched.
TEST(CliUpdateOnline, FilesAnnouncedAt2GiBOrMoreAreSkippedUnfetched) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    const QString firmware = dir.filePath(QStringLiteral("fw"));
    ASSERT_TRUE(QDir().mkpath(firmware));
    for (const char* name : {"a-tib.bin", "b-8gib.bin", "c-2gib.bin", "d-fits.bin", "e.bin"})
        writeFile(dir, QStringLiteral("fw/") + name, kFirmware);
    SimProcess sim({"--state", state, "--update-server", "--http-port", "0", "--firmware", firmware,
                    "--announce-size", "a-tib.bin=1099511627776", "--announce-size",
                    "b-8gib.bin=8589934592", "--announce-size", "c-2gib.bin=2147483648",
                    "--announce-size", "d-fits.bin=2147483647"});
    ASSERT_TRUE(sim.ok());
    // Skips the 14 characters of "update-server " and keeps the number. The simulator was given
    // port 0, so the real port is known only from this line.
    const int httpPort = sim.waitForLine("update-server ").mid(14).toInt();
    ASSERT_GT(httpPort, 0);

    // 2147483648 is 2 GiB and the first size to be skipped. 2147483647 is one byte less, so
    // d-fits.bin is fetched and then fails because only 5000 bytes come. e.bin has its true size
    // and is the one file taken.
    const Outcome r = cli(at(sim) + QStringList{"update-online", "--yes"}, {}, updateIni(httpPort));
    EXPECT_EQ(r.status, 3) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(linesInOrder(
        r.out, {"File a-tib.bin: its announced size 1099511627776 is 2 GiB or more",
                "File b-8gib.bin: its announced size 8589934592 is 2 GiB or more",
                "File c-2gib.bin: its announced size 2147483648 is 2 GiB or more",
                "Downloading file: d-fits.bin, file size: 2147483647",
                "Downloading the file failed: its length differs", "File e.bin: updated.",
                "The print server took 1 of 5 file(s); not taken: a-tib.bin, b-8gib.bin, "
                "c-2gib.bin, d-fits.bin."}))
        << r.out.constData();
    // Only the two files under 2 GiB were fetched.
    EXPECT_EQ(sim.waitForLine("http GET "), "http GET /firmware/d-fits.bin");
    // Requests are reported in order, and the first one was d-fits.bin. A fetch of one of the
    // three skipped files would have shown up before it.
    EXPECT_EQ(sim.waitForLine("http GET "), "http GET /firmware/e.bin");
    EXPECT_EQ(lastUpdate(state)["filename"].toString(), u"e.bin");
}

TEST(CliUpdateOnline, NoUpdateServerOrTheMqttLinkEndsBeforeAnythingIsSent) {
    HttpFileServer server;
    listFirmware(server, Listing::GoodFile);
    // The link is refused before the listing is fetched, so a server with a good file on offer
    // must see no request at all.
    const Outcome mqtt = cli({"--link", "mqtt", "--id", "dev", "update-online", "--yes"}, {},
                             updateIni(server.port()));
    EXPECT_EQ(mqtt.status, 2);
    EXPECT_TRUE(mqtt.err.contains("network or USB")) << mqtt.err.constData();
    EXPECT_TRUE(server.requests().isEmpty()) << "the update server was asked";

    QTcpServer closed;  // a port nobody listens on any more
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int port = closed.serverPort();
    closed.close();
    // The print server is present and willing, so the failure can only come from the update
    // server.
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    const Outcome r = cli(at(sim) + QStringList{"update-online", "--yes"}, {}, updateIni(port));
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Cannot get the update information from http://127.0.0.1:%1/")
                           .arg(port)
                           .toUtf8()))
        << r.err.constData();
    // Nothing may follow this first line: without a listing there is no count of files and no
    // closing summary.
    EXPECT_EQ(r.out, QByteArray("Getting the update information...\n"));
}

TEST(Cli, HelpListsEveryCommand) {
    const Outcome r = cli({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* command :
         {"get-system-info", "get-network-info", "get-wlan-ap", "reboot", "set-system-name",
          "set-printmode", "set-reboot", "set-recvtimeout", "set-heartbeat", "set-eth0-mac",
          "set-usb-port", "set-eth0-config", "set-wlan-config", "set-wlan-enable", "set-mdns",
          "set-remote", "update", "update-online", "discover"})
        EXPECT_TRUE(r.out.contains(command)) << command;
}

int main(int argc, char** argv) {
    // The Qt classes used in the tests, such as processes and sockets, expect an application
    // object to exist, so the program has a main of its own.
    QCoreApplication app(argc, argv);
    // discover keeps the addresses it heard in the cache folder: the test's, not the user's.
    QTemporaryDir cache;
    // Set before any test runs, since child processes inherit it and discoveredHostsFile reads the
    // same variable. The folder is removed when main returns, after the last test.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
