#include "local_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <utility>

namespace lumo {

namespace {

bool isUserInput(QEvent::Type t) {
    switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

InputExemption& inputExemption() {
    static InputExemption exemption = nullptr;
    return exemption;
}

QList<QPointer<QObject>>& deferredCloses() {
    static QList<QPointer<QObject>> closes;
    return closes;
}

// Installed on the application while a wait runs on its thread; swallows user input and keeps
// requests to close a window for later.
class InputDiscarder : public QObject {
public:
protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            e->ignore();  // a close event left accepted would close the window all the same
            if (!deferredCloses().contains(target)) deferredCloses().append(target);
            return true;
        }
        if (!isUserInput(e->type())) return false;
        return !(inputExemption() && inputExemption()(target, e));
    }
};

}  // namespace

void setInputExemption(InputExemption exemption) {
    inputExemption() = exemption;
}

QList<QPointer<QObject>> takeDeferredCloses() {
    return std::exchange(deferredCloses(), {});
}

LocalWait::LocalWait(int timeoutMs) {
    timer_.setSingleShot(true);
    timer_.setInterval(timeoutMs);
    QObject::connect(&timer_, &QTimer::timeout, &loop_, [this] {
        timedOut_ = true;
        loop_.quit();
    });
}

ScopedInputDiscard::ScopedInputDiscard() {
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        filter_ = new InputDiscarder;
        app->installEventFilter(filter_);
    }
}

ScopedInputDiscard::~ScopedInputDiscard() {
    if (!filter_) return;
    // Input that reached the queues while we waited belongs to the wait: drain it here rather
    // than let it act once the wait is over.
    QCoreApplication::processEvents();
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::MouseButtonPress,
                           QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::Wheel,
                           QEvent::Shortcut, QEvent::ShortcutOverride})
        QCoreApplication::removePostedEvents(nullptr, t);
    delete filter_;
}

void letEventsRun() {
    ScopedInputDiscard discard;
    QCoreApplication::processEvents();
}

bool LocalWait::exec() {
    if (timedOut_) return false;
    if (!timer_.isActive()) timer_.start();
    ScopedInputDiscard discard;
    loop_.exec();
    return !timedOut_;
}

void LocalWait::pause(int ms) {
    LocalWait w(ms);
    w.exec();
}

}  // namespace lumo
