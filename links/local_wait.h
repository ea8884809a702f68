#pragma once
// Waiting for a link without freezing the window: a local event loop that repaints, discards
// user input (it is not queued for later) and ends on a signal or after a time limit.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace lumo {

// Input a wait lets through all the same: the UI passes a test that knows its widgets (a page's
// Cancel button for its own download is the one control that takes input during a wait).
using InputExemption = bool (*)(QObject* target, QEvent* e);
void setInputExemption(InputExemption exemption);

// While it lives on the application's thread, user input to any window is swallowed.
class ScopedInputDiscard {
public:
    ScopedInputDiscard();
    ~ScopedInputDiscard();
    ScopedInputDiscard(const ScopedInputDiscard&) = delete;
    ScopedInputDiscard& operator=(const ScopedInputDiscard&) = delete;

private:
    QObject* filter_ = nullptr;
};

// Lets the window repaint and its timers run now, discarding user input as a wait does: for
// long work that never blocks on a socket (a fast transfer), so the window still shows it move.
void letEventsRun();

// Windows whose closing was asked for while a wait discarded input. The close is kept, not lost:
// the UI carries it out once the handler that waited has ended.
QList<QPointer<QObject>> takeDeferredCloses();

// How often a blocking wait on a socket lets the window repaint and its timers run.
inline constexpr int kRepaintSliceMs = 15;

// Waits until done() holds or timeoutMs has passed, blocking in step(sliceMs) (a socket's own
// wait, which wakes the moment its data arrives) and letting pending events run between slices.
// Returns done().
template <typename Done, typename Step>
bool pollUntil(int timeoutMs, Done done, Step step) {
    if (done()) return true;
    const QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer nextEvents(kRepaintSliceMs);
    // Only a wait that outlasts a slice needs the event loop: quick exchanges stay quick.
    std::optional<ScopedInputDiscard> discard;
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) return done();
        const qint64 slice = std::max<qint64>(0, nextEvents.remainingTime());
        step(int(left < 0 ? slice : std::min(left, slice)));
        if (nextEvents.hasExpired()) {
            if (!discard) discard.emplace();
            QCoreApplication::processEvents();
            nextEvents.setRemainingTime(kRepaintSliceMs);
        }
        if (done()) return true;
    }
}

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
    // Runs until quitOn fires, quit() is called or the time limit passes; returns false on the
    // limit.
    bool exec();
    void quit() { loop_.quit(); }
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
