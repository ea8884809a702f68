#pragma once
// The one progress line of a fleet run at a terminal: how many devices are done and failed,
// and the percentage of each transfer under way. Devices report from their worker threads.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <map>
#include <mutex>

namespace lumo::cli {

class FleetProgress {
public:
    FleetProgress(FILE* err, int devices);
    ~FleetProgress();
    FleetProgress(const FleetProgress&) = delete;
    FleetProgress& operator=(const FleetProgress&) = delete;

    void started(const QString& device);
    void transferred(const QString& device, qint64 done, qint64 total);
    // Blanks the line, runs print (a device's result lines), counts the device and redraws.
    template <typename Print>
    void finished(const QString& device, bool ok, Print print) {
        const std::lock_guard lock(mutex_);
        clearLocked();
        print();
        running_.erase(device);
        ++done_;
        if (!ok) ++failed_;
        drawLocked();
    }
    // Blanks the line for output that follows the run.
    void end();

private:
    void drawLocked();
    void clearLocked();

    FILE* err_;
    bool terminal_;
    int devices_;
    int done_ = 0;
    int failed_ = 0;
    std::map<QString, int> running_;  // device, percent sent (-1: no transfer yet)
    qsizetype drawnWidth_ = 0;
    std::mutex mutex_;
};

}  // namespace lumo::cli
