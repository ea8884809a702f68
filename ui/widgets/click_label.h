#pragma once
// A label that reports a click: the top menu's page panels, the language labels and the Reboot
// page's link. Given a focus policy, it is reached with Tab and clicked with Space or Enter;
// assistive tools see it as a button they can press.
#include <QLabel>
#include <QMouseEvent>

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};
