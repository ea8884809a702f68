#pragma once
// Two sides measured in alternating pairs after a warm-up: A B, then B A, and so on, so each
// pair sees the machine in the same state and neither side always goes first. The figure is the
// median of the pairwise ratios, with their quartiles and extremes as its spread: on a shared
// machine a single best or mean round moves by tens of percent from run to run.
#include <functional>
#include <vector>

namespace lumo::bench {

// Median, quartiles and extremes of a set of figures.
struct Spread {
    double median = 0, q1 = 0, q3 = 0, min = 0, max = 0;
};
Spread spreadOf(std::vector<double> values);

struct Paired {
    std::vector<double> ours, base;  // each side's figure, pair by pair
    std::vector<double> ratios;      // ours / base, pair by pair
    Spread ratio() const { return spreadOf(ratios); }
    double oursMedian() const { return spreadOf(ours).median; }
    double baseMedian() const { return spreadOf(base).median; }
    // The median of the pairwise differences ours - base.
    double differenceMedian() const;
};

// A side runs once and returns its figure (a time in seconds, or any cost that grows).
using Side = std::function<double()>;

Paired runPaired(int warmups, int pairs, const Side& ours, const Side& base);

// Seconds one call of f takes.
double secondsOf(const std::function<void()>& f);

}  // namespace lumo::bench
