#include "wait_net.h"

#include <QLineEdit>

#include "discovery.h"
#include "sfunc.h"
#include "ui_wait_net.h"
#include "widgets/artwork.h"

namespace {
constexpr int kTickMs = 100;
}

Twait_net::Twait_net(const lumo::DeviceList& devices, const QString& language, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Twait_net>()), devices_(devices) {
    ui->setupUi(this);
    setFixedSize(size());
    ui->img1->setPixmap(artwork::banner(ui->img1->size(), artwork::Banner::Network));
    ui->cbb_device_ip->clear();
    SFunc::Language_Set(this, language);
    // A hint, not a value: Apply must never hand it over as an address.
    ui->cbb_device_ip->lineEdit()->setPlaceholderText(
        SFunc::Language_Msg(this, language, QStringLiteral("msg001")));
    language_ = language;
    // After the language file, which has a key for this label too and would blank it.
    ui->lbl1->setText(lumo::LocalIP());

    connect(ui->btn1, &QPushButton::clicked, this, &Twait_net::btn1Click);
    connect(&tmr1, &QTimer::timeout, this, &Twait_net::tmr1Timer);
    tmr1.start(kTickMs);
}

Twait_net::~Twait_net() = default;

void Twait_net::tmr1Timer() {
    // The bar only shows that the dialog is alive; it is no time limit.
    ui->pb1->setValue((ui->pb1->value() + 1) % 100);
    QComboBox* list = ui->cbb_device_ip;
    for (const lumo::DeviceEntry& entry : devices_.entries()) {
        if (list->findText(entry.address, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) continue;
        list->addItem(entry.address);
        list->setCurrentIndex(0);
        list->showPopup();
    }
}

void Twait_net::btn1Click() {
    const QString address = ui->cbb_device_ip->currentText().trimmed();
    if (address.isEmpty()) {
        SFunc::MSGDLG(SFunc::kInfo, QString(),
                      SFunc::Language_Msg(this, language_, QStringLiteral("msg002")));
        return;
    }
    address_ = ui->cbb_device_ip->currentText();
    accept();
}
