#pragma once
// The MQTT wait dialog. The MQTT link is not part of this build yet, so the dialog only shows
// that the tool waits and hands nothing over when it is closed.
#include <QDialog>
#include <QTimer>
#include <memory>

namespace Ui {
class Twait_mqtt;
}

class Twait_mqtt : public QDialog {
    Q_OBJECT
public:
    explicit Twait_mqtt(const QString& language, QWidget* parent = nullptr);
    ~Twait_mqtt() override;

private:
    std::unique_ptr<Ui::Twait_mqtt> ui;
    QTimer tmr1;
};
