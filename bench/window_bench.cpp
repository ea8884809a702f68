/*
 * Measures lumo-config in three steps that print a row each: start to first paint, idle CPU and
 * peak memory. Child processes inherit the probe's mode through the environment, so each step sets
 * it before starting its programs. One lumo-sim and one config file serve all three steps. The
 * idle step also reads the minimal window's peak memory, which the last step prints as its
 * baseline, so their order matters.
 */
#include "window_bench.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>

#include "child_usage.h"
#include "sim_process.h"
#include "table.h"

namespace lumo::bench {

namespace {

constexpr double kStartTarget = 1.30;
constexpr double kIdleCpuTargetPercent = 1.0;
constexpr double kPeakTargetMiB = 80;
constexpr int kIdleSeconds = 30;
// After the first paint: the connection made and the first page read before idling counts.
constexpr int kSettleMs = 3000;
constexpr int kStartLimitMs = 20000;
constexpr int kFillLimitMs = 60000;

// Changes this process's own environment: children started later inherit the mode, those already
// running keep the one they began with.
void probeMode(const char* mode) {
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(besideUs("bench-plugins")));
    qputenv("QT_QPA_GENERIC_PLUGINS", "lumobenchprobe");
    qputenv("LUMO_BENCH_PROBE", mode);
}

// Port 0 lets the system choose; the listener closes on return, which leaves the port to the
// program that is to use it.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// user + system CPU seconds of a running process so far.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold spaces, closed by the last ')'.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The list begins at the third field of the line, so indexes 11 and 12 are fields 14 and 15,
    // user and system time in clock ticks. At 100 ticks a second, 150 + 50 ticks are 2.0 s.
    return double(f.value(11).toLongLong() + f.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

// VmHWM is the highest resident size so far, in KiB, so one reading late in the run is enough:
// 81920 becomes 80 MiB.
double peakMiBOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Leaves the program running when it has painted; the caller stops it after measuring.
bool startPainted(QProcess& p, const QString& program, const QStringList& args) {
    p.start(program, args);
    return !awaitLine(p, "painted", kStartLimitMs).isEmpty();
}

void stop(QProcess& p) {
    p.kill();
    p.waitForFinished();
}

// Start to first paint, as whole processes in alternating pairs.
int startRow(const QStringList& ours, int pairs) {
    probeMode("exit");
    const QString self = QCoreApplication::applicationFilePath();
    int failed = 0;
    auto run = [&](const QString& program, const QStringList& args) {
        const ChildUsage u = measureChild(self, program, args);
        // One bad exit status fails the whole row. The time is returned all the same, so the row
        // still shows its figures, but it is not judged against the target.
        failed |= u.status != 0;
        return u.seconds;
    };
    const Paired p = runPaired(
        2, pairs, [&] { return run(besideUs("lumo-config"), ours); },
        [&] { return run(besideUs("lumo-bench-qt-window"), {}); });
    Row r = timeRow("window start to first paint", p, "ms");
    if (failed) r.mark = "failed";
    printRow(failed ? r
                    : judge(r, p.ratio().median <= kStartTarget, format("<= %.2f", kStartTarget)));
    return failed;
}

// Both windows idle side by side over the same interval, connected and painted.
int idleRow(const QStringList& ours, double& minimalPeakMiB) {
    probeMode("painted");
    QProcess window, minimal;
    // The minimal window starts only after ours has painted. If either fails, the QProcess
    // destructors kill what is still running.
    if (!startPainted(window, besideUs("lumo-config"), ours) ||
        !startPainted(minimal, besideUs("lumo-bench-qt-window"), {})) {
        printRow({"window idle CPU", "-", "-", "-", "-", "-", "failed"});
        return 1;
    }
    QThread::msleep(kSettleMs);
    const double ours0 = cpuSeconds(window.processId()), base0 = cpuSeconds(minimal.processId());
    const auto t0 = std::chrono::steady_clock::now();
    QThread::sleep(kIdleSeconds);
    // The interval is measured, not taken as kIdleSeconds, because a sleep may last longer than
    // asked.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Percent of one core: 0.15 CPU seconds over 30 s are 0.5 %.
    const double oursPct = (cpuSeconds(window.processId()) - ours0) / wall * 100;
    const double basePct = (cpuSeconds(minimal.processId()) - base0) / wall * 100;
    // Has to be read before the stop, as the /proc entry goes away with the process.
    minimalPeakMiB = peakMiBOf(minimal.processId());
    stop(window);
    stop(minimal);
    Row r{format("window idle CPU over %.0f s", kIdleSeconds),
          format("%.2f %%", oursPct),
          format("%.2f %%", basePct),
          "-",
          "one interval",
          "",
          ""};
    printRow(judge(r, oursPct < kIdleCpuTargetPercent, format("< %.0f %%", kIdleCpuTargetPercent)));
    return 0;
}

// Peak memory once every page has been shown and has read the device.
int fillRow(const QStringList& ours, double minimalPeakMiB) {
    probeMode("fill");
    QProcess window;
    window.start(besideUs("lumo-config"), ours);
    const QByteArray line = awaitLine(window, "peak-kib ", kFillLimitMs);
    stop(window);
    // "peak-kib " is 9 characters long, so "peak-kib 61440" gives 60 MiB. A missing line gives 0,
    // which would meet the target, so it is caught below before judging.
    const double peakMiB = line.mid(9).toDouble() / 1024;
    Row r{"window peak memory, every page filled",
          format("%.1f MiB", peakMiB),
          format("%.1f MiB", minimalPeakMiB),
          "-",
          "one run",
          "",
          ""};
    if (line.isEmpty()) {
        r.mark = "failed";
        printRow(r);
        return 1;
    }
    printRow(judge(r, peakMiB < kPeakTargetMiB, format("< %.0f MiB", kPeakTargetMiB)));
    return 0;
}

}  // namespace

int windowRows(int pairs) {
    // A missing display is not a failure: one row says so and the status stays 0.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        printRow({"window rows", "-", "-", "-", "-", "-", "no display"});
        return 0;
    }
    QProcess sim;
    sim.start(besideUs("lumo-sim"), {QStringLiteral("--port"), QStringLiteral("0")});
    const QByteArray port = awaitLine(sim, "command-port ", kStartLimitMs).mid(13);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    QFile f(ini);
    // The order matters: the file is opened only when there is a port, and written only when it is
    // open.
    if (port.isEmpty() || !f.open(QIODevice::WriteOnly) ||
        f.write("[network]\ncommand_port=" + port +
                "\ndiscovery_port=" + QByteArray::number(freePort()) + "\n") < 0) {
        std::fprintf(stderr, "cannot start lumo-sim for the window\n");
        return 1;
    }
    // Puts the buffered text on disk before the programs started below read it.
    f.close();
    const QStringList plain{QStringLiteral("--config"), ini};
    const QStringList connected =
        plain + QStringList{QStringLiteral("--connect"), QStringLiteral("127.0.0.1")};
    // The start is timed without --connect; the other two rows need a window that talks to the
    // device. The status is gathered with |=, so a failed row does not keep the later ones from
    // running.
    int status = startRow(plain, pairs);
    double minimalPeakMiB = 0;
    status |= idleRow(connected, minimalPeakMiB);
    status |= fillRow(connected, minimalPeakMiB);
    // Programs started by this process from here on are no longer told to load the probe.
    qunsetenv("QT_QPA_GENERIC_PLUGINS");
    sim.kill();
    sim.waitForFinished();
    return status;
}

}  // namespace lumo::bench
