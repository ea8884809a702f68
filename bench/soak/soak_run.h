#pragma once
// One soak over one link: commands of every kind through the core against the simulator, its
// fault changed at random between them, every outcome judged, the state checked at the end.
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <random>

#include "soak_plan.h"

namespace lumo {
class ComPacket;
}

namespace lumo::soak {

class SoakSim;

struct LinkRun {
    QString name;  // net, usb, mqtt
    Carrier carrier = Carrier::Net;
    ComPacket* com = nullptr;
    int way = 0;
    SoakSim* sim = nullptr;
    int openLimitMs = 0;  // the link's own limits, as set in its settings
    int readLimitMs = 0;
    // Called before each command: unplugs, plugs, restarts the broker at random. Returns false
    // while the device cannot be reached at all.
    std::function<bool(std::mt19937&, double progress)> disturb;
    // Called before each command while reachable: what the window's presence poll does.
    std::function<void()> poll;
};

struct Budget {
    qint64 commands = 0;               // 0: no count limit
    qint64 ms = 0;                     // 0: no time limit
    int marginMs = 1000;               // a wait may pass the link's limits by this much
    qint64 memoryBoundKiB = 8 * 1024;  // < 0: not checked (sanitizer builds)
};

struct Tally {
    qint64 run = 0, successes = 0, clearFailures = 0, unclearFailures = 0;
    qint64 wrongSuccesses = 0, overLimitWaits = 0, lostSettings = 0;
    qint64 rssStartKiB = 0, rssEndKiB = 0;
    double seconds = 0;
    double progress = 0;  // through the budget, 0 to 1
    bool memoryGrew = false;
    bool simEnded = false;
    bool violated() const {
        return wrongSuccesses || overLimitWaits || lostSettings || unclearFailures || memoryGrew ||
               simEnded || run == 0;
    }
};

// The course of one link's run, shared by the core's soak and the window's: how far through
// its budget it is, resident memory after the warm-up and at the end, the fault changed now and
// then, and the first few violations told in full.
class RunCourse {
public:
    RunCourse(QString link, const Budget& budget);
    // False once the budget is spent; takes the warm-up memory figure on the way.
    bool goesOn(Tally& t);
    // Now and then draws a new fault and has the simulator take it.
    void maybeChangeFault(std::mt19937& rng, SoakSim& sim, int limitMs, Fault& fault);
    void tell(const QString& what);
    // Run time, end memory and the memory bound.
    void finish(Tally& t);

private:
    QString link_;
    Budget budget_;
    QElapsedTimer clock_;
    bool warm_ = false;
    int told_ = 0;
};

Tally runSoak(LinkRun& link, const Budget& budget, std::mt19937& rng);

// The summary line and the machine-readable line for the bench helper.
void printTally(const QString& link, const Tally& t);

// This process's resident memory in KiB, -1 where it cannot be read.
qint64 residentKiB();

}  // namespace lumo::soak
