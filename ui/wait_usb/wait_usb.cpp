/*
 * Polls a caller's function on a timer and closes as accepted at the first tick that finds it
 * true, while a progress bar keeps moving.
 */
#include "wait_usb.h"

#include "sfunc.h"
#include "ui_wait_usb.h"
#include "widgets/artwork.h"

namespace {
constexpr int kTickMs = 50;
}

Twait_usb::Twait_usb(const QString& language, std::function<bool()> present, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Twait_usb>()), present_(std::move(present)) {
    ui->setupUi(this);
    setFixedSize(size());
    ui->img1->setPixmap(artwork::banner(ui->img1->size(), artwork::Banner::Usb));
    SFunc::Language_Set(this, language);
    connect(&tmr1, &QTimer::timeout, this, &Twait_usb::tmr1Timer);
    tmr1.start(kTickMs);
}

Twait_usb::~Twait_usb() = default;

void Twait_usb::tmr1Timer() {
    const int next = ui->pb1->value() + 1;
    ui->pb1->setValue(next >= 99 ? 0 : next);
    // An empty function would throw when called, so it is tested first.
    if (present_ && present_()) {
        // Stopped before accepting, so no later tick can accept again.
        tmr1.stop();
        accept();
    }
}
