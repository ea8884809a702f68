/*
 * Paints the program's pictures in code, so no image files are needed. Each public function takes
 * a canvas of double size, paints its ground and then its shapes from back to front, and finally
 * marks the pixmap with a pixel ratio of 2 so that it shows at the size asked for. Nearly all
 * measures are fractions of the picture's height, which keeps the proportions at other sizes.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace artwork {

namespace {

const QColor kOrange(255, 128, 0);

// The banners' ground: dark grey, turning to the tool's orange on the right from greyFrom on.
void paintBannerGround(QPainter& p, const QRect& area, qreal greyFrom) {
    // Start and end share the same y, so the colour changes only from left to right. The stops are
    // fractions of the width: with greyFrom 0.65 the orange begins to blend in at 65 percent.
    QLinearGradient g(0, 0, area.width(), 0);
    g.setColorAt(0, QColor(24, 24, 24));
    g.setColorAt(greyFrom, QColor(48, 48, 48));
    g.setColorAt(1, kOrange.darker(130));
    p.fillRect(area, g);
}

// Drawn at twice the size so that the picture stays sharp when it is stretched.
QPixmap canvas(QSize size) {
    QPixmap pm(size * 2);
    // A new pixmap's content is undefined until it is filled.
    pm.fill(Qt::transparent);
    return pm;
}

// A print server seen from the front: a box with four port slots and a status light.
void drawServer(QPainter& p, const QRectF& r, const QColor& body, const QColor& detail) {
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(r, r.height() * 0.15, r.height() * 0.15);
    // The width is split into nine columns, with slots in columns 1, 3, 5 and 7 counted from 0. At
    // a width of 90 they start at 10, 30, 50 and 70 and leave 10 free at both ends.
    const qreal slotW = r.width() / 9;
    const qreal slotH = r.height() * 0.28;
    p.setBrush(detail);
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(r.left() + slotW * (1 + 2 * i), r.bottom() - slotH - r.height() * 0.18,
                          slotW, slotH));
    p.setBrush(QColor(60, 220, 90));
    const qreal d = r.height() * 0.16;
    p.drawEllipse(QRectF(r.right() - d * 2.2, r.top() + d * 0.9, d, d));
}

}  // namespace

QPixmap logo(QSize size) {
    QPixmap pm = canvas(size);
    const qreal w = pm.width(), h = pm.height();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(pm.rect(), Qt::black);

    // For a height of 100 the badge is 72 wide and spans 18 to 90, and the text begins at 110. The
    // title sits on the bottom of its box and the subtitle hangs from the top of its own, so both
    // meet at 66.
    const qreal mark = h * 0.72;
    const QRectF badge(h * 0.18, (h - mark) / 2, mark, mark);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawRoundedRect(badge, mark * 0.18, mark * 0.18);
    drawServer(p, badge.adjusted(mark * 0.14, mark * 0.28, -mark * 0.14, -mark * 0.22), Qt::white,
               kOrange);

    QFont title;
    title.setBold(true);
    // Sized in pixels, not points, so the lettering scales with the picture and not with the
    // screen's resolution.
    title.setPixelSize(int(h * 0.46));
    p.setFont(title);
    p.setPen(Qt::white);
    const QRectF text(badge.right() + h * 0.2, 0, w - badge.right() - h * 0.2, h * 0.66);
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("LUMO"));

    QFont sub;
    sub.setPixelSize(int(h * 0.2));
    sub.setLetterSpacing(QFont::PercentageSpacing, 115);
    p.setFont(sub);
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(text.left(), h * 0.66, text.width(), h * 0.3), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("PRINT SERVER"));
    p.end();
    // Set only after painting has ended: with the ratio in place earlier, the painter would count
    // in logical units and everything would come out twice as large.
    pm.setDevicePixelRatio(2);
    return pm;
}

QPixmap banner(QSize size, Banner kind) {
    QPixmap pm = canvas(size);
    const qreal w = pm.width(), h = pm.height();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintBannerGround(p, pm.rect(), 0.65);

    // The computer on the left, the print server on the right, and the way between them.
    const qreal unit = h * 0.5;
    // At a height of 100 the unit is 50 and the screen spans 20 to 65. The shift up by a tenth of
    // a unit leaves room for the stand, down to 72.5, and the foot, down to 75.5.
    const QRectF screen(w * 0.12, (h - unit) / 2 - unit * 0.1, unit * 1.3, unit * 0.9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 220, 220));
    p.drawRoundedRect(screen, 4, 4);
    p.setBrush(QColor(40, 90, 160));
    p.drawRect(screen.adjusted(unit * 0.08, unit * 0.08, -unit * 0.08, -unit * 0.08));
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(QRectF(screen.center().x() - unit * 0.1, screen.bottom(), unit * 0.2, unit * 0.15));
    p.drawRect(QRectF(screen.center().x() - unit * 0.35, screen.bottom() + unit * 0.15, unit * 0.7,
                      unit * 0.06));

    // Its right edge at 88 percent of the width mirrors the screen's left edge at 12 percent.
    const QRectF server(w * 0.88 - unit * 1.5, (h - unit * 0.7) / 2, unit * 1.5, unit * 0.7);
    drawServer(p, server, kOrange, QColor(30, 30, 30));

    const qreal y = h / 2;
    const qreal x0 = screen.right() + unit * 0.3, x1 = server.left() - unit * 0.3;
    QPen pen(QColor(255, 255, 255, 200), h * 0.025, Qt::DashLine, Qt::RoundCap);
    p.setPen(pen);
    // Drawn before the symbol, which then covers the middle of the line.
    p.drawLine(QPointF(x0, y), QPointF(x1, y));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF mid((x0 + x1) / 2, y);
    const qreal r = unit * 0.32;
    switch (kind) {
        case Banner::Network: {
            // Waves: the announcements the tool listens for.
            p.setBrush(Qt::NoBrush);
            for (int i = 1; i <= 3; ++i) {
                p.setPen(QPen(Qt::white, h * 0.03, Qt::SolidLine, Qt::RoundCap));
                const qreal rr = r * 0.45 * i;
                // Qt counts arc angles in sixteenths of a degree, anticlockwise from three
                // o'clock: starting at 45 and sweeping 90 gives a quarter circle facing up. The
                // radii are 0.45, 0.9 and 1.35 times r, all around the dot drawn below.
                p.drawArc(QRectF(mid.x() - rr, mid.y() - rr - r * 0.3, rr * 2, rr * 2), 45 * 16,
                          90 * 16);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(mid.x(), mid.y() - r * 0.3), r * 0.14, r * 0.14);
            break;
        }
        case Banner::Usb: {
            p.drawRoundedRect(QRectF(mid.x() - r * 0.6, mid.y() - r * 0.35, r * 1.2, r * 0.7), 3,
                              3);
            // The ground's grey, so the two contacts look like holes in the white plug.
            p.setBrush(QColor(48, 48, 48));
            p.drawRect(QRectF(mid.x() - r * 0.35, mid.y() - r * 0.12, r * 0.25, r * 0.24));
            p.drawRect(QRectF(mid.x() + r * 0.1, mid.y() - r * 0.12, r * 0.25, r * 0.24));
            break;
        }
        case Banner::Cloud: {
            QPainterPath cloud;
            cloud.addEllipse(QPointF(mid.x() - r * 0.45, mid.y() + r * 0.1), r * 0.4, r * 0.32);
            cloud.addEllipse(QPointF(mid.x() + r * 0.45, mid.y() + r * 0.1), r * 0.4, r * 0.32);
            cloud.addEllipse(QPointF(mid.x(), mid.y() - r * 0.15), r * 0.5, r * 0.45);
            // The three ellipses overlap, and a path's default odd-even fill would leave gaps
            // there; simplified() merges them into one outline.
            p.drawPath(cloud.simplified());
            break;
        }
    }
    p.end();
    pm.setDevicePixelRatio(2);
    return pm;
}

QPixmap wizardBanner(QSize size) {
    QPixmap pm = canvas(size);
    const qreal w = pm.width(), h = pm.height();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintBannerGround(p, pm.rect(), 0.6);

    // A printer: its body, the paper coming out on top and the tray below.
    const qreal unit = h * 0.62;
    // The printer stands at the right with half a unit free beside it: 1.9 units from the edge
    // less 1.4 of width.
    const QRectF body(w - unit * 1.9, (h - unit * 0.6) / 2 + unit * 0.05, unit * 1.4, unit * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Painted before the body, which hides the paper's lowest 0.08 units so that it seems to come
    // out of the printer.
    p.drawRect(QRectF(body.left() + unit * 0.25, body.top() - unit * 0.32,
                      body.width() - unit * 0.5, unit * 0.4));
    p.setBrush(QColor(220, 220, 220));
    p.drawRoundedRect(body, unit * 0.08, unit * 0.08);
    p.setBrush(kOrange);
    // The tray straddles the body's lower edge, half above it and half below.
    p.drawRect(QRectF(body.left() + unit * 0.2, body.bottom() - unit * 0.08,
                      body.width() - unit * 0.4, unit * 0.16));
    p.setBrush(QColor(60, 220, 90));
    const qreal d = unit * 0.1;
    p.drawEllipse(QRectF(body.right() - d * 2.2, body.top() + d * 1.2, d, d));
    p.setPen(QPen(QColor(80, 80, 80), unit * 0.03));
    for (int i = 1; i <= 2; ++i) {
        // The lines of print lie 0.2 and 0.08 units above the body, both on the visible part of
        // the paper.
        const qreal y = body.top() - unit * 0.32 + unit * 0.12 * i;
        p.drawLine(QPointF(body.left() + unit * 0.35, y), QPointF(body.right() - unit * 0.35, y));
    }
    p.end();
    pm.setDevicePixelRatio(2);
    return pm;
}

}  // namespace artwork
