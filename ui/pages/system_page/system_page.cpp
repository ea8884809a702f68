/*
 * Shows the device's settings and sends changed ones back, one command per button. fill() clears
 * the controls, queries the device, parses the reply and passes it to apply(), which marks each
 * control it sets as read. A button press goes through modify(), which asks its question, runs
 * that button's send function and reports the reply. The two directions meet in fields_: each send
 * function calls requireRead on its controls before it uses their contents. The constructor
 * registers those controls and connects the buttons.
 */
#include "system_page.h"

#include <QCoreApplication>
#include <array>

#include "compacket.h"
#include "errors.h"
#include "guard.h"
#include "pages/heading.h"
#include "pages/setting_steps.h"
#include "settings_replies.h"
#include "ui_system_page.h"

namespace {

// A drop-down group: selects the reported index and switches the group on, or off when the
// device does not report the setting.
void applyGroup(const lumo::OptionalSetting<int>& s, QComboBox* box, QPushButton* button) {
    // Three cases: a setting that was not reached leaves the group as it is, one reached with a
    // value is shown and enabled, and one reached without a value is disabled.
    if (!s.reached) return;
    if (s.value) {
        box->setCurrentIndex(*s.value);
        DeviceFields::markRead(box);
    }
    box->setEnabled(s.value.has_value());
    button->setEnabled(s.value.has_value());
}

}  // namespace

SystemPage::SystemPage(PageContext& ctx, QWidget* parent)
    : Page(ctx, parent), ui(std::make_unique<Ui::SystemPage>()) {
    ui->setupUi(this);
    styleHeading(ui->lbl1, 16);
    styleHeading(ui->lbl19, 16);
    ui->btn_remote->setVisible(ctx_.remote());
    connect(ui->btn_remote, &QPushButton::clicked, this, &SystemPage::remoteParametersRequested);
    // Both calls use the widgets that setupUi creates, so they have to come after it.
    addDeviceFields();
    connectModify();
}

void SystemPage::addDeviceFields() {
    // The inner function reads the caption when it is called, not now, so a caption changed later
    // by a language switch is the one used.
    auto label = [](QLabel* l) { return [l] { return l->text(); }; };
    fields_.add(ui->edt_name, label(ui->lbl2));
    fields_.add(ui->cbb_printmode, label(ui->lbl44));
    fields_.add(ui->cbb_reboot, label(ui->lbl48));
    fields_.add(ui->edt_recv_timeout, label(ui->lbl49));
    fields_.add(ui->cbb_heartbeat, label(ui->lbl51));
    fields_.add(ui->cbb_mDNS, label(ui->lbl52));
    fields_.add(ui->edt_eth0_mac, label(ui->lbl3));
    fields_.add(ui->edt_usb0_port, label(ui->lbl20));
    fields_.add(ui->edt_usb1_port, label(ui->lbl21));
    fields_.add(ui->edt_usb2_port, label(ui->lbl22));
    fields_.add(ui->edt_usb3_port, label(ui->lbl23));
}

// Defined here, where Ui::SystemPage is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
SystemPage::~SystemPage() = default;

void SystemPage::showEvent(QShowEvent* e) {
    // The remote setting is read at start-up; the window may build its pages before that.
    ui->btn_remote->setVisible(ctx_.remote());
    Page::showEvent(e);
}

void SystemPage::fill() {
    // Both checks come before the clearing, so a page that cannot be refreshed keeps what it
    // showed.
    if (!ctx_.isReady()) return;
    ctx_.requireDevice();
    // Repaint the page before the exchange blocks; user input waits until the fill is done.
    fields_.clear();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QByteArray reply;
    ctx_.com().get_system_info(ctx_.ctype(), reply);
    // Without an explanation for the silence this returns normally, and the page stays cleared.
    if (reply.isEmpty()) return lumo::explainSilence(ctx_);
    const lumo::SystemSettings s = lumo::readSystemSettings(reply, ctx_.com().codePage());
    // Applied before the error is thrown, so the settings parsed up to the faulty member still
    // appear.
    apply(s);
    if (!s.error.isEmpty()) throw lumo::ReplyError(s.error);
}

void SystemPage::apply(const lumo::SystemSettings& s) {
    // An absent value leaves the box untouched and unmarked, so it is not taken for something the
    // device reported.
    auto show = [](QLineEdit* box, const std::optional<QString>& v) {
        if (!v) return;
        box->setText(*v);
        DeviceFields::markRead(box);
    };
    show(ui->edt_name, s.name);
    if (s.printmode) {
        // The device's number is used directly as the item position, and the send function returns
        // the position the same way. The order of the items in the form must therefore match the
        // device's numbering; this holds for the other drop-downs too.
        ui->cbb_printmode->setCurrentIndex(*s.printmode);
        DeviceFields::markRead(ui->cbb_printmode);
    }
    applyGroup(s.reboot, ui->cbb_reboot, ui->btn12);
    // The same three cases as in applyGroup, written out because this setting is held in a text
    // box.
    if (s.recvtimeout.reached) {
        show(ui->edt_recv_timeout, s.recvtimeout.value);
        ui->edt_recv_timeout->setEnabled(s.recvtimeout.value.has_value());
        ui->btn13->setEnabled(s.recvtimeout.value.has_value());
    }
    applyGroup(s.heartbeat, ui->cbb_heartbeat, ui->btn18);
    applyGroup(s.mDNS, ui->cbb_mDNS, ui->btn19);
    show(ui->edt_eth0_mac, s.eth0Mac);
    QLineEdit* ports[] = {ui->edt_usb0_port, ui->edt_usb1_port, ui->edt_usb2_port,
                          ui->edt_usb3_port};
    for (int i = 0; i < 4; ++i) show(ports[i], s.usbPort[i]);
}

void SystemPage::modify(const char* question, const std::function<void(QByteArray&)>& send) {
    guarded([&] {
        if (!ctx_.isReady()) return;
        if (!lumo::confirmSetting(ctx_, question)) return;
        QByteArray reply;
        // An exception from send skips the report below. When the command returns without an
        // answer, reply is still empty and reportSetting judges that.
        send(reply);
        lumo::reportSetting(ctx_, reply);
    });
}

void SystemPage::connectModify() {
    using lumo::itemIndex;
    using lumo::wholeNumber;
    auto onClick = [this](QPushButton* button, const char* question,
                          std::function<void(QByteArray&)> send) {
        // The connection keeps its own copy of send, and the question is a string literal, so both
        // outlast connectModify(). Having the page as context ends the connection when the page is
        // destroyed.
        connect(button, &QPushButton::clicked, this,
                [this, question, send = std::move(send)] { modify(question, send); });
    };
    onClick(ui->btn1, "msg006", [this](QByteArray& r) {
        fields_.requireRead({ui->edt_name});
        ctx_.com().set_system_name(ctx_.ctype(), r, ui->edt_name->text());
    });
    onClick(ui->btn10, "msg005", [this](QByteArray& r) {
        fields_.requireRead({ui->cbb_printmode});
        ctx_.com().set_printmode(ctx_.ctype(), r, itemIndex(ui->cbb_printmode));
    });
    onClick(ui->btn12, "msg024", [this](QByteArray& r) {
        fields_.requireRead({ui->cbb_reboot});
        ctx_.com().set_autoreboot(ctx_.ctype(), r, itemIndex(ui->cbb_reboot));
    });
    onClick(ui->btn13, "msg025", [this](QByteArray& r) {
        fields_.requireRead({ui->edt_recv_timeout});
        // Converted before the command is issued, so a bad entry throws under the caption of lbl49
        // and nothing is sent.
        const int timeout = wholeNumber(ui->edt_recv_timeout->text(), ui->lbl49->text());
        ctx_.com().set_recvtimeout(ctx_.ctype(), r, timeout);
    });
    // The heartbeat shares the receive time-out's question.
    onClick(ui->btn18, "msg025", [this](QByteArray& r) {
        fields_.requireRead({ui->cbb_heartbeat});
        ctx_.com().set_heartbeat(ctx_.ctype(), r, itemIndex(ui->cbb_heartbeat));
    });
    onClick(ui->btn19, "msg028", [this](QByteArray& r) {
        fields_.requireRead({ui->cbb_mDNS});
        ctx_.com().set_mDNS_enable(ctx_.ctype(), r, itemIndex(ui->cbb_mDNS));
    });
    onClick(ui->btn2, "msg007", [this](QByteArray& r) {
        fields_.requireRead({ui->edt_eth0_mac});
        ctx_.com().set_eth0_mac(ctx_.ctype(), r, ui->edt_eth0_mac->text());
    });
    onClick(ui->btn3, "msg008", [this](QByteArray& r) {
        const QLineEdit* boxes[] = {ui->edt_usb0_port, ui->edt_usb1_port, ui->edt_usb2_port,
                                    ui->edt_usb3_port};
        const QLabel* labels[] = {ui->lbl20, ui->lbl21, ui->lbl22, ui->lbl23};
        fields_.requireRead(
            {ui->edt_usb0_port, ui->edt_usb1_port, ui->edt_usb2_port, ui->edt_usb3_port});
        std::array<int, 4> ports{};
        // All four ports are converted before the single command goes out. With 9100, 9101, 9102
        // and "abc", the last one throws with the caption of lbl23, and the three good values are
        // not sent either.
        for (int i = 0; i < 4; ++i) ports[i] = wholeNumber(boxes[i]->text(), labels[i]->text());
        ctx_.com().set_usb_port(ctx_.ctype(), r, ports);
    });
}
