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
    // The device list holds each address once and only grows at its end, and the list box takes
    // nothing typed (no insert): the entries past those already offered are the new ones. They
    // go in at once with one popup; one look-up and popup per entry took seconds of the event
    // loop once a thousand servers had been heard.
    const QList<lumo::DeviceEntry>& entries = devices_.entries();
    if (offered_ >= entries.size()) return;
    QStringList added;
    for (; offered_ < entries.size(); ++offered_) added.append(entries.at(offered_).address);
    QComboBox* list = ui->cbb_device_ip;
    list->addItems(added);
    list->setCurrentIndex(0);
    list->showPopup();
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
