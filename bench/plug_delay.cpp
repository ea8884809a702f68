#include "plug_delay.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_process.h"

namespace lumo::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSimAnswerMs = 5000;
// Beyond one poll period per plug, what the run may take before a plug counts as unseen.
constexpr int kSpareMs = 5000;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Drives the plugs from the poll's own ticks, so each plug's moment within the period is known.
class PlugProbe {
public:
    PlugProbe(QProcess& sim, UsbLink& usb, int plugs, int pollMs)
        : sim_(sim), usb_(usb), plugs_(plugs), pollMs_(pollMs) {}

    PlugDelays run();

private:
    enum class State { Unplugged, PlugDue, Plugged };

    void tick();
    void step();
    void plug();
    void unplug();
    int phaseMs(size_t n) const { return int((double(n) + 0.5) * pollMs_ / plugs_); }

    QProcess& sim_;
    UsbLink& usb_;
    const int plugs_;
    const int pollMs_;
    QEventLoop loop_;
    State state_ = State::Unplugged;
    Clock::time_point pluggedAt_;
    std::vector<double> delays_;
    double pollCostMs_ = 0;
    int polls_ = 0;
    std::string error_;
};

PlugDelays PlugProbe::run() {
    unplug();
    // The same timer kind as the window's poll, so its slack is part of the figure.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [this] { tick(); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [this] {
        error_ = "a plugged device went unseen";
        loop_.quit();
    });
    poll.start(pollMs_);
    limit.start(plugs_ * pollMs_ + kSpareMs);
    tick();  // the run starts as if a poll had just been
    if (error_.empty() && delays_.size() < size_t(plugs_)) loop_.exec();
    if (!error_.empty()) throw std::runtime_error("USB plug delay: " + error_);
    PlugDelays d;
    d.meanMs = std::accumulate(delays_.begin(), delays_.end(), 0.0) / double(delays_.size());
    d.longestMs = *std::max_element(delays_.begin(), delays_.end());
    d.pollCostMs = pollCostMs_ / polls_;
    return d;
}

// Exceptions must not cross the event loop: the first one ends the run and is thrown by run().
void PlugProbe::tick() {
    try {
        step();
    } catch (const std::exception& e) {
        error_ = e.what();
        loop_.quit();
    }
}

void PlugProbe::step() {
    const auto start = Clock::now();
    const bool seen = usb_.FindPrinter();
    pollCostMs_ += msSince(start);
    ++polls_;
    if (state_ == State::Plugged && seen) {
        delays_.push_back(msSince(pluggedAt_));
        if (delays_.size() == size_t(plugs_)) {
            loop_.quit();
            return;
        }
        unplug();
    }
    if (state_ == State::Unplugged) {
        state_ = State::PlugDue;
        QTimer::singleShot(phaseMs(delays_.size()), &loop_, [this] { plug(); });
    }
}

// Not waiting for "usb plugged": the device counts as there from the request on, as a cable
// does from the moment it goes in.
void PlugProbe::plug() {
    sendLine(sim_, "plug");
    pluggedAt_ = Clock::now();
    state_ = State::Plugged;
}

void PlugProbe::unplug() {
    sendLine(sim_, "unplug");
    if (awaitLine(sim_, "usb unplugged", kSimAnswerMs).isEmpty())
        throw std::runtime_error("lumo-sim did not unplug");
    state_ = State::Unplugged;
}

}  // namespace

PlugDelays measurePlugDelays(QProcess& sim, UsbLink& usb, int plugs, int pollMs) {
    return PlugProbe(sim, usb, plugs, pollMs).run();
}

}  // namespace lumo::bench
