#include "local_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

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
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

// Installed on the application while a wait runs on its thread; swallows user input.
class InputDiscarder : public QObject {
public:
    InputDiscarder() {
        active_ = QCoreApplication::instance() &&
                  QThread::currentThread() == QCoreApplication::instance()->thread();
        if (active_) QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputDiscarder() override {
        if (active_) QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override { return isUserInput(e->type()); }

private:
    bool active_ = false;
};

}  // namespace

LocalWait::LocalWait(int timeoutMs) {
    timer_.setSingleShot(true);
    timer_.setInterval(timeoutMs);
    QObject::connect(&timer_, &QTimer::timeout, &loop_, [this] {
        timedOut_ = true;
        loop_.quit();
    });
}

bool LocalWait::exec() {
    if (timedOut_) return false;
    if (!timer_.isActive()) timer_.start();
    InputDiscarder discard;
    loop_.exec();
    return !timedOut_;
}

void LocalWait::pause(int ms) {
    LocalWait w(ms);
    w.exec();
}

}  // namespace lumo
