#pragma once
// The connection-type dialog: the user picks the link (USB, network or MQTT) the main window
// uses from now on. MQTT is offered only when remote printing is switched on.
#include <QDialog>
#include <memory>

namespace Ui {
class Tconn_type;
}

class Tconn_type : public QDialog {
    Q_OBJECT
public:
    Tconn_type(const QString& language, bool remote, QWidget* parent = nullptr);
    ~Tconn_type() override;

    // The link type applied: 0 USB, 1 network, 2 MQTT. Meaningful once exec() has accepted.
    int choice() const { return choice_; }

private:
    void btn1Click();

    std::unique_ptr<Ui::Tconn_type> ui;
    int choice_ = 0;
};
