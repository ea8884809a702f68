/*
 * Asks for a device identifier and closes as accepted only once the optional check lets it
 * through; a refusal is shown and the dialog stays open for another try.
 */
#include "wait_mqtt.h"

#include "message_text.h"
#include "sfunc.h"
#include "ui_wait_mqtt.h"
#include "widgets/artwork.h"

namespace {
constexpr int kTickMs = 50;
}

Twait_mqtt::Twait_mqtt(const QString& language, Check check, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Twait_mqtt>()), check_(std::move(check)) {
    ui->setupUi(this);
    setFixedSize(size());
    ui->img1->setPixmap(artwork::banner(ui->img1->size(), artwork::Banner::Cloud));
    SFunc::Language_Set(this, language);
    connect(&tmr1, &QTimer::timeout, this, [this] {
        // The bar runs from 0 to 98 and starts over, 99 ticks of 50 ms or about five seconds a
        // round; it measures nothing.
        const int next = ui->pb1->value() + 1;
        ui->pb1->setValue(next >= 99 ? 0 : next);
    });
    connect(ui->btn1, &QPushButton::clicked, this, &Twait_mqtt::btn1Click);
    tmr1.start(kTickMs);
}

Twait_mqtt::~Twait_mqtt() = default;

void Twait_mqtt::btn1Click() {
    const QString id = ui->edt_clientid->text();
    // An identifier that would publish to a wildcard or reserved topic is never handed over.
    if (check_) {
        const lumo::Message refusal = check_(id);
        if (!refusal.isEmpty()) {
            SFunc::MSGDLG(SFunc::kInfo, QString(), messageText(refusal));
            return;
        }
    }
    // Stored exactly as checked, blanks included.
    identifier_ = id;
    accept();
}
