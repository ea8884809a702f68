#pragma once
// What one run of another program costs: its peak resident memory and its wall time.
//
// A child's peak as the kernel reports it (wait4's ru_maxrss) also counts the memory of the
// process it was forked from, so a large parent would hide a small child. The bench therefore
// measures through a fresh, small copy of itself (the --child-usage mode), whose own size is
// the floor of every figure and is reported as such.
#include <QString>
#include <QStringList>

namespace lumo::bench {

inline constexpr char kChildUsageMode[] = "--child-usage";

struct ChildUsage {
    int status = -1;  // exit status; -1 when the program did not end normally
    double peakMiB = 0;
    double seconds = 0;
};

// The --child-usage mode: runs argv (program first) with its output discarded and prints
// "status S peak-kib K seconds T" on standard output. Call before any large allocation.
int childUsageMain(int argc, char** argv);

// Runs program with args through that mode of the executable self.
ChildUsage measureChild(const QString& self, const QString& program, const QStringList& args);

}  // namespace lumo::bench
