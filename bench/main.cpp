// Benchmarks of the network and USB links against minimal raw clients sending the same bytes
// to the same simulator, and of lumo-cli as users run it, measured in the same run and printed
// as ratios; and how soon the USB presence poll sees a device plugged in.
#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "child_usage.h"
#include "compacket.h"
#include "event_dispatcher.h"
#include "frame.h"
#include "local_wait.h"
#include "mqtt_bench.h"
#include "net_link.h"
#include "null_link.h"
#include "raw_client.h"
#include "replies.h"
#include "sim_process.h"
#ifdef LUMO_BENCH_USB
#include "config.h"
#include "plug_delay.h"
#include "raw_usb_client.h"
#include "usb_link.h"
#endif

using namespace lumo;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best of several alternating rounds: the least disturbed run of each side.
std::pair<double, double> alternate(int rounds, const std::function<void()>& ours,
                                    const std::function<void()>& raw) {
    double bestOurs = 1e9, bestRaw = 1e9;
    for (int i = 0; i < rounds; ++i) {
        bestRaw = std::min(bestRaw, seconds(raw));
        bestOurs = std::min(bestOurs, seconds(ours));
    }
    return {bestOurs, bestRaw};
}

constexpr int kSimStartMs = 20000;

int startSim(QProcess& sim, const QString& program) {
    sim.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
    const QByteArray prefix = "command-port ";
    const QByteArray line = bench::awaitLine(sim, prefix, kSimStartMs);
    return line.isEmpty() ? 0 : line.mid(prefix.size()).toInt();
}

// Alternating rounds of lumo-cli update and the raw client's upload of the same file: the
// peak memory of the worst round, the time of the best round of each side.
struct CliUpload {
    bench::ChildUsage cli;
    double rawSeconds = 1e9;
};

CliUpload cliUploads(int rounds, const std::function<bench::ChildUsage()>& cli,
                     const std::function<void()>& raw) {
    CliUpload best;
    best.cli.seconds = 1e9;
    for (int i = 0; i < rounds; ++i) {
        best.rawSeconds = std::min(best.rawSeconds, seconds(raw));
        const bench::ChildUsage u = cli();
        if (u.status != 0) return {u, 0};
        best.cli.status = 0;
        best.cli.peakMiB = std::max(best.cli.peakMiB, u.peakMiB);
        best.cli.seconds = std::min(best.cli.seconds, u.seconds);
    }
    return best;
}

constexpr int kMqttRounds = 5;
constexpr int kMqttQueriesPerRound = 10;

#ifdef LUMO_BENCH_USB
constexpr int kUsbRounds = 7;
// The window's presence poll runs once a second (main_window.cpp).
constexpr int kWindowPollMs = 1000;
// Each costs about one poll period.
constexpr int kPlugs = 3;
constexpr char kUsbNode[] = "dev/usb/lp0";

bool startUsbSim(QProcess& sim, const QString& program, const QString& dir) {
    sim.start(program,
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--usb"), dir});
    return !bench::awaitLine(sim, "usb " + dir.toLocal8Bit(), kSimStartMs).isEmpty();
}

// SIGTERM, so lumo-sim takes its tree away before the folder goes.
void stopSim(QProcess& sim) {
    sim.terminate();
    if (!sim.waitForFinished()) sim.kill();
}

// 4. One get_system_info over the pseudo-terminal, opened and closed per query as the window
// does, against the raw client doing the same on the same node.
void usbRoundTrip(ComPacket& com, bench::RawUsbClient& raw, int iterations) {
    const QByteArray request = encodeFrame(R"({"cmd":"get_system_info"})");
    auto ours = [&] {
        for (int i = 0; i < iterations; ++i) {
            QByteArray ret;
            com.get_system_info(kWayUsb, ret);
            if (ret.isEmpty()) throw std::runtime_error("no reply over USB");
        }
    };
    auto rawTrips = [&] {
        for (int i = 0; i < iterations; ++i) {
            raw.open();
            raw.send(request.constData(), size_t(request.size()));
            if (raw.readFrame().isEmpty()) throw std::runtime_error("no reply over USB");
            raw.close();
        }
    };
    const auto [tOurs, tRaw] = alternate(kUsbRounds, ours, rawTrips);
    std::printf(
        "usb round trip ours %8.1f us   raw %8.1f us   time ratio ours/raw %.2f (target <= 1.20)\n",
        tOurs / iterations * 1e6, tRaw / iterations * 1e6, tOurs / tRaw);
}

// 5. From a plug to the first poll that sees the device, at the window's poll rate.
void usbPlugDelay(QProcess& sim, UsbLink& usb) {
    const bench::PlugDelays d = bench::measurePlugDelays(sim, usb, kPlugs, kWindowPollMs);
    std::printf(
        "USB device seen after %.0f ms on average, %.0f ms at most (%d plugs spread over the "
        "period; poll every %d ms, %.2f ms each)\n",
        d.meanMs, d.longestMs, kPlugs, kWindowPollMs, d.pollCostMs);
}

int usbBenchmarks(const QString& simPath, int iterations) {
    QTemporaryDir dir;
    QProcess sim;
    if (!dir.isValid() || !startUsbSim(sim, simPath, dir.path())) {
        std::fprintf(stderr, "cannot start %s --usb\n", qPrintable(simPath));
        return 1;
    }
    Config config;
    config.sysfsRoot = dir.filePath(QStringLiteral("sys"));
    config.devRoot = dir.filePath(QStringLiteral("dev"));
    const std::unique_ptr<UsbLink> usb = UsbLink::fromConfig(config);
    if (!usb->FindPrinter()) {
        std::fprintf(stderr, "no USB device under %s\n", qPrintable(dir.path()));
        return 1;
    }
    NullLink none;
    ComPacket com({usb.get(), &none, &none});
    com.setPause(&LocalWait::pause);
    bench::RawUsbClient raw(dir.filePath(QLatin1String(kUsbNode)).toStdString());
    usbRoundTrip(com, raw, iterations);
    usbPlugDelay(sim, *usb);
    stopSim(sim);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Before anything grows: this process is the floor of every child's peak memory.
    if (argc > 1 && std::strcmp(argv[1], bench::kChildUsageMode) == 0)
        return bench::childUsageMain(argc - 2, argv + 2);
    lumo::useQtEventDispatcher();
    QCoreApplication app(argc, argv);
    const QString simPath =
        argc > 1 ? QString::fromLocal8Bit(argv[1])
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/lumo-sim");
    const int iterations = argc > 2 ? atoi(argv[2]) : 500;
    const int megabytes = argc > 3 ? atoi(argv[3]) : 64;

    QProcess sim;
    const int port = startSim(sim, simPath);
    if (port <= 0) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(simPath));
        return 1;
    }
    NetLink net([] { return QStringLiteral("127.0.0.1"); }, NetLink::Settings{port, 5000, 5000});
    NullLink none;
    ComPacket com({&none, &net, &none});
    com.setPause(&LocalWait::pause);
    bench::RawClient raw("127.0.0.1", port);

    // 1. One command round trip: connect, request, whole reply, close.
    const QByteArray request = encodeFrame(R"({"cmd":"get_system_info"})");
    auto oursRoundTrips = [&] {
        for (int i = 0; i < iterations; ++i) {
            QByteArray ret;
            com.get_system_info(kWayNet, ret);
            if (ret.isEmpty()) throw std::runtime_error("no reply");
        }
    };
    auto rawRoundTrips = [&] {
        for (int i = 0; i < iterations; ++i) {
            raw.open();
            raw.send(request.constData(), size_t(request.size()));
            if (raw.readFrame().isEmpty()) throw std::runtime_error("no reply");
            raw.close();
        }
    };
    const auto [rtOurs, rtRaw] = alternate(7, oursRoundTrips, rawRoundTrips);
    std::printf(
        "round trip   ours %8.1f us   raw %8.1f us   time ratio ours/raw %.2f (target <= 1.20)\n",
        rtOurs / iterations * 1e6, rtRaw / iterations * 1e6, rtOurs / rtRaw);

    // 2. Firmware upload: announce, stream in 4096-byte writes, the 100 ms pause, final reply.
    QByteArray file(megabytes * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < file.size(); ++i) file[i] = char((i * 31) >> 3);
    const auto sum =
        byteSum(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    const QByteArray announce =
        encodeFrame(R"({"cmd":"set_update","filename":"fw.bin","filesize":")" +
                    QByteArray::number(file.size()) + R"(","crc":")" +
                    QByteArray::number(int32_t(sum)) + R"("})");
    auto oursUpload = [&] {
        QByteArray ret;
        com.set_update(kWayNet, ret, QStringLiteral("fw.bin"), int32_t(file.size()), int32_t(sum));
        QBuffer ms(&file);
        ms.open(QIODevice::ReadOnly);
        ret.clear();
        com.update_sendfile(kWayNet, ret, ms);
        if (replyVerdict(ret) != Verdict::Accepted) throw std::runtime_error("upload refused");
    };
    auto rawUpload = [&] {
        raw.open();
        raw.send(announce.constData(), size_t(announce.size()));
        raw.readFrame();
        for (qsizetype off = 0; off < file.size(); off += kChunkSize)
            raw.send(file.constData() + off,
                     size_t(std::min<qsizetype>(kChunkSize, file.size() - off)));
        std::this_thread::sleep_for(std::chrono::milliseconds(kFinalReplyPauseMs));
        if (!raw.readFrame().contains("\"1\"")) throw std::runtime_error("upload refused");
        raw.close();
    };
    const auto [upOurs, upRaw] = alternate(5, oursUpload, rawUpload);
    const double mb = double(file.size()) / (1024 * 1024);
    std::printf(
        "upload %3d MiB  ours %7.1f MiB/s   raw %7.1f MiB/s   throughput ratio ours/raw %.2f "
        "(target >= 0.90)\n",
        megabytes, mb / upOurs, mb / upRaw, upRaw / upOurs);

    // 3. lumo-cli update of the same file from disk, as users run it: its peak memory against
    // lumo-cli get-system-info (same program and libraries, no file), its time against the raw
    // client's upload.
    const QString self = QCoreApplication::applicationFilePath();
    const QString cliPath = QCoreApplication::applicationDirPath() + QStringLiteral("/lumo-cli");
    QTemporaryDir tmp;
    const QString fwPath = tmp.filePath(QStringLiteral("fw.bin"));
    {
        QFile fw(fwPath);
        if (!fw.open(QIODevice::WriteOnly) || fw.write(file) != file.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(fwPath));
            return 1;
        }
    }
    const QStringList at{QStringLiteral("--config"), tmp.filePath(QStringLiteral("none.ini")),
                         QStringLiteral("--host"),   QStringLiteral("127.0.0.1"),
                         QStringLiteral("--port"),   QString::number(port)};
    const bench::ChildUsage floor =
        bench::measureChild(self, QStandardPaths::findExecutable(QStringLiteral("true")), {});
    bench::ChildUsage info;
    for (int i = 0; i < 3; ++i) {
        const bench::ChildUsage u =
            bench::measureChild(self, cliPath, at + QStringList{QStringLiteral("get-system-info")});
        if (u.status != 0) {
            std::fprintf(stderr, "lumo-cli get-system-info failed (status %d)\n", u.status);
            return 1;
        }
        info.peakMiB = std::max(info.peakMiB, u.peakMiB);
    }
    const CliUpload up = cliUploads(
        3,
        [&] {
            return bench::measureChild(self, cliPath,
                                       at + QStringList{QStringLiteral("update"), fwPath});
        },
        rawUpload);
    if (up.cli.status != 0) {
        std::fprintf(stderr, "lumo-cli update failed (status %d)\n", up.cli.status);
        return 1;
    }
    std::printf(
        "lumo-cli update %3d MiB   peak RSS %6.1f MiB   get-system-info %6.1f MiB   difference "
        "%+6.1f MiB   ratio %.2f (target: update under 20 MiB; floor of these figures %.1f MiB)\n",
        megabytes, up.cli.peakMiB, info.peakMiB, up.cli.peakMiB - info.peakMiB,
        up.cli.peakMiB / info.peakMiB, floor.peakMiB);
    std::printf("lumo-cli update %3d MiB   %7.3f s   raw %7.3f s   time ratio cli/raw %.2f\n",
                megabytes, up.cli.seconds, up.rawSeconds, up.cli.seconds / up.rawSeconds);
    sim.kill();
    sim.waitForFinished();
    int status = 0;
#ifdef LUMO_BENCH_USB
    status = usbBenchmarks(simPath, iterations);
#endif
    return bench::mqttBenchmark(simPath, kMqttRounds, kMqttQueriesPerRound) | status;
}
