#include "reboot_page.h"

#include "compacket.h"
#include "config.h"
#include "errors.h"
#include "guard.h"
#include "pages/heading.h"
#include "pages/setting_steps.h"
#include "ui_reboot_page.h"
#include "usb_client.h"
#include "web_page.h"

QColor RebootPage::systemColour(int value) {
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

RebootPage::RebootPage(PageContext& ctx, QWidget* parent)
    : Page(ctx, parent), ui(std::make_unique<Ui::RebootPage>()) {
    ui->setupUi(this);
    styleHeading(ui->lbl38, 13);
    styleHeading(ui->lbl46, 13);
    setLinkColour(kLinkColour);
    ui->lbl47->installEventFilter(this);
    connect(ui->btn6, &QPushButton::clicked, this, &RebootPage::btn6Click);
    connect(ui->btn11, &QPushButton::clicked, this, &RebootPage::btn11Click);
    // A click, or Space or Enter once Tab has reached the link.
    connect(ui->lbl47, &ClickLabel::clicked, this, &RebootPage::lbl47Click);
}

RebootPage::~RebootPage() = default;

void RebootPage::btn6Click() {
    guarded([this] { reboot(); });
}

void RebootPage::reboot() {
    if (!ctx_.isReady()) return;
    if (!lumo::confirmSetting(ctx_, "msg010")) return;
    QByteArray reply;
    try {
        ctx_.com().system_reboot(ctx_.ctype(), reply);
    } catch (const lumo::LostReplyError&) {
        // A restarting device drops its connection, or its cable, before it answers.
    }
    // A device that restarts may well not answer; the command has gone out either way.
    lumo::showInfo(ctx_, "msg023");
}

void RebootPage::btn11Click() {
    guarded([this] { lumo::startUsbClient(ctx_.config().usbClient); });
}

void RebootPage::lbl47Click() {
    // The fixed address, not the caption: a language file must not choose what is opened.
    guarded([] { lumo::openWebPage(QString::fromLatin1(lumo::kUsbClientDownloadPage)); });
}

void RebootPage::lbl47MouseMove() {
    setLinkColour(kLinkHoverColour);
}

void RebootPage::lbl47MouseLeave() {
    setLinkColour(kLinkColour);
}

void RebootPage::setLinkColour(int value) {
    QPalette p = ui->lbl47->palette();
    p.setColor(QPalette::WindowText, systemColour(value));
    ui->lbl47->setPalette(p);
}

bool RebootPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui->lbl47) return Page::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseMove:
            lbl47MouseMove();
            break;
        case QEvent::Leave:
            lbl47MouseLeave();
            break;
        default:
            break;
    }
    return Page::eventFilter(watched, event);
}
