#pragma once
// The MQTT wait dialog: the user types the device's identifier, which names the topics the
// commands go to; "Apply" hands it to the main window. The dialog does not contact the broker.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "message.h"

namespace Ui {
class Twait_mqtt;
}

class Twait_mqtt : public QDialog {
    Q_OBJECT
public:
    // check tells why an identifier cannot name a topic; an empty message lets it through.
    using Check = std::function<lumo::Message(const QString& identifier)>;
    Twait_mqtt(const QString& language, Check check, QWidget* parent = nullptr);
    ~Twait_mqtt() override;

    // The identifier applied. Meaningful once exec() has accepted.
    QString identifier() const { return identifier_; }

private:
    void btn1Click();

    std::unique_ptr<Ui::Twait_mqtt> ui;
    Check check_;
    QTimer tmr1;
    QString identifier_;
};
