/*
 * Turns measured figures into text rows and prints them in columns. The header and the rows share
 * one format string, which keeps them aligned. timeRow marks its row as info, and judge replaces
 * that mark once there is a target to compare with.
 */
#include "table.h"

#include <cstdio>
#include <cstring>

namespace lumo::bench {

namespace {

constexpr char kRowFormat[] = "%-36s %14s %14s %6s  %-22s %-16s %s\n";

// The factor from seconds to the unit; a unit other than "us" and "ms" counts as seconds.
double scale(const char* unit) {
    if (std::strcmp(unit, "us") == 0) return 1e6;
    if (std::strcmp(unit, "ms") == 0) return 1e3;
    return 1;
}

}  // namespace

void printHeader() {
    std::printf(kRowFormat, "row", "ours", "baseline", "ratio", "spread: IQR [min-max]", "target",
                "mark");
    std::fflush(stdout);
}

void printRow(const Row& r) {
    std::printf(kRowFormat, r.name.c_str(), r.ours.c_str(), r.baseline.c_str(), r.ratio.c_str(),
                r.spread.c_str(), r.target.c_str(), r.mark.c_str());
    std::fflush(stdout);
}

std::string format(const char* fmt, double v) {
    char buf[64];
    // fmt must take exactly one double; text beyond 63 characters is cut off.
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string spreadText(const Spread& s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.2f-%.2f [%.2f-%.2f]", s.q1, s.q3, s.min, s.max);
    return buf;
}

Row timeRow(const std::string& name, const Paired& p, const char* unit) {
    const double k = scale(unit);
    // Seconds get three decimals, the smaller units one: 0.0123 s is shown as "12.3 ms" or as
    // "0.012 s".
    const char* fmt = k == 1 ? "%.3f " : "%.1f ";
    return {name,
            format(fmt, p.oursMedian() * k) + unit,
            format(fmt, p.baseMedian() * k) + unit,
            format("%.2f", p.ratio().median),
            spreadText(p.ratio()),
            "",
            "info"};
}

Row& judge(Row& r, bool ok, const std::string& target) {
    r.target = target;
    r.mark = ok ? "pass" : "over";
    return r;
}

}  // namespace lumo::bench
