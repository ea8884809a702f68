/*
 * Turns a text label into something that acts like a button. A left release inside the label, an
 * unmodified Space or Enter, and an assistive tool's press action all end in the same clicked()
 * signal, so a receiver cannot tell them apart. The first label constructed installs the factory
 * that gives Qt the button-like accessible object.
 */
#include "click_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

namespace {

// A pressable button to assistive tools; a plain label would offer them nothing to do.
class ClickLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickLabelAccessible(ClickLabel* label)
        : QAccessibleWidget(label, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // A name set explicitly wins; the visible caption is only the fallback.
        if (t != QAccessible::Name || !own.isEmpty()) return own;
        return static_cast<const QLabel*>(widget())->text();
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            emit static_cast<ClickLabel*>(widget())->clicked();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* clickLabelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(ClickLabel::staticMetaObject.className()))
        if (auto* label = qobject_cast<ClickLabel*>(object)) return new ClickLabelAccessible(label);
    // Null tells Qt this factory does not handle the class, so others can be tried.
    return nullptr;
}

}  // namespace

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent) {
    // Markup in a caption shows literally, which keeps text() equal to what is drawn, measured and
    // read out.
    setTextFormat(Qt::PlainText);
    static const bool installed = (QAccessible::installFactory(&clickLabelAccessible), true);
    Q_UNUSED(installed);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
    // A press dragged off the label before release is no click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Keypad Enter carries KeypadModifier, so that bit is masked out; Ctrl+Enter still
            // goes to QLabel.
            if (e->modifiers() & ~Qt::KeypadModifier) break;
            emit clicked();
            return;
        default:
            break;
    }
    QLabel::keyPressEvent(e);
}

// A dotted frame in the text's colour round the text marks keyboard focus; without focus the
// label looks as designed.
void ClickLabel::paintEvent(QPaintEvent* e) {
    QLabel::paintEvent(e);
    if (!hasFocus()) return;
    constexpr int kMargin = 3;
    const QRect text = style()->itemTextRect(fontMetrics(), contentsRect(), int(alignment()),
                                             isEnabled(), QLabel::text());
    QPainter p(this);
    p.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
    // A 1-pixel pen draws one pixel past the rectangle's width and height, so a 100-pixel-wide
    // label limits the frame to 99.
    p.drawRect(text.adjusted(-kMargin, -kMargin, kMargin, kMargin) & rect().adjusted(0, 0, -1, -1));
}
