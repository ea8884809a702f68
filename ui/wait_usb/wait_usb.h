#pragma once
// The USB wait dialog: waits until the main window's presence poll sees a print server on a
// USB cable, then hands it over. It does not search by itself.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace Ui {
class Twait_usb;
}

class Twait_usb : public QDialog {
    Q_OBJECT
public:
    // present() reports the main window's last presence poll.
    Twait_usb(const QString& language, std::function<bool()> present, QWidget* parent = nullptr);
    ~Twait_usb() override;

private:
    void tmr1Timer();

    std::unique_ptr<Ui::Twait_usb> ui;
    std::function<bool()> present_;
    QTimer tmr1;
};
