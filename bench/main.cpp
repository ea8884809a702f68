// The bench: our links and programs against minimal clients making the same exchanges with the
// same simulator, measured in alternating pairs in one run and printed as one table.
//   lumo-bench [--quick]
// Programs it compares are found beside it (lumo-sim, lumo-cli, lumo-config and the baselines).
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "child_usage.h"
#include "compacket.h"
#include "event_dispatcher.h"
#include "fleet_bench.h"
#include "frame.h"
#include "local_wait.h"
#include "mqtt_bench.h"
#include "net_link.h"
#include "null_link.h"
#include "paired.h"
#include "raw_client.h"
#include "replies.h"
#include "result_rows.h"
#include "sim_process.h"
#include "table.h"
#include "window_bench.h"
#ifdef LUMO_BENCH_USB
#include "config.h"
#include "plug_delay.h"
#include "raw_usb_client.h"
#include "usb_link.h"
#endif

using namespace lumo;
using namespace lumo::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSimStartMs = 20000;
constexpr double kRoundTripTarget = 1.10;
// The mqtt row is judged by the time added per query, in seconds, and not by a ratio.
constexpr double kMqttExtraSeconds = 0.001;
constexpr double kTransferTarget = 0.97;
constexpr double kCliQueryTarget = 1.25;
constexpr double kCliUpdateTarget = 1.30;
constexpr double kCliUpdatePeakMiB = 20;
constexpr int kUploadMiB = 64;
// Framed once at start-up, so the cost of building the frame falls in no sample of the clients
// that send these bytes.
const QByteArray kQuery = encodeFrame(R"({"cmd":"get_system_info"})");

// How many pairs each row takes: enough for a stable median at bench.sh's pace.
struct Effort {
    QString only;  // a group of rows (net, upload, cli, usb, mqtt, window, results), or all
    // An empty name wants every group. A name that matches no group leaves a table with nothing
    // but its header.
    bool wants(const char* group) const { return only.isEmpty() || only == QLatin1String(group); }
    int roundTripPairs = 21, tripsPerSample = 40;
    int uploadPairs = 7;
    int processPairs = 21;
    int updatePairs = 5;
    int mqttPairs = 11, mqttQueriesPerSample = 5;
};

// The command port of a new simulator; 0 when it did not start. A side's own ready line (such
// as "usb DIR") follows the port's, and is waited for when given.
int startSim(QProcess& sim, const QStringList& extra = {}, const QByteArray& ready = {}) {
    sim.start(besideUs("lumo-sim"),
              QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extra);
    const QByteArray prefix = "command-port ";
    const QByteArray line = awaitLine(sim, prefix, kSimStartMs);
    if (line.isEmpty() || (!ready.isEmpty() && awaitLine(sim, ready, kSimStartMs).isEmpty()))
        return 0;
    // toInt gives 0 for text that is not a number, so an unreadable port also counts as a
    // simulator that did not start.
    return line.mid(prefix.size()).toInt();
}

// SIGTERM, so lumo-sim takes its USB tree away before the folder goes.
void stopSim(QProcess& sim) {
    sim.terminate();
    // waitForFinished gives up after its default of 30 seconds; only then is the simulator killed
    // outright.
    if (!sim.waitForFinished()) sim.kill();
}

// Judged on the median of the ratios taken pair by pair: 108 us against 100 us is 1.08 and passes
// a limit of 1.10, while 112 us does not.
Row roundTripRow(const std::string& name, const Paired& p) {
    Row r = timeRow(name, p, "us");
    return judge(r, p.ratio().median <= kRoundTripTarget, format("<= %.2f", kRoundTripTarget));
}

// One get_system_info, opened and closed per query as the window does, against the raw client
// doing the same; a sample is the mean of a batch, since one trip is shorter than the clock's
// noise.
template <typename Ours, typename Raw>
Paired roundTrips(Ours& ours, Raw& raw, const Effort& e) {
    // Gives the mean seconds of one trip: 40 trips in 4 ms make 100 us. An empty reply throws,
    // since a link that answers nothing would otherwise look like a fast one. Both clients run
    // through this same body, so they need the same four methods.
    auto batch = [&](auto& client) {
        return secondsOf([&] {
                   for (int i = 0; i < e.tripsPerSample; ++i) {
                       client.open();
                       client.send(kQuery.constData(), size_t(kQuery.size()));
                       if (client.readFrame().isEmpty()) throw std::runtime_error("no reply");
                       client.close();
                   }
               }) /
               e.tripsPerSample;
    };
    // The first argument counts warm-up rounds, whose times stay out of the pairs.
    return runPaired(
        2, e.roundTripPairs, [&] { return batch(ours); }, [&] { return batch(raw); });
}

// ComPacket's get_system_info on one link, in the raw clients' shape.
struct ComClient {
    ComPacket& com;
    int way;
    QByteArray ret;
    void open() {}
    // The bytes passed in are ignored: get_system_info makes the exchange itself and leaves the
    // reply in ret, which readFrame merely hands over. Clearing ret first means that a query which
    // writes nothing leaves it empty, so roundTrips throws and does not take the previous reply
    // for a new one.
    void send(const char*, size_t) {
        ret.clear();
        com.get_system_info(way, ret);
    }
    QByteArray readFrame() { return ret; }
    void close() {}
};

// The least any Qt program pays: a QTcpSocket making the exchange with blocking waits.
class QtSocketClient {
public:
    explicit QtSocketClient(int port) : port_(port) {}
    void open() {
        // A new socket for each open, so every trip pays for its own connection, as the raw
        // client's does.
        socket_ = std::make_unique<QTcpSocket>();
        socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port_));
        if (!socket_->waitForConnected(5000)) throw std::runtime_error("qt client: no connection");
        // Set once connected, when there is a system socket to set it on. It turns off Nagle's
        // algorithm, which could hold a small write back until earlier data is acknowledged.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    void send(const char* data, size_t n) {
        socket_->write(data, qint64(n));
        socket_->waitForBytesWritten(5000);
    }
    QByteArray readFrame() {
        QByteArray got;
        // TCP may deliver the frame in pieces, so this reads until the header and the body it
        // announces are both there. The first test guards the second: the size is read only from a
        // complete header. With an 8-byte header that announces 100 bytes, the loop ends at 108. A
        // timeout returns an empty array, which roundTrips treats as no reply.
        while (got.size() < kHeaderSize ||
               got.size() <
                   kHeaderSize + readHead(reinterpret_cast<const uint8_t*>(got.constData())).size) {
            if (!socket_->waitForReadyRead(5000)) return {};
            got += socket_->readAll();
        }
        return got.mid(kHeaderSize);
    }
    void close() { socket_->abort(); }

private:
    int port_;
    std::unique_ptr<QTcpSocket> socket_;
};

QByteArray firmwareImage(int megabytes) {
    // The array can start uninitialized because the loop below writes every byte. The product is
    // computed as int, so megabytes must stay below 2048.
    QByteArray file(megabytes * 1024 * 1024, Qt::Uninitialized);
    // A fixed pattern, 0, 3, 7, 11 and so on, so each run uploads the same bytes with the same
    // sum.
    for (qsizetype i = 0; i < file.size(); ++i) file[i] = char((i * 31) >> 3);
    return file;
}

// A throughput row from times in seconds: the ratio is ours/base throughput, pair by pair.
Row throughputRow(const std::string& name, const Paired& times, double mib,
                  double* ratio = nullptr) {
    // The size cancels out of a throughput ratio, leaving the inverse of the time ratio: 2.0 s
    // against 1.9 s is 1.05 in time and 0.95 in throughput. Each pair is inverted before the
    // spread is taken, because inverting a finished spread would swap its low and high ends.
    std::vector<double> inverse;
    for (double r : times.ratios) inverse.push_back(1 / r);
    const Spread s = spreadOf(inverse);
    if (ratio) *ratio = s.median;
    return {name,
            format("%.0f MiB/s", mib / times.oursMedian()),
            format("%.0f MiB/s", mib / times.baseMedian()),
            format("%.2f", s.median),
            spreadText(s),
            "-",
            "info"};
}

// Seconds of the transfer (first chunk written to last) and of the whole upload (announce to
// final reply) of one side.
struct UploadTimes {
    double transfer = 0, whole = 0;
};

// The firmware upload over the network link: announce, stream in 4096-byte writes, the 100 ms
// pause, the final reply; ours through ComPacket, the baseline through the raw client.
void uploadRows(ComPacket& com, RawClient& raw, const QByteArray& file, const Effort& e) {
    const auto sum =
        byteSum(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    // Both sides announce the sum as a signed 32-bit number, so one with its top bit set goes out
    // negative: 4294967295 becomes -1.
    const QByteArray announce =
        encodeFrame(R"({"cmd":"set_update","filename":"fw.bin","filesize":")" +
                    QByteArray::number(file.size()) + R"(","crc":")" +
                    QByteArray::number(int32_t(sum)) + R"("})");
    std::vector<UploadTimes> oursTimes, rawTimes;
    auto ours = [&] {
        UploadTimes t;
        Clock::time_point first, last;
        // The transfer is timed from inside, by the progress reports: the first chunk's report
        // starts it and the report that reaches the total ends it. The announcement and the final
        // pause therefore count in whole but not in transfer.
        com.setProgress([&](qint64 sent, qint64 total) {
            if (sent <= kChunkSize) first = Clock::now();
            if (sent == total) last = Clock::now();
        });
        t.whole = secondsOf([&] {
            QByteArray ret;
            com.set_update(kWayNet, ret, QStringLiteral("fw.bin"), int32_t(file.size()),
                           int32_t(sum));
            // QBuffer takes a pointer to a non-const array. Opened read-only, it does not change
            // the file, which both sides and later runs share.
            QBuffer ms(const_cast<QByteArray*>(&file));
            ms.open(QIODevice::ReadOnly);
            // Without this the announcement's reply would still be in ret, and the verdict below
            // could be read from it and not from the final reply.
            ret.clear();
            com.update_sendfile(kWayNet, ret, ms);
            if (replyVerdict(ret) != Verdict::Accepted) throw std::runtime_error("upload refused");
        });
        // The callback refers to first and last, which end with this call, so it must be gone
        // before the link is used again.
        com.setProgress({});
        t.transfer = std::chrono::duration<double>(last - first).count();
        // runPaired sees only the returned whole time; the transfer time is kept aside in
        // oursTimes and paired up after the runs.
        oursTimes.push_back(t);
        return t.whole;
    };
    auto base = [&] {
        UploadTimes t;
        Clock::time_point first, last;
        t.whole = secondsOf([&] {
            raw.open();
            raw.send(announce.constData(), size_t(announce.size()));
            raw.readFrame();
            for (qsizetype off = 0; off < file.size(); off += kChunkSize) {
                raw.send(file.constData() + off,
                         size_t(std::min<qsizetype>(kChunkSize, file.size() - off)));
                // Stamped after the first chunk has been sent, to match the progress report on our
                // side. For 64 MiB that is 16384 writes, of which the transfer time covers the
                // last 16383.
                if (off == 0) first = Clock::now();
            }
            last = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(kFinalReplyPauseMs));
            if (!raw.readFrame().contains("\"1\"")) throw std::runtime_error("upload refused");
            raw.close();
        });
        t.transfer = std::chrono::duration<double>(last - first).count();
        rawTimes.push_back(t);
        return t.whole;
    };
    const Paired whole = runPaired(1, e.uploadPairs, ours, base);
    // The warm-up's figures lead both lists; the pairs follow in step.
    Paired transfer;
    // Starts at 1 because runPaired was given one warm-up round, which also pushed an entry to
    // each list. A different warm-up count needs the same change here, or warm-up times enter the
    // row.
    for (size_t i = 1; i < oursTimes.size(); ++i) {
        transfer.ours.push_back(oursTimes[i].transfer);
        transfer.base.push_back(rawTimes[i].transfer);
        transfer.ratios.push_back(oursTimes[i].transfer / rawTimes[i].transfer);
    }
    const double mib = double(file.size()) / (1024 * 1024);
    double ratio = 0;
    Row t =
        throughputRow(format("upload %.0f MiB, transfer (throughput)", mib), transfer, mib, &ratio);
    // More throughput is better, so the target is a lower bound, unlike those on time ratios. The
    // whole-upload row below is not judged, as it includes the same fixed pause on both sides.
    printRow(judge(t, ratio >= kTransferTarget, format(">= %.2f", kTransferTarget)));
    printRow(throughputRow(format("upload %.0f MiB, whole (throughput)", mib), whole, mib));
}

// Whole processes: lumo-cli against minimal programs making the same exchange, each run
// through a fresh small copy of the bench that times it and reads its peak memory.
struct Processes {
    QString self = QCoreApplication::applicationFilePath();
    QStringList cliArgs;
    int port = 0;
};

// One timed run through measureChild. A status other than 0 throws, so the time of a failed
// program is never compared. Given peakMiB, it raises the value there and never lowers it, so one
// variable can gather the largest peak of many runs.
double runChild(const Processes& pr, const QString& program, const QStringList& args,
                double* peakMiB = nullptr) {
    const ChildUsage u = measureChild(pr.self, program, args);
    if (u.status != 0)
        throw std::runtime_error(
            QStringLiteral("%1 failed (status %2)").arg(program).arg(u.status).toStdString());
    if (peakMiB) *peakMiB = std::max(*peakMiB, u.peakMiB);
    return u.seconds;
}

void cliQueryRows(const Processes& pr, const Effort& e) {
    const QString port = QString::number(pr.port);
    const QStringList query = pr.cliArgs + QStringList{QStringLiteral("get-system-info")};
    auto cli = [&] { return runChild(pr, besideUs("lumo-cli"), query); };
    auto qt = [&] { return runChild(pr, besideUs("lumo-bench-qt-client"), {port}); };
    auto c = [&] {
        return runChild(pr, besideUs("lumo-bench-c-client"),
                        {port, QStringLiteral("get-system-info")});
    };
    const Paired p = runPaired(2, e.processPairs, cli, qt);
    Row r = timeRow("lumo-cli get-system-info vs Qt client", p, "ms");
    printRow(judge(r, p.ratio().median <= kCliQueryTarget, format("<= %.2f", kCliQueryTarget)));
    // Here the Qt client takes the place of ours, so the ratio shows what Qt itself costs over
    // plain C. That puts the judged row above in proportion, and this one has no target.
    const Paired floor = runPaired(1, e.processPairs, qt, c);
    printRow(timeRow("  Qt client vs C client (the floor)", floor, "ms"));
}

void cliUpdateRows(const Processes& pr, const QString& fwPath, const Effort& e) {
    double peakMiB = 0, queryPeakMiB = 0;
    // One plain query, run first, supplies the baseline column of the memory row, so the row shows
    // what sending the file adds to the program's ordinary size.
    runChild(pr, besideUs("lumo-cli"), pr.cliArgs + QStringList{QStringLiteral("get-system-info")},
             &queryPeakMiB);
    auto cli = [&] {
        return runChild(pr, besideUs("lumo-cli"),
                        pr.cliArgs + QStringList{QStringLiteral("update"), fwPath}, &peakMiB);
    };
    // No peak is collected for the C client; peakMiB holds lumo-cli's runs alone, the warm-up
    // among them.
    auto c = [&] {
        return runChild(pr, besideUs("lumo-bench-c-client"),
                        {QString::number(pr.port), QStringLiteral("update"), fwPath});
    };
    const Paired p = runPaired(1, e.updatePairs, cli, c);
    Row r = timeRow(format("lumo-cli update %.0f MiB vs C client", kUploadMiB), p, "s");
    printRow(judge(r, p.ratio().median <= kCliUpdateTarget, format("<= %.2f", kCliUpdateTarget)));
    Row m{format("lumo-cli update %.0f MiB, peak memory", kUploadMiB),
          format("%.1f MiB", peakMiB),
          format("%.1f MiB", queryPeakMiB),
          "-",
          "largest of all runs",
          "",
          ""};
    m.baseline += " (query)";
    printRow(judge(m, peakMiB < kCliUpdatePeakMiB, format("< %.0f MiB", kCliUpdatePeakMiB)));
}

// Runs the net, upload and cli groups against one simulator on one port. ComPacket is given
// pointers to the links, so they are declared before it and destroyed after it.
int networkRows(const Effort& e, const QString& tmp) {
    QProcess sim;
    const int port = startSim(sim);
    if (port <= 0) {
        std::fprintf(stderr, "cannot start lumo-sim\n");
        return 1;
    }
    NetLink net([] { return QStringLiteral("127.0.0.1"); }, NetLink::Settings{port, 5000, 5000});
    NullLink none;
    // Only the network link is real here; NullLink fills the other two places.
    ComPacket com({&none, &net, &none});
    com.setPause(&LocalWait::pause);
    RawClient raw("127.0.0.1", port);
    if (e.wants("net")) {
        ComClient ours{com, kWayNet, {}};
        printRow(roundTripRow("net round trip", roundTrips(ours, raw, e)));
        QtSocketClient qt(port);
        printRow(timeRow("  QTcpSocket floor vs raw", roundTrips(qt, raw, e), "us"));
    }
    // Built ahead of both groups that need it: uploadRows sends it from memory, and the cli group
    // writes it to disk for the child programs.
    const QByteArray file = firmwareImage(kUploadMiB);
    if (e.wants("upload")) uploadRows(com, raw, file, e);
    if (!e.wants("cli")) {
        stopSim(sim);
        return 0;
    }

    Processes pr;
    pr.port = port;
    pr.cliArgs = {QStringLiteral("--config"), tmp + QStringLiteral("/none.ini"),
                  QStringLiteral("--host"),   QStringLiteral("127.0.0.1"),
                  QStringLiteral("--port"),   QString::number(port)};
    cliQueryRows(pr, e);
    const QString fwPath = tmp + QStringLiteral("/fw.bin");
    QFile fw(fwPath);
    if (!fw.open(QIODevice::WriteOnly) || fw.write(file) != file.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(fwPath));
        return 1;
    }
    // QFile buffers what it writes, so the file is closed before other processes open it by its
    // path.
    fw.close();
    cliUpdateRows(pr, fwPath, e);
    stopSim(sim);
    return 0;
}

#ifdef LUMO_BENCH_USB
// The window's presence poll runs once a second (main_window.cpp).
constexpr int kWindowPollMs = 1000;
constexpr int kPlugs = 3;
// Relative to the folder given to lumo-sim with --usb, and inside the dev folder that
// config.devRoot names.
constexpr char kUsbNode[] = "dev/usb/lp0";

int usbRows(const Effort& e) {
    // Declared before sim and so destroyed after it: the folder outlives the process that keeps
    // its USB tree there.
    QTemporaryDir dir;
    QProcess sim;
    if (!dir.isValid() || startSim(sim, {QStringLiteral("--usb"), dir.path()},
                                   "usb " + dir.path().toLocal8Bit()) <= 0) {
        std::fprintf(stderr, "cannot start lumo-sim --usb\n");
        return 1;
    }
    Config config;
    // Both roots point into the simulator's tree, so UsbLink searches there and not in the
    // machine's own /sys and /dev. startSim has already waited for the "usb" line, so the tree is
    // ready when FindPrinter looks.
    config.sysfsRoot = dir.filePath(QStringLiteral("sys"));
    config.devRoot = dir.filePath(QStringLiteral("dev"));
    const std::unique_ptr<UsbLink> usb = UsbLink::fromConfig(config);
    if (!usb->FindPrinter()) {
        std::fprintf(stderr, "no USB device under %s\n", qPrintable(dir.path()));
        stopSim(sim);
        return 1;
    }
    NullLink none;
    ComPacket com({usb.get(), &none, &none});
    com.setPause(&LocalWait::pause);
    RawUsbClient raw(dir.filePath(QLatin1String(kUsbNode)).toStdString());
    ComClient ours{com, kWayUsb, {}};
    printRow(roundTripRow("usb round trip (pseudo-terminal)", roundTrips(ours, raw, e)));
    // How soon the window's poll can notice a cable: about half its period on average.
    const PlugDelays d = measurePlugDelays(sim, *usb, kPlugs, kWindowPollMs);
    printRow({"usb plug seen after (poll 1 s)", format("%.0f ms", d.meanMs),
              format("max %.0f ms", d.longestMs), "-", format("poll costs %.2f ms", d.pollCostMs),
              "-", "info"});
    stopSim(sim);
    return 0;
}
#endif

int mqttRow(const Effort& e) {
    const std::optional<Paired> p =
        mqttRoundTrips(besideUs("lumo-sim"), e.mqttPairs, e.mqttQueriesPerSample);
    if (!p) {
        printRow({"mqtt round trip (mosquitto)", "-", "-", "-", "-", "-", "failed"});
        return 1;
    }
    Row r = timeRow("mqtt round trip (mosquitto)", *p, "ms");
    // In seconds, so the limit of 0.001 is 1 ms, and an extra of 0.0004 is shown as +0.40.
    const double extra = p->differenceMedian();
    printRow(judge(r, extra <= kMqttExtraSeconds, format("<= +1 ms (%+.2f)", extra * 1e3)));
    return 0;
}

}  // namespace

// For "lumo-bench --child-usage prog x", argc is 4 and childUsageMain gets 2 arguments that start
// at prog. The array still ends in the null pointer that execv needs. Without a program the count
// is 0, which childUsageMain answers with 2.
int main(int argc, char** argv) {
    // Before anything grows: this process is the floor of every child's peak memory.
    if (argc > 1 && std::strcmp(argv[1], kChildUsageMode) == 0)
        return childUsageMain(argc - 2, argv + 2);
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts(
            "usage: lumo-bench [--quick] [--only net|upload|cli|usb|mqtt|window|fleet|results]\n"
            "Measures lumo's links and programs against minimal clients in alternating pairs\n"
            "and prints one table: median ratio of the pairs, its quartiles and extremes, the\n"
            "target and a mark. Window rows need a display (DISPLAY); scripts/bench.sh starts\n"
            "Xvfb. --quick takes fewer pairs, for a look rather than a figure; --only runs one\n"
            "group of rows, for work on it.");
        return 0;
    }
    useQtEventDispatcher();
    QCoreApplication app(argc, argv);
    Effort e;
    const QStringList args = app.arguments();
    // Filled by position: 5 round-trip pairs of 10 trips, 3 upload, 5 process and 3 update pairs,
    // then 3 mqtt pairs of 2 queries. Adding or moving a field of Effort shifts these numbers
    // without a compile error.
    if (args.contains(QStringLiteral("--quick"))) e = Effort{{}, 5, 10, 3, 5, 3, 3, 2};
    // value() gives an empty string past the end, so --only without a name runs every group.
    if (const qsizetype at = args.indexOf(QStringLiteral("--only")); at > 0)
        e.only = args.value(at + 1);
    QTemporaryDir tmp;
    int status = 0;
    // A group that returns non-zero marks the exit status and the next group still runs, while an
    // exception skips all the groups that remain.
    try {
        printHeader();
        if (e.wants("net") || e.wants("upload") || e.wants("cli"))
            status |= networkRows(e, tmp.path());
#ifdef LUMO_BENCH_USB
        if (e.wants("usb")) status |= usbRows(e);
#endif
        if (e.wants("mqtt")) status |= mqttRow(e);
        if (e.wants("window")) status |= windowRows(e.processPairs);
        if (e.wants("fleet")) status |= fleetRows(e.updatePairs);
        if (e.wants("results")) resultRows(QCoreApplication::applicationDirPath());
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "lumo-bench: %s\n", ex.what());
        return 1;
    }
    return status;
}
