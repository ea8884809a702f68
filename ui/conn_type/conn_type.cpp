/*
 * Lets the user pick one of three link types. The button's click turns the checked radio button
 * into a lumo::kWay value and accepts the dialog.
 */
#include "conn_type.h"

#include "compacket.h"
#include "sfunc.h"
#include "ui_conn_type.h"
#include "widgets/background.h"

Tconn_type::Tconn_type(const QString& language, bool remote, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::Tconn_type>()) {
    ui->setupUi(this);
    setFixedSize(size());
    fillBackground(this, Qt::white);
    fillBackground(ui->pnl1, QColor(192, 192, 192));
    SFunc::Language_Set(this, language);
    ui->rb_mqtt->setEnabled(remote);
    connect(ui->btn1, &QPushButton::clicked, this, &Tconn_type::btn1Click);
}

Tconn_type::~Tconn_type() = default;

void Tconn_type::btn1Click() {
    // MQTT is the fallback: it is chosen whenever neither of the other two is checked.
    choice_ = ui->rb_usb->isChecked()       ? lumo::kWayUsb
              : ui->rb_network->isChecked() ? lumo::kWayNet
                                            : lumo::kWayMqtt;
    accept();
}
