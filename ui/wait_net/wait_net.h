#pragma once
// The discovery dialog: lists the addresses of the print servers heard so far and those heard
// while it is open; the address applied (chosen or typed) becomes the network link's target.
#include <QDialog>
#include <QTimer>
#include <memory>

namespace Ui {
class Twait_net;
}
namespace lumo {
class DeviceList;
}

class Twait_net : public QDialog {
    Q_OBJECT
public:
    Twait_net(const lumo::DeviceList& devices, const QString& language, QWidget* parent = nullptr);
    ~Twait_net() override;

    // The text applied, as chosen or typed and not checked. Meaningful once exec() has accepted.
    QString address() const { return address_; }

private:
    void tmr1Timer();
    void btn1Click();

    std::unique_ptr<Ui::Twait_net> ui;
    const lumo::DeviceList& devices_;
    QTimer tmr1;
    QString address_;
    QString language_;
    qsizetype offered_ = 0;  // entries of devices_ already in the list box
};
