#include "guard.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include "local_wait.h"

namespace guard_detail {

int& depth() {
    static int d = 0;
    return d;
}

namespace {
// A close may have been asked of a widget's native window rather than of the widget.
QWidget* widgetOf(QObject* target) {
    if (auto* w = qobject_cast<QWidget*>(target)) return w;
    if (auto* window = qobject_cast<QWindow*>(target))
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return top;
    return nullptr;
}
}  // namespace

void closeDeferredWindows() {
    for (const QPointer<QObject>& target : lumo::takeDeferredCloses()) {
        QWidget* w = target ? widgetOf(target.data()) : nullptr;
        if (w) QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
    }
}

}  // namespace guard_detail
