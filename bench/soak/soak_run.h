#pragma once
// One soak over one link: commands of every kind through the core against the simulator, its
// fault changed at random between them, every outcome judged, the state checked at the end.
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
    bool memoryGrew = false;
    bool simEnded = false;
    bool violated() const {
        return wrongSuccesses || overLimitWaits || lostSettings || unclearFailures || memoryGrew ||
               simEnded || run == 0;
    }
};

Tally runSoak(LinkRun& link, const Budget& budget, std::mt19937& rng);

// The summary line and the machine-readable line for the bench helper.
void printTally(const QString& link, const Tally& t);

// This process's resident memory in KiB, -1 where it cannot be read.
qint64 residentKiB();

}  // namespace lumo::soak
