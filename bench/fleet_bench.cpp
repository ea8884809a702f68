/*
 * Starts groups of simulators that answer late and runs lumo-cli over their host list, each run a
 * child process timed through measureChild. The small fleet is queried in pairs, eight jobs
 * against one, and its speed-up is judged; the large fleet is then queried on its own for time and
 * memory per device. The descriptor limit has to go up before a fleet starts, and a fleet has to
 * stay alive for as long as its hosts are queried. A simulator that does not start, or a run that
 * fails, reaches the caller as an exception.
 */
#include "fleet_bench.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <vector>

#include "child_usage.h"
#include "paired.h"
#include "sim_process.h"
#include "table.h"

namespace lumo::bench {

namespace {

constexpr int kSimStartMs = 20000;
constexpr int kLateMs = 50;
constexpr int kSmallFleet = 32;
constexpr int kLargeFleet = 256;
constexpr int kLargeJobs = 32;
// Asked one at a time, 32 devices that are 50 ms late cost at least 32 * 50 = 1600 ms of waiting;
// eight at a time need 4 rounds, or 200 ms. The waiting alone thus allows about 8x, of which this
// asks for 6x.
constexpr double kSpeedUpTarget = 6.0;

// A fleet of simulators on loopback, each on a port of its own and answering kLateMs late.
class SimFleet {
public:
    explicit SimFleet(int devices) {
        for (int i = 0; i < devices; ++i) {
            auto sim = std::make_unique<QProcess>();
            sim->start(besideUs("lumo-sim"),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--delay-ms"),
                        QString::number(kLateMs)});
            const QByteArray line = awaitLine(*sim, "command-port ", kSimStartMs);
            if (line.isEmpty()) throw std::runtime_error("a simulator of the fleet did not start");
            // The simulator was started on port 0, so its real port is known only from this line;
            // "command-port " is the 13 characters cut off.
            targets_ << QStringLiteral("127.0.0.1:") + QString::fromLatin1(line.mid(13));
            sims_.push_back(std::move(sim));
        }
    }
    ~SimFleet() {
        // All are killed before the first wait, so they exit side by side and not one after
        // another.
        for (auto& sim : sims_) sim->kill();
        for (auto& sim : sims_) sim->waitForFinished();
    }
    QString hosts() const { return targets_.join(u','); }

private:
    std::vector<std::unique_ptr<QProcess>> sims_;
    QStringList targets_;
};

// Three pipes per simulator: a fleet of 256 needs more descriptors than the usual soft limit.
void raiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

// The lumo-cli command line for one fleet. Its peakMiB keeps the largest figure over all calls of
// query, and a failed run throws, so its time never enters a sample.
struct FleetRun {
    QString self;
    QString config;
    QString hosts;
    double peakMiB = 0;

    double query(int jobs) {
        const ChildUsage u = measureChild(
            self, besideUs("lumo-cli"),
            {QStringLiteral("--config"), config, QStringLiteral("--hosts"), hosts,
             QStringLiteral("--jobs"), QString::number(jobs), QStringLiteral("get-system-info")});
        if (u.status != 0)
            throw std::runtime_error(
                QStringLiteral("lumo-cli over the fleet failed (status %1)").arg(u.status).toStdString());
        peakMiB = std::max(peakMiB, u.peakMiB);
        return u.seconds;
    }
};

}  // namespace

int fleetRows(int pairs) {
    const QString self = QCoreApplication::applicationFilePath();
    raiseDescriptorLimit();
    QTemporaryDir dir;
    // The folder is fresh and nothing here writes none.ini, so lumo-cli is pointed at a file that
    // does not exist.
    const QString config = dir.filePath(QStringLiteral("none.ini"));
    {
        // The block ends the small fleet before the large one starts, so the two never run
        // together.
        const SimFleet fleet(kSmallFleet);
        FleetRun run{self, config, fleet.hosts()};
        const Paired p = runPaired(1, pairs, [&] { return run.query(8); }, [&] { return run.query(1); });
        Row r = timeRow(format("fleet %.0f devices 50 ms late, --jobs 8 vs 1", kSmallFleet), p, "ms");
        // The ratio is the time with 8 jobs over the time with 1, so a median of 0.125 is a
        // speed-up of 8.0x.
        const double speedUp = 1.0 / p.ratio().median;
        printRow(judge(r, speedUp >= kSpeedUpTarget,
                       format(">= 6x (%.1fx)", speedUp)));
    }
    const SimFleet fleet(kLargeFleet);
    FleetRun run{self, config, fleet.hosts()};
    std::vector<double> seconds;
    // Half as many runs as pairs, but at least one, so the median has a sample: 5 pairs make 2
    // runs, 3 make 1.
    for (int i = 0; i < std::max(1, pairs / 2); ++i) seconds.push_back(run.query(kLargeJobs));
    const Spread s = spreadOf(seconds);
    printRow({format("fleet %.0f devices, --jobs 32, per device", kLargeFleet),
              format("%.2f ms", s.median * 1e3 / kLargeFleet), format("%.2f s whole", s.median),
              "-", format("%.0f runs", double(seconds.size())), "-", "info"});
    printRow({format("fleet %.0f devices, --jobs 32, peak memory", kLargeFleet),
              format("%.1f MiB", run.peakMiB),
              format("%.1f KiB/device", run.peakMiB * 1024 / kLargeFleet), "-",
              "largest of all runs", "-", "info"});
    return 0;
}

}  // namespace lumo::bench
