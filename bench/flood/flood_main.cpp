// lumo-flood: how late the event loop turns while the discovery listener takes a flood of
// announcements, valid and damaged, from a few hundred loopback senders, with the discovery
// dialog open on its list as the window shows it. A 1 ms timer probes the loop; its lateness is
// what a window would show as a stall.
//
// Usage: lumo-flood [--datagrams N] [--valid N] [--damaged N]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "announcement_flood.h"
#include "discovery.h"
#include "proc_status.h"
#include "wait_net/wait_net.h"

namespace {

constexpr int kProbeMs = 1;
constexpr int kListLimitMs = 30000;
constexpr int kAnnounceWindow = 64;
constexpr int kIdleProbeMs = 1000;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min(v.size() - 1, size_t(p / 100.0 * double(v.size()))));
}

qint64 option(const QStringList& args, const QString& name, qint64 fallback) {
    const qsizetype i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size()) return fallback;
    bool ok = false;
    const qint64 v = args.at(i + 1).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    // The dialog draws offscreen where there is no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();

    lumo::DiscoveryListener listener;
    const lumo::Message error = listener.start(0);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "lumo-flood: %s\n", qPrintable(error.english()));
        return 1;
    }
    lumo::test::AnnouncementFlood::Plan plan;
    plan.port = listener.port();
    plan.datagrams = option(args, QStringLiteral("--datagrams"), 100000);
    plan.validSenders = int(option(args, QStringLiteral("--valid"), 40));
    plan.damagedSenders = int(option(args, QStringLiteral("--damaged"), 260));
    lumo::test::AnnouncementFlood flood(plan);
    if (!flood.error().isEmpty()) {
        std::fprintf(stderr, "lumo-flood: %s\n", qPrintable(flood.error()));
        return 1;
    }
    Twait_net dialog(listener.devices(), QStringLiteral("ENG"));
    auto* shown = dialog.findChild<QComboBox*>(QStringLiteral("cbb_device_ip"));
    dialog.show();
    QCoreApplication::processEvents();
    const qint64 rssBefore = lumo::test::statusKiB("VmRSS");

    // The probe: each tick records how much later than asked it came. It runs a while before
    // the flood too, so that what a busy machine adds anyway can be told apart.
    std::vector<double> idleMs, lateMs;
    std::vector<double>* samples = &idleMs;
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        samples->push_back(std::max(0.0, double(now - last) / 1e6 - kProbeMs));
        last = now;
    });
    clock.start();
    probe.start();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < kIdleProbeMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    samples = &lateMs;
    last = clock.nsecsElapsed();

    std::atomic<bool> done{false};
    qint64 sent = 0;
    QElapsedTimer floodClock;
    floodClock.start();
    std::thread sender([&] {
        sent = flood.run();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double floodSeconds = double(floodClock.nsecsElapsed()) / 1e9;
    probe.stop();
    sender.join();

    // Drain what is queued; senders that lost every datagram announce again, as their period
    // would make them.
    const QStringList wanted = flood.validAddresses();
    auto listed = [&] {
        qsizetype n = 0;
        for (const lumo::DeviceEntry& e : listener.devices().entries()) n += wanted.contains(e.address);
        return n;
    };
    const qsizetype heardInFlood = listed();
    QElapsedTimer wait;
    wait.start();
    int next = 0;
    while ((listed() < wanted.size() || shown->count() < listener.devices().size()) &&
           wait.elapsed() < kListLimitMs) {
        // A window of senders at a time: the listener's queue holds a few hundred datagrams.
        flood.announceValid(next, kAnnounceWindow);
        next += kAnnounceWindow;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const qint64 rssAfter = lumo::test::statusKiB("VmRSS");

    std::printf("datagrams sent       %lld in %.2f s\n", static_cast<long long>(sent), floodSeconds);
    std::printf("senders              %d valid, %d damaged\n", plan.validSenders,
                plan.damagedSenders);
    std::printf("valid listed         %lld during the flood, %lld in the end; %lld entries\n",
                static_cast<long long>(heardInFlood), static_cast<long long>(listed()),
                static_cast<long long>(listener.devices().size()));
    std::printf("dialog lists         %d addresses\n", shown->count());
    std::printf("idle lateness        p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu ticks before the "
                "flood)\n",
                percentile(idleMs, 50), percentile(idleMs, 99), percentile(idleMs, 100),
                idleMs.size());
    std::printf("probe ticks          %zu\n", lateMs.size());
    std::printf("event loop lateness  p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                percentile(lateMs, 50), percentile(lateMs, 99), percentile(lateMs, 100));
    std::printf("resident growth      %lld KiB\n", static_cast<long long>(rssAfter - rssBefore));
    std::printf("RESULT flood_event_loop_p99_ms %.2f ms\n", percentile(lateMs, 99));
    return listed() == wanted.size() ? 0 : 1;
}
