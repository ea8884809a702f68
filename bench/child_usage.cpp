/*
 * Measures one run of a program in two stages. measureChild starts this executable again in the
 * mode that ends in childUsageMain, which forks, runs the program and prints one line that
 * measureChild splits and reads by position, so the printf format and the field indices must
 * change together.
 */
#include "child_usage.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <cstdio>

namespace lumo::bench {

namespace {
constexpr double kKiBPerMiB = 1024.0;
constexpr int kMeasureTimeoutMs = 300000;
}  // namespace

int childUsageMain(int argc, char** argv) {
    if (argc < 1) return 2;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        execv(argv[0], argv);
        // Reached only when execv fails. The 127 travels back as an ordinary exit status, so a
        // program that could not be started reads as 127 and not as -1.
        _exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    if (wait4(pid, &wstatus, 0, &usage) != pid) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("status %d peak-kib %ld seconds %.6f\n",
                WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, usage.ru_maxrss, seconds);
    return 0;
}

ChildUsage measureChild(const QString& self, const QString& program, const QStringList& args) {
    QProcess p;
    p.start(self, QStringList{QLatin1String(kChildUsageMode), program} + args);
    ChildUsage u;
    if (!p.waitForFinished(kMeasureTimeoutMs)) return u;
    const QList<QByteArray> f = p.readAllStandardOutput().simplified().split(' ');
    // "status 0 peak-kib 20480 seconds 0.250000" splits into six parts, and part 3 gives 20480 /
    // 1024 = 20 MiB. Any other count leaves the default status of -1.
    if (f.size() != 6) return u;
    u.status = f[1].toInt();
    u.peakMiB = f[3].toDouble() / kKiBPerMiB;
    u.seconds = f[5].toDouble();
    return u;
}

}  // namespace lumo::bench
