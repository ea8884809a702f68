#include "remote_par.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "compacket.h"
#include "errors.h"
#include "guard.h"
#include "page_context.h"
#include "pages/setting_steps.h"
#include "settings_replies.h"
#include "sfunc.h"
#include "ui_remote_par.h"
#include "widgets/background.h"

Tremote_par::Tremote_par(PageContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), ui(std::make_unique<Ui::Tremote_par>()) {
    ui->setupUi(this);
    setFixedSize(size());
    fillBackground(this, Qt::white);
    ui->edt_sys_dvsno->setAttribute(Qt::WA_InputMethodEnabled, false);
    ui->edt_sys_dvsno->installEventFilter(this);
    connect(ui->btn1, &QPushButton::clicked, this, &Tremote_par::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &QDialog::close);
    SFunc::Language_Set(this, ctx_.language());
    guarded([this] { FormCreate(); });
}

Tremote_par::~Tremote_par() = default;

void Tremote_par::FormCreate() {
    // The captions are painted before the exchange blocks; user input waits until it is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Sent whatever the connection state: the dialog does not look at isready.
    QByteArray reply;
    ctx_.com().get_system_info(ctx_.ctype(), reply);
    if (reply.isEmpty()) return lumo::explainSilence(ctx_);
    const lumo::RemoteParamsRead r = lumo::readRemoteParams(reply, ctx_.com().codePage());
    const lumo::RemoteParams& p = r.values;
    ui->edt_sys_appid->setText(p.sys_appid);
    ui->edt_sys_appkey->setText(p.sys_appkey);
    ui->mmo_sys_url->setPlainText(p.sys_url);
    ui->edt_sys_dvsno->setText(p.sys_dvsno);
    ui->edt_yb_appid->setText(p.yb_appid);
    ui->edt_yb_appkey->setText(p.yb_appkey);
    ui->mmo_yb_url->setPlainText(p.yb_url);
    ui->edt_yb_dvsno->setText(p.yb_dvsno);
    read_ = r.mqtt;
}

void Tremote_par::btn1Click() {
    guarded([this] {
        // Without the device's values the boxes are empty, and sending them would wipe its
        // parameters.
        if (!read_) throw lumo::Error("err_remote_not_read", {});
        ctx_.requireDevice();
        const lumo::RemoteParams p{ui->edt_sys_appid->text(), ui->edt_sys_appkey->text(),
                                   ui->edt_sys_dvsno->text(), ui->mmo_sys_url->toPlainText(),
                                   ui->edt_yb_appid->text(),  ui->edt_yb_appkey->text(),
                                   ui->edt_yb_dvsno->text(),  ui->mmo_yb_url->toPlainText()};
        // The MAC address is checked before anything goes out, so a bad device number never
        // leaves the device with new parameters and its old address.
        QString mac;
        if (ui->chk_mac->isChecked()) {
            mac = lumo::eth0MacFromDeviceNumber(p.sys_dvsno);
            if (mac.isEmpty())
                throw lumo::Error("err_dvsno_not_number",
                                  {ui->pgc1->tabText(ui->pgc1->indexOf(ui->ts1)), p.sys_dvsno,
                                   ui->chk_mac->text()});
        }
        lumo::ComPacket& com = ctx_.com();
        QByteArray reply;
        com.set_remote(ctx_.ctype(), reply, p);
        if (reply.isEmpty()) return;
        if (!mac.isEmpty()) {
            QByteArray ignored;
            com.set_eth0_mac(ctx_.ctype(), ignored, mac);
        }
        if (lumo::resultIsOne(reply))
            SFunc::MSGDLG(SFunc::kInfo, QString(),
                          SFunc::Language_Msg(this, ctx_.language(), QStringLiteral("msg002")));
        if (ui->chk_reboot->isChecked()) {
            QByteArray ignored;
            com.system_reboot(ctx_.ctype(), ignored);
        }
    });
}

// Enter in the SYS device number applies and selects the box's text; other keys pass.
bool Tremote_par::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui->edt_sys_dvsno && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btn1Click();
            ui->edt_sys_dvsno->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
