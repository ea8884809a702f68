/*
 * Reads the addressing of eth0 and wlan into the page, scans for access points and sends changed
 * settings back. Each setting button goes through modify, which asks for confirmation, lets a send
 * function check and transmit, then reports the reply. fields_ links reading and sending: a fill
 * clears it, applied values or user edits mark controls as read, and a send refuses controls that
 * are still unread. The scan list is separate state that survives a language switch and must be
 * non-empty before wlan settings can be sent.
 */
#include "network_page.h"

#include <QCoreApplication>

#include "errors.h"
#include "guard.h"
#include "pages/heading.h"
#include "pages/setting_steps.h"
#include "sfunc.h"
#include "ui_network_page.h"

namespace {

void setTextColour(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

void applyInterface(const lumo::InterfaceAddressing& a, QComboBox* dhcp, QLineEdit* ip,
                    QLineEdit* mask, QLineEdit* gateway, QLineEdit* dns) {
    // A member missing from the reply leaves its control blank and unread, which later makes
    // requireRead stop a send. The mark is set by hand because setCurrentIndex and setText do not
    // raise the user-only signals that DeviceFields listens to.
    if (a.dhcp) {
        dhcp->setCurrentIndex(*a.dhcp);
        DeviceFields::markRead(dhcp);
    }
    // An address the device reports empty (under DHCP) is read all the same.
    const std::pair<QLineEdit*, const std::optional<QString>*> boxes[] = {
        {ip, &a.ip}, {mask, &a.mask}, {gateway, &a.gateway}, {dns, &a.dns}};
    for (const auto& [box, value] : boxes) {
        // The pair holds a pointer to the optional: one star reaches the optional, two reach the
        // text.
        if (!*value) continue;
        box->setText(**value);
        DeviceFields::markRead(box);
    }
}

}  // namespace

NetworkPage::NetworkPage(PageContext& ctx, QWidget* parent)
    : Page(ctx, parent), ui(std::make_unique<Ui::NetworkPage>()) {
    ui->setupUi(this);
    styleHeading(ui->lbl24, 16);
    styleHeading(ui->pnl1, 13);
    styleHeading(ui->pnl3, 13);
    setTextColour(ui->cbb_wlan_ap, palette().color(QPalette::Highlight));
    setTextColour(ui->edt_wlan_pwd, QColor(128, 0, 0));

    connect(ui->btn4, &QPushButton::clicked, this,
            [this] { modify("msg009", [this](QByteArray& r) { return sendEth0(r); }); });
    connect(ui->btn7, &QPushButton::clicked, this,
            [this] { modify("msg011", [this](QByteArray& r) { return sendWlan(r); }); });
    connect(ui->btn_wlan_enable, &QPushButton::clicked, this, [this] {
        // Nothing on the page goes into this request, so there is no check that could hold it back
        // and the sender returns true.
        modify("msg027", [this](QByteArray& r) {
            ctx_.com().set_wlan_enable(ctx_.ctype(), r, 1);
            return true;
        });
    });
    connect(ui->btn_wlan_disable, &QPushButton::clicked, this, [this] {
        modify("msg027", [this](QByteArray& r) {
            ctx_.com().set_wlan_enable(ctx_.ctype(), r, 0);
            return true;
        });
    });
    connect(ui->btn5, &QPushButton::clicked, this,
            [this] { guarded([this] { set_wlan_ap_value(); }); });
    addDeviceFields();
}

void NetworkPage::addDeviceFields() {
    // The caption is read when a message needs it, not here, so the name follows a language
    // switch. The prefix tells apart the two interfaces, whose captions may be alike.
    auto label = [](const char* interface, QLabel* l) {
        return [interface, l] { return QString::fromLatin1(interface) + u' ' + l->text(); };
    };
    fields_.add(ui->cbb_eth0_dhcp, label("eth0", ui->lbl27));
    fields_.add(ui->edt_eth0_ip, label("eth0", ui->lbl26));
    fields_.add(ui->edt_eth0_mask, label("eth0", ui->lbl28));
    fields_.add(ui->edt_eth0_gateway, label("eth0", ui->lbl29));
    fields_.add(ui->edt_eth0_dns, label("eth0", ui->lbl30));
    fields_.add(ui->cbb_wlan_dhcp, label("wlan", ui->lbl31));
    fields_.add(ui->edt_wlan_ip, label("wlan", ui->lbl32));
    fields_.add(ui->edt_wlan_mask, label("wlan", ui->lbl33));
    fields_.add(ui->edt_wlan_gateway, label("wlan", ui->lbl34));
    fields_.add(ui->edt_wlan_dns, label("wlan", ui->lbl35));
}

// Has to run before the language file refills the dropdown, because that would lose the network
// picked or typed.
void NetworkPage::languageChanging() {
    shownNetwork_ = ui->cbb_wlan_ap->currentText();
}

void NetworkPage::languageChanged() {
    // The language file gave the list its prompt again; the last scan's networks stay listed,
    // with the one the user picked or typed.
    if (wlan_ap_list_.empty()) return;
    const QString shown = shownNetwork_;
    // A copy is needed: addAccessPoints clears wlan_ap_list_ before it reads its argument, so
    // passing the member itself would leave the list empty.
    const std::vector<lumo::AccessPoint> points = wlan_ap_list_;
    addAccessPoints(points);
    // Case counts, since "Office" and "office" are different networks. A name that is not in the
    // list was typed, and goes back as edit text unless it was only the prompt.
    const int i = ui->cbb_wlan_ap->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        ui->cbb_wlan_ap->setCurrentIndex(i);
    else if (!isScanPrompt(shown))
        ui->cbb_wlan_ap->setEditText(shown);
}

// Looks in both languages because the text may have been saved before a switch, when the prompt
// was still in the former language.
bool NetworkPage::isScanPrompt(const QString& text) const {
    for (const char* language : {"ENG", "CHS"}) {
        const QString prompt = SFunc::Language_Msg(ctx_.mainWindow(), QLatin1String(language),
                                                   QStringLiteral("cbb_wlan_ap"));
        if (SFunc::splitDropDownItems(prompt).contains(text)) return true;
    }
    return false;
}

NetworkPage::~NetworkPage() = default;

void NetworkPage::fill() {
    if (!ctx_.isReady()) return;
    ctx_.requireDevice();
    // Comes after the device check, so an absent device does not blank the page. From here until a
    // value is applied or edited, each control counts as unread, also when no reply arrives.
    fields_.clear();
    // Repaint the page before the exchange blocks; user input waits until the fill is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QByteArray reply;
    ctx_.com().get_network_info(ctx_.ctype(), reply);
    if (reply.isEmpty()) return lumo::explainSilence(ctx_);
    const lumo::NetworkSettings s = lumo::readNetworkSettings(reply, ctx_.com().codePage());
    apply(s);
    // Thrown after apply, so the values read before the failure stay visible and usable.
    if (!s.error.isEmpty()) throw lumo::ReplyError(s.error);
}

void NetworkPage::apply(const lumo::NetworkSettings& s) {
    applyInterface(s.eth0, ui->cbb_eth0_dhcp, ui->edt_eth0_ip, ui->edt_eth0_mask,
                   ui->edt_eth0_gateway, ui->edt_eth0_dns);
    applyInterface(s.wlan, ui->cbb_wlan_dhcp, ui->edt_wlan_ip, ui->edt_wlan_mask,
                   ui->edt_wlan_gateway, ui->edt_wlan_dns);
    // Three cases: not reached leaves the buttons as they are, reached without a value disables
    // them, and reached with a value enables them, whichever value it is.
    if (s.wlanEnable.reached) {
        // Firmware without the switch gets no on/off buttons; one that reports it gets them back.
        const bool known = s.wlanEnable.value.has_value();
        ui->btn_wlan_enable->setEnabled(known);
        ui->btn_wlan_disable->setEnabled(known);
    }
}

void NetworkPage::set_wlan_ap_value() {
    if (!ctx_.isReady()) return;
    // Said as it is rather than as a failed scan.
    ctx_.requireDevice();
    auto failed = [this] {
        SFunc::MSGDLG(
            SFunc::kPlain, QString(),
            SFunc::Language_Msg(ctx_.mainWindow(), ctx_.language(), QStringLiteral("msg026")));
    };
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QByteArray reply;
    // Caught here rather than by guarded, so a failed exchange shows the scan's own message.
    try {
        ctx_.com().get_wlan_ap(ctx_.ctype(), reply);
    } catch (const std::exception&) {
        failed();
        return;
    }
    if (reply.isEmpty()) return;
    const lumo::AccessPointList list = lumo::readAccessPoints(reply, ctx_.com().codePage());
    if (!list.listRead) return failed();
    // A scan that found nothing gets its own message and returns before the list is touched, so
    // the networks of the previous scan stay on offer.
    if (list.points.empty() && list.error.isEmpty()) {
        SFunc::MSGDLG(
            SFunc::kPlain, QString(),
            SFunc::Language_Msg(ctx_.mainWindow(), ctx_.language(), QStringLiteral("msg020")));
        return;
    }
    // When the reply breaks off partway, the networks read up to there are listed first and the
    // failure is reported after.
    addAccessPoints(list.points);
    if (!list.error.isEmpty()) return failed();
    ui->cbb_wlan_ap->setCurrentIndex(0);
    // Open the list so the user sees the names at once.
    if (ui->cbb_wlan_ap->isVisible()) ui->cbb_wlan_ap->showPopup();
}

// Replaces the stored list and the dropdown together, keeping both in the same order. The argument
// must not be wlan_ap_list_ itself.
void NetworkPage::addAccessPoints(const std::vector<lumo::AccessPoint>& points) {
    wlan_ap_list_.clear();
    ui->cbb_wlan_ap->clear();
    for (const lumo::AccessPoint& p : points) {
        wlan_ap_list_.push_back(p);
        ui->cbb_wlan_ap->addItem(p.ssid);
    }
}

// Stops at the first illegal address, in the order ip, mask, gateway, dns, so the user sees one
// message at a time.
bool NetworkPage::check_ip_input(const lumo::TNetInfo& r) {
    const std::pair<const QString*, const char*> fields[] = {
        {&r.ip, "msg001"}, {&r.mask, "msg002"}, {&r.gateway, "msg003"}, {&r.dns, "msg004"}};
    for (const auto& [text, key] : fields) {
        if (!SFunc::IsLegalIP(*text)) {
            lumo::showInfo(ctx_, key);
            return false;
        }
    }
    return true;
}

lumo::TNetInfo NetworkPage::record(const QComboBox* dhcp, const QLineEdit* ip,
                                   const QLineEdit* mask, const QLineEdit* gateway,
                                   const QLineEdit* dns) const {
    lumo::TNetInfo r;
    r.dhcp = lumo::itemIndex(dhcp);
    r.ip = ip->text();
    r.mask = mask->text();
    r.gateway = gateway->text();
    r.dns = dns->text();
    return r;
}

void NetworkPage::modify(const char* question, const std::function<bool(QByteArray&)>& send) {
    guarded([&] {
        if (!ctx_.isReady()) return;
        if (!lumo::confirmSetting(ctx_, question)) return;
        QByteArray reply;
        // False means the sender has already told the user why nothing was sent, so there is no
        // reply to report. An unread control takes the other way out, as an exception to guarded.
        if (!send(reply)) return;
        lumo::reportSetting(ctx_, reply);
    });
}

bool NetworkPage::sendEth0(QByteArray& reply) {
    // Runs before the record is built, so blanks left by an incomplete fill cannot overwrite the
    // device's values.
    fields_.requireRead({ui->cbb_eth0_dhcp, ui->edt_eth0_ip, ui->edt_eth0_mask,
                         ui->edt_eth0_gateway, ui->edt_eth0_dns});
    const lumo::TNetInfo r = record(ui->cbb_eth0_dhcp, ui->edt_eth0_ip, ui->edt_eth0_mask,
                                    ui->edt_eth0_gateway, ui->edt_eth0_dns);
    // Only a fixed address is checked; DHCP sends the boxes as they are, empty ones included.
    if (r.dhcp == 0 && !check_ip_input(r)) return false;
    ctx_.com().set_eth0_config(ctx_.ctype(), reply, r);
    return true;
}

bool NetworkPage::sendWlan(QByteArray& reply) {
    // Even a network name typed by hand is accepted only after a scan has listed at least one
    // network.
    if (wlan_ap_list_.empty()) {
        lumo::showInfo(ctx_, "msg012");
        return false;
    }
    fields_.requireRead({ui->cbb_wlan_dhcp, ui->edt_wlan_ip, ui->edt_wlan_mask,
                         ui->edt_wlan_gateway, ui->edt_wlan_dns});
    const lumo::TNetInfo r = record(ui->cbb_wlan_dhcp, ui->edt_wlan_ip, ui->edt_wlan_mask,
                                    ui->edt_wlan_gateway, ui->edt_wlan_dns);
    if (r.dhcp == 0 && !check_ip_input(r)) return false;
    const bool utf8 = ui->chk_utf8->isChecked();
    // The shown text, picked from the list or typed; the list's prompt is no network.
    const QString ssid = ui->cbb_wlan_ap->currentText();
    if (ssid.trimmed().isEmpty() || isScanPrompt(ssid)) {
        lumo::showInfo(ctx_, "msg012");
        return false;
    }
    // The flag and the name's encoding must agree, so both come from the same checkbox state.
    ctx_.com().set_wlan_config(ctx_.ctype(), reply, utf8, utf8 ? lumo::ToUTF8Encode(ssid) : ssid,
                               ui->edt_wlan_pwd->text(), r);
    return true;
}
