#pragma once
// The bench's one table: a row per figure, printed as soon as it is measured.
#include <string>

#include "paired.h"

namespace lumo::bench {

struct Row {
    std::string name;
    std::string ours;      // our figure, with its unit
    std::string baseline;  // the baseline's figure, with its unit
    std::string ratio;     // median of the pairwise ratios
    std::string spread;    // quartiles of those ratios, and their extremes
    std::string target;
    std::string mark;  // pass, over, info, not built, failed
};

void printHeader();
void printRow(const Row& r);

// "%.2f" and the like, into a string.
std::string format(const char* fmt, double v);
// The quartiles and extremes of p's ratios, as the spread column shows them.
std::string spreadText(const Spread& s);
// A time row: ours and base are seconds, shown in unit ("us", "ms" or "s").
Row timeRow(const std::string& name, const Paired& p, const char* unit);
// Marks r pass when ok, over otherwise.
Row& judge(Row& r, bool ok, const std::string& target);

}  // namespace lumo::bench
