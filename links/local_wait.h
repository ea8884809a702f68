#pragma once
// Waiting for a link without freezing the window: a local event loop that repaints, discards
// user input (it is not queued for later) and ends on a signal or after a time limit.
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace lumo {

class LocalWait {
public:
    explicit LocalWait(int timeoutMs);
    LocalWait(const LocalWait&) = delete;
    LocalWait& operator=(const LocalWait&) = delete;

    // Ends the wait when sender emits signal.
    template <typename Sender, typename Signal>
    void quitOn(const Sender* sender, Signal signal) {
        QObject::connect(sender, signal, &loop_, [this] { loop_.quit(); });
    }
    // Runs until quitOn fires or the time limit passes; returns false on the limit.
    bool exec();
    // Waits for cond() to hold, re-testing whenever one of the quitOn signals fires.
    template <typename Cond>
    bool until(Cond cond) {
        while (!cond())
            if (!exec()) return cond();
        return true;
    }

    // Pause for ms milliseconds in the same way (repainting, discarding input).
    static void pause(int ms);

private:
    QEventLoop loop_;
    QTimer timer_;
    bool timedOut_ = false;
};

}  // namespace lumo
