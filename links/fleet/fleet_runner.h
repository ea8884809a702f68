#pragma once
// Works on many print servers at once: each device on one of a few worker threads, with a link
// and a ComPacket of its own, so one exchange at a time still holds per device. Widget-free: the
// command-line client and the window's fleet view both drive it.
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "codepage.h"
#include "link.h"

class QThread;

namespace lumo {
class ComPacket;
}

namespace lumo::fleet {

// Makes the link to target for a job (numbered from 1 of jobs). Called on the job's worker
// thread.
using LinkFactory =
    std::function<std::unique_ptr<Link>(const QString& target, int job, int jobs)>;

struct Plan {
    int way = 1;  // kWayNet or kWayMqtt: the slot the made link takes in each ComPacket
    LinkFactory makeLink;
    CodePage codepage;
    int jobs = 4;
};

// One device's turn, on a worker thread. Throwing is allowed: the exception goes to Failed.
using Work = std::function<void(int index, const QString& target, ComPacket& com, int way)>;
// An exception that left Work (or the link's making) for the device at index.
using Failed = std::function<void(int index, const QString& target, std::exception_ptr error)>;
// Asked before each device starts, under the runner's lock; false starts no further device.
using MayStart = std::function<bool()>;

// The client identifier for a job: a broker drops an older connection with the same one, so
// concurrent jobs add "-" and their number; a single job keeps the configured one.
QString jobClientId(const QString& configured, int job, int jobs);

class Runner {
public:
    Runner(Plan plan, QStringList targets);
    ~Runner();  // cancels and waits
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Starts the workers and returns at once; work and failed run on the workers.
    void start(Work work, Failed failed, MayStart mayStart = {});
    // No device starts after this; a device under way runs to its end or its link's limit.
    void cancel();
    // Blocks until every started device has finished.
    void wait();
    // start() then wait().
    void run(Work work, Failed failed, MayStart mayStart = {});

    // Devices never started (cancelled, or MayStart said no), in list order.
    std::vector<int> notStarted() const;

private:
    void workerLoop(int job);
    bool takeNext(int& index);
    void runOne(int index, int job);

    Plan plan_;
    QStringList targets_;
    Work work_;
    Failed failed_;
    MayStart mayStart_;
    std::vector<QThread*> threads_;
    mutable std::mutex mutex_;
    int next_ = 0;
    bool stopped_ = false;
};

// Splits a list of targets as users give them: separated by commas, blanks or line ends; a line's
// text from "#" on is a comment. Empty entries are dropped, duplicates kept once.
QStringList parseTargets(const QString& text);

}  // namespace lumo::fleet
