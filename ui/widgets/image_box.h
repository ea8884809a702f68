#pragma once
// A picture stretched to the box. Not a label: language files set label captions, and a
// caption would replace the picture.
#include <QPainter>
#include <QPixmap>
#include <QWidget>

class ImageBox : public QWidget {
    Q_OBJECT
public:
    explicit ImageBox(QWidget* parent = nullptr) : QWidget(parent) {}

    void setPixmap(const QPixmap& pixmap) {
        pixmap_ = pixmap;
        update();
    }
    const QPixmap& pixmap() const { return pixmap_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixmap_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), pixmap_);
    }

private:
    QPixmap pixmap_;
};
