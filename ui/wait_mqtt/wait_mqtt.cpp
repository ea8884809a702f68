#include "wait_mqtt.h"

#include "sfunc.h"
#include "ui_wait_mqtt.h"
#include "widgets/artwork.h"

namespace {
constexpr int kTickMs = 50;
}

Twait_mqtt::Twait_mqtt(const QString& language, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Twait_mqtt>()) {
    ui->setupUi(this);
    setFixedSize(size());
    ui->img1->setPixmap(artwork::banner(ui->img1->size(), artwork::Banner::Cloud));
    SFunc::Language_Set(this, language);
    connect(&tmr1, &QTimer::timeout, this, [this] {
        const int next = ui->pb1->value() + 1;
        ui->pb1->setValue(next >= 99 ? 0 : next);
    });
    tmr1.start(kTickMs);
}

Twait_mqtt::~Twait_mqtt() = default;
