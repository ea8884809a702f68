/*
 * Runs two measured sides in pairs and reduces their figures to medians, quartiles and extremes.
 * runPaired collects the figures, and spreadOf sorts a copy and reads it through quantile.
 */
#include "paired.h"

#include <algorithm>
#include <chrono>

namespace lumo::bench {

namespace {

// Linear interpolation between the two nearest ranks of a sorted set.
double quantile(const std::vector<double>& sorted, double q) {
    // For 1, 2, 3, 10 and q 0.25, at is 0.75, giving 1.75. The set must not be empty, which
    // spreadOf ensures.
    const double at = q * double(sorted.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - double(lo));
}

}  // namespace

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {quantile(values, 0.5), quantile(values, 0.25), quantile(values, 0.75), values.front(),
            values.back()};
}

// Not the difference of the medians: ours 1, 5, 6 and base 0, 1, 5 give 1, not 4.
double Paired::differenceMedian() const {
    std::vector<double> d;
    for (size_t i = 0; i < ours.size(); ++i) d.push_back(ours[i] - base[i]);
    return spreadOf(d).median;
}

Paired runPaired(int warmups, int pairs, const Side& ours, const Side& base) {
    for (int i = 0; i < warmups; ++i) {
        ours();
        base();
    }
    Paired p;
    for (int i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        if (i % 2 == 0) {
            a = ours();
            b = base();
        } else {
            b = base();
            a = ours();
        }
        // Index i means the same pair in all three vectors, whichever side ran first.
        p.ours.push_back(a);
        p.base.push_back(b);
        p.ratios.push_back(a / b);
    }
    return p;
}

double secondsOf(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace lumo::bench
