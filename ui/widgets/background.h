#pragma once
// A plain background colour for a dialog or panel, painted by the widget itself.
#include <QColor>
#include <QPalette>
#include <QWidget>

inline void fillBackground(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
