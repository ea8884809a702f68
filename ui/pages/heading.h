#pragma once
// A page's section heading: bold, in the highlight colour, at the given pixel size.
#include <QFont>
#include <QLabel>
#include <QPalette>

inline void styleHeading(QLabel* heading, int pixelSize) {
    QFont f = heading->font();
    f.setPixelSize(pixelSize);
    f.setBold(true);
    heading->setFont(f);
    heading->setForegroundRole(QPalette::Highlight);
}
