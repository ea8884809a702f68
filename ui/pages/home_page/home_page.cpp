/*
 * Asks the connected device for its system report and spreads the decoded members over the page's
 * boxes, with the device number going to the status bar through the page context. A fill checks
 * for the device, asks, and clears the page only once a reply is there, then shows what was
 * decoded. Errors leave it as exceptions, which the Refresh handler runs under guarded. Connecting
 * and the fleet view are only signalled, since the work belongs to the receiver.
 */
#include "home_page.h"

#include <QCoreApplication>

#include "compacket.h"
#include "errors.h"
#include "guard.h"
#include "pages/setting_steps.h"
#include "prt_wizard/prt_wizard.h"
#include "replies.h"
#include "ui_home_page.h"

namespace {
void setCaptionColour(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::ButtonText, c);
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}
}  // namespace

HomePage::HomePage(PageContext& ctx, QWidget* parent)
    : Page(ctx, parent), ui(std::make_unique<Ui::HomePage>()) {
    ui->setupUi(this);
    ui->scrlbx1->setAutoFillBackground(false);
    ui->scrlbx1->viewport()->setAutoFillBackground(false);
    for (QLabel* heading : {ui->lbl5, ui->lbl10, ui->lbl14}) {
        QFont f = heading->font();
        f.setPixelSize(16);
        f.setBold(true);
        heading->setFont(f);
        heading->setForegroundRole(QPalette::Highlight);
    }
    setCaptionColour(ui->btn_addprinter, addPrinterColour_);

    connect(ui->btn_connect, &QPushButton::clicked, this, &HomePage::connectRequested);
    connect(ui->btn_fleet, &QPushButton::clicked, this, &HomePage::fleetRequested);
    connect(ui->btn_Refresh, &QPushButton::clicked, this,
            [this] { guarded([this] { refresh(); }); });
    connect(ui->btn_addprinter, &QPushButton::clicked, this,
            [this] { guarded([this] { openPrinterWizard(); }); });
}

HomePage::~HomePage() = default;

void HomePage::fill() {
    // Throws before anything is cleared or sent, so an absent device leaves the shown values
    // standing.
    ctx_.requireDevice();
    QCoreApplication::processEvents();
    QByteArray reply;
    ctx_.com().get_system_info(ctx_.ctype(), reply);
    // Nothing came: the page keeps what it showed, and says why where the link can tell.
    if (reply.isEmpty()) {
        // Leaves by an exception when the link knows the cause, so unanswered goes out only when
        // it does not.
        lumo::explainSilence(ctx_);
        emit unanswered();
        return;
    }
    // A reply replaces everything, so no value of an earlier device stays beside it.
    clearDeviceFields();
    const lumo::SystemInfoHome info = lumo::readSystemInfoHome(reply, ctx_.com().codePage());
    // A reply that breaks off comes back with the members read so far and error set. Showing them
    // before the throw keeps them on the page, and filled is emitted for a whole reply only.
    apply(info);
    if (!info.error.isEmpty()) throw lumo::ReplyError(info.error);
    emit filled(ui->val_name->text());
}

// Everything shown comes from the device connected now: what a fill does not reach stays blank.
void HomePage::clearDeviceFields() {
    for (QLineEdit* box : {ui->val_name, ui->val_hardware, ui->val_software, ui->val_runtime,
                           ui->val_eth0, ui->val_wlan, ui->val_4g})
        box->clear();
    for (QPlainTextEdit* memo : {ui->val_usb0, ui->val_usb1, ui->val_usb2, ui->val_usb3})
        memo->clear();
    // This value sits in the status bar, outside the page's own boxes, and would otherwise outlive
    // them.
    ctx_.setDeviceNumber(QString());
}

void HomePage::apply(const lumo::SystemInfoHome& info) {
    // Each member the reader reached is shown; those after a failure stay blank.
    auto show = [](QLineEdit* box, const std::optional<QString>& v) {
        if (v) box->setText(*v);
    };
    show(ui->val_name, info.name);
    show(ui->val_hardware, info.hardware);
    show(ui->val_software, info.software);
    show(ui->val_runtime, info.runtime);
    show(ui->val_eth0, info.eth0);
    show(ui->val_wlan, info.wlan);
    show(ui->val_4g, info.g4);
    QPlainTextEdit* memos[] = {ui->val_usb0, ui->val_usb1, ui->val_usb2, ui->val_usb3};
    for (int i = 0; i < 4; ++i) {
        // A port the reader did not reach keeps its cleared box; one with two entries shows two
        // lines.
        if (!info.usb[i]) continue;
        memos[i]->clear();
        memos[i]->setPlainText(info.usb[i]->join(u'\n'));
    }
    if (info.dvsno) ctx_.setDeviceNumber(*info.dvsno);
}

void HomePage::refresh() {
    if (!ctx_.isReady()) return;
    fill();
    QCoreApplication::processEvents();
}

void HomePage::setScrollRange(int height) {
    ui->scrlbx1_area->setMinimumHeight(height);
}

void HomePage::blinkAddPrinter() {
    // The design's maroon counts as "not black", so the first tick turns it black.
    addPrinterColour_ =
        addPrinterColour_ == QColor(Qt::black) ? QColor(Qt::red) : QColor(Qt::black);
    setCaptionColour(ui->btn_addprinter, addPrinterColour_);
}

QStringList HomePage::printServerAddresses() const {
    return ::printServerAddresses(ui->val_eth0->text(), ui->val_wlan->text());
}

void HomePage::openPrinterWizard() {
    // The wizard gets the addresses as the boxes show them now, so before a fill both are blank.
    Tprt_wizard wizard(ctx_.language(), ui->val_eth0->text(), ui->val_wlan->text(),
                       ctx_.mainWindow());
    wizard.exec();
}
