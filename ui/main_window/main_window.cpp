#include "main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <algorithm>

#include "compacket.h"
#include "conn_type/conn_type.h"
#include "deferred_link.h"
#include "discovery.h"
#include "errors.h"
#include "fleet_view/fleet_view.h"
#include "guard.h"
#include "ini.h"
#include "local_wait.h"
#include "main_window/platform.h"
#include "message_text.h"
#include "mqtt/mqtt_module.h"
#include "net_link.h"
#include "pages/home_page/home_page.h"
#include "pages/network_page/network_page.h"
#include "pages/reboot_page/reboot_page.h"
#include "pages/system_page/system_page.h"
#include "pages/update_page/update_page.h"
#include "regular_file.h"
#include "remote_par/remote_par.h"
#include "sfunc.h"
#include "ui_main_window.h"
#include "usb/usb_link.h"
#include "wait_mqtt/wait_mqtt.h"
#include "wait_net/wait_net.h"
#include "wait_usb/wait_usb.h"
#include "widgets/artwork.h"

namespace {

constexpr int kHomeScrollRange = 565;
constexpr int kPollMs = 1000;
constexpr int kFirstConnectMs = 500;
constexpr std::array<int, Tmain::kPanelCount> kPanelWidths = {50, 200, 150, 150, 50, 50};
constexpr int kStatusBarHeight = 19;
// Clear space between a page's lowest control and the status bar at the smallest size.
constexpr int kPageBottomMargin = 8;

const QColor kShownPage(255, 128, 0);  // colour value 33023

void setColours(QWidget* w, const QColor& background, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

// Left edge that centres inner in outer; an exact half goes to the even neighbour.
int centredLeft(int outer, int inner) {
    const int n = outer - inner;
    int half = n >= 0 ? n / 2 : -((-n + 1) / 2);  // floor(n / 2)
    if ((n & 1) && (half & 1)) ++half;
    return half;
}

// A control placed on a page's design: named, and no frame of other named controls.
bool isDesignControl(const QWidget* w) {
    const auto named = [](const QObject* o) {
        return !o->objectName().isEmpty() && !o->objectName().startsWith(u"qt_");
    };
    if (!named(w)) return false;
    const QList<QWidget*> inner = w->findChildren<QWidget*>();
    return std::none_of(inner.begin(), inner.end(), named);
}

// The lowest edge of any control the page can show. Hidden ones count (childrenRect skips them):
// the Update page's progress row appears only during a transfer and must not appear out of reach.
int designBottom(const QWidget* page) {
    int bottom = 0;
    for (const QWidget* w : page->findChildren<QWidget*>())
        if (isDesignControl(w))
            bottom = std::max(bottom, w->mapTo(page, QPoint(0, w->height())).y());
    return bottom;
}

// What the MQTT wait dialog refuses as a device identifier: one that would name a wildcard,
// reserved or invalid topic.
Twait_mqtt::Check mqttIdentifierCheck() {
    return [](const QString& id) { return lumo::mqttModule().checkIdentifier(id); };
}

const char* connectMessageKey(int ctype) {
    switch (ctype) {
        case lumo::kWayUsb:
            return "msg018";
        case lumo::kWayNet:
            return "msg019";
        default:
            return "msg021";
    }
}

}  // namespace

Tmain::Tmain(Options options, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::Tmain>()),
      options_(std::move(options)),
      config_(lumo::Config::load(options_.configPath)),
      language_(config_.language) {
    ui->setupUi(this);
    buildPages();
    addPageShortcuts();
    keepPagesInReach();
    buildStatusBar();
    styleMenu();
    loadLogo();

    usbLink_ = lumo::UsbLink::fromConfig(config_);
    // The MQTT link, and the password with it, are made when MQTT is first used, not at
    // start-up: a window that never speaks MQTT neither maps libmosquitto nor waits for the
    // D-Bus session a keychain look-up may start.
    mqttLink_ = std::make_unique<lumo::DeferredLink>([this] {
        return lumo::mqttModule().linkReading([this] { return deviceAddress(); },
                                              options_.configPath);
    });
    netLink_ = std::make_unique<lumo::NetLink>(
        [this] { return deviceAddress(); },
        lumo::NetLink::Settings{config_.commandPort, config_.connectTimeoutMs,
                                config_.readTimeoutMs});
    com_ = std::make_unique<lumo::ComPacket>(
        lumo::ComPacket::Links{usbLink_.get(), netLink_.get(), mqttLink_.get()},
        lumo::CodePage(config_.codepage));
    com_->setPause(&lumo::LocalWait::pause);
    com_->setBusyChanged([this](bool busy) { showWaiting(busy); });

    if (auto* remoteButton = findChild<QWidget*>(QStringLiteral("btn_remote")))
        remoteButton->setVisible(config_.remote);
    setStatus(kPanelPlatform, lumo::platformName());
    applyLanguage();
    startDiscovery();
    // Said once at start-up rather than at every text the device cannot then be sent.
    if (!lumo::CodePage::isKnown(config_.codepage))
        SFunc::MSGDLG(SFunc::kWarning, QString(),
                      messageText(lumo::Message("err_unknown_codepage", {config_.codepage})));
    QCoreApplication::processEvents();

    connect(&tmr1, &QTimer::timeout, this, &Tmain::tmr1Timer);
    tmr1.start(kPollMs);
    tmr2.setSingleShot(true);
    tmr2.setInterval(kFirstConnectMs);
    connect(&tmr2, &QTimer::timeout, this, &Tmain::tmr2Timer);
}

Tmain::~Tmain() = default;

lumo::ComPacket& Tmain::com() {
    return *com_;
}

QString Tmain::statusText(Panel panel) const {
    return panels_.at(panel)->text();
}

QString Tmain::waitText() const {
    return waitPanel_->text();
}

quint16 Tmain::discoveryPort() const {
    return idpsrvr1->port();
}

const lumo::DeviceList& Tmain::deviceList() const {
    return idpsrvr1->devices();
}

int Tmain::currentPage() const {
    return ui->pgc->currentIndex();
}

void Tmain::buildPages() {
    home_ = new HomePage(*this);
    pages_ = {home_, new SystemPage(*this), new NetworkPage(*this), new UpdatePage(*this),
              new RebootPage(*this)};
    for (int i = 0; i < kPageCount; ++i) {
        // The language file knows the pages by these names.
        pages_[i]->setObjectName(QStringLiteral("ts%1").arg(i + 1));
        ui->pgc->addWidget(pages_[i]);
    }
    ui->pgc->setCurrentIndex(kHome);
    connect(home_, &HomePage::connectRequested, this, &Tmain::btn_connectClick);
    connect(home_, &HomePage::fleetRequested, this, &Tmain::openFleetView);
    connect(static_cast<SystemPage*>(pages_[kSystem]), &SystemPage::remoteParametersRequested, this,
            [this] {
                guarded([this] {
                    requireDevice();  // said before a dialog of empty boxes opens
                    Tremote_par dialog(*this, this);
                    dialog.exec();
                });
            });

    menu_ = {ui->pnl_home, ui->pnl_system, ui->pnl_network, ui->pnl_update, ui->pnl_reboot};
    for (int i = 0; i < kPageCount; ++i)
        connect(menu_[i], &ClickLabel::clicked, this, [this, i] { showPage(i); });
    connect(ui->lbl42, &ClickLabel::clicked, this,
            [this] { switchLanguage(QStringLiteral("CHS")); });
    connect(ui->lbl43, &ClickLabel::clicked, this,
            [this] { switchLanguage(QStringLiteral("ENG")); });

    ui->Panel1->installEventFilter(this);
    ui->pnl2->installEventFilter(this);
}

// The pages sit at their design size in a frame of their own; the window never shrinks below
// what the tallest page needs, so no control of any page is cut off out of reach.
void Tmain::keepPagesInReach() {
    int height = 0;
    for (Page* p : pages_) height = std::max(height, designBottom(p) + kPageBottomMargin);
    ui->pnl2->setMinimumSize(ui->pgc->width(), height);
    ui->Panel1->setMinimumWidth(ui->top_menu->width());
}

// The pages from the keyboard: Ctrl+1 to Ctrl+5 each, Ctrl+Tab and Ctrl+Shift+Tab the next and
// the previous one, round the end.
void Tmain::addPageShortcuts() {
    const auto add = [this](const QList<QKeySequence>& keys, auto target) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        connect(shortcut, &QShortcut::activated, this, [this, target] { showPage(target()); });
    };
    for (int i = 0; i < kPageCount; ++i)
        add({QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i))}, [i] { return i; });
    add({QKeySequence(Qt::CTRL | Qt::Key_Tab)},
        [this] { return (currentPage() + 1) % kPageCount; });
    // Shift+Tab comes as Backtab from most keyboards.
    add({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
        [this] { return (currentPage() + kPageCount - 1) % kPageCount; });
}

void Tmain::buildStatusBar() {
    ui->stat1->setFixedHeight(kStatusBarHeight);
    QFont small = ui->stat1->font();
    small.setPixelSize(11);
    ui->stat1->setFont(small);
    for (int i = 0; i < kPanelCount; ++i) {
        // Unnamed on purpose: the language file sets every named label, and these show data.
        auto* panel = new QLabel(ui->stat1);
        panel->setFixedWidth(kPanelWidths[i]);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        // Device numbers and addresses come from outside: never read as markup.
        panel->setTextFormat(Qt::PlainText);
        ui->stat1->addWidget(panel);
        panels_[i] = panel;
    }
    // The wait text has a place of its own: a status-bar message would hide the six panels.
    waitPanel_ = new QLabel(ui->stat1);
    waitPanel_->setIndent(2);
    waitPanel_->setTextFormat(Qt::PlainText);  // it names the device's address
    // A long MQTT identifier is cut off at the window's edge rather than widen the window.
    waitPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->stat1->addWidget(waitPanel_, 1);
}

void Tmain::styleMenu() {
    setColours(ui->Panel1, Qt::black, Qt::white);
    setColours(ui->top_menu, Qt::black, Qt::white);
    setColours(ui->lbl42, Qt::black, Qt::white);
    setColours(ui->lbl43, Qt::black, Qt::white);
    setColours(ui->pnl2, Qt::white, Qt::black);
    paintMenu(kHome);
}

// The picture in css/ is the built-in logo drawn once at twice the size; loading it costs a
// fraction of drawing it at every start. A missing or unreadable picture keeps the built-in
// one, and a larger one is shown smaller rather than cut off.
void Tmain::loadLogo() {
    // Read as the PNG it is named: a reader left to guess would load every picture-format
    // plugin to ask each whether it knows the file.
    QFile file;
    QPixmap logo;
    if (lumo::openRegularFile(file, options_.dataDir + QStringLiteral("css/logo.png"),
                              lumo::kMaxSettingsFileBytes)
            .opened()) {
        QImageReader reader(&file, "png");
        reader.setAutoDetectImageFormat(false);
        logo = QPixmap::fromImage(reader.read());
    }
    const QSize room = ui->img_logo->size();
    if (!logo.isNull())
        logo.setDevicePixelRatio(std::max({1.0, qreal(logo.width()) / room.width(),
                                           qreal(logo.height()) / room.height()}));
    else
        logo = artwork::logo(room);
    ui->img_logo->setPixmap(logo);
}

void Tmain::startDiscovery() {
    idpsrvr1 = new lumo::DiscoveryListener(this);
    idpsrvr1->setCodePage(com_->codePage());
    idpsrvr1->setObjectName(QStringLiteral("idpsrvr1"));
    // The option (tests) may ask for any free port with 0; config.ini names a port.
    const int port = options_.discoveryPort ? int(*options_.discoveryPort) : config_.discoveryPort;
    const lumo::Message error =
        options_.discoveryPort || lumo::isPortNumber(port)
            ? idpsrvr1->start(quint16(port))
            : lumo::Message("err_discovery_port", {QString::number(port), options_.configPath});
    // The tool goes on without discovery; an address can still be typed in the dialog.
    if (!error.isEmpty()) SFunc::MSGDLG(SFunc::kInfo, QString(), messageText(error));
}

void Tmain::setStatus(Panel panel, const QString& text) {
    panels_.at(panel)->setText(text);
}

void Tmain::paintMenu(int index) {
    for (int i = 0; i < kPageCount; ++i)
        setColours(menu_[i], i == index ? kShownPage : QColor(Qt::black),
                   i == index ? QColor(Qt::black) : QColor(Qt::white));
}

void Tmain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (shown_) return;
    shown_ = true;
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    Panel1Resize();
    pnl2Resize();
    focusPage(currentPage());
    tmr2.start();
}

bool Tmain::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Resize) {
        if (watched == ui->Panel1) Panel1Resize();
        if (watched == ui->pnl2) pnl2Resize();
    }
    return QMainWindow::eventFilter(watched, e);
}

// The design centres on the outer width less the 8 pixels of a Windows frame, which is the
// client width there; frames differ between desktops, so the client width is used directly.
void Tmain::Panel1Resize() {
    ui->top_menu->move(centredLeft(ui->Panel1->width(), ui->top_menu->width()), 0);
}

void Tmain::pnl2Resize() {
    ui->pgc->move(centredLeft(ui->pnl2->width(), ui->pgc->width()), 0);
    home_->setScrollRange(kHomeScrollRange);
}

void Tmain::showPage(int index) {
    guarded([&] {
        if (index < 0 || index >= kPageCount || index == ui->pgc->currentIndex()) return;
        ui->pgc->setCurrentIndex(index);
        focusPage(index);
        pageShown(index);
    });
}

// The keyboard goes on where the eye does: the first control of the page shown.
void Tmain::focusPage(int index) {
    QWidget* page = pages_.at(index);
    for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(page) &&
            w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void Tmain::pageShown(int index) {
    paintMenu(index);
    if (index > kNetwork) return;  // Update and Reboot read nothing when shown
    QCoreApplication::processEvents();
    if (isReady()) pages_[index]->fill();
}

void Tmain::btn_connectClick() {
    guarded([this] {
        // One flow at a time: the first automatic one must not stack a second set of dialogs.
        if (flowRunning_) return;
        flowRunning_ = true;
        const auto done = qScopeGuard([this] { flowRunning_ = false; });
        {
            Tconn_type dialog(language_, config_.remote, this);
            if (dialog.exec() == QDialog::Accepted) ctype_ = dialog.choice();
        }
        isready_ = kConnecting;
        runWaitDialog();
        showConnectMessage();
        home_->refresh();
    });
}

void Tmain::runWaitDialog() {
    switch (ctype_) {
        case lumo::kWayUsb: {
            Twait_usb dialog(
                language_, [this] { return isFindPrint_; }, this);
            if (dialog.exec() == QDialog::Accepted) isready_ = kReady;
            break;
        }
        case lumo::kWayNet: {
            Twait_net dialog(idpsrvr1->devices(), language_, this);
            if (dialog.exec() == QDialog::Accepted) handOver(dialog.address());
            break;
        }
        default: {
            Twait_mqtt dialog(language_, mqttIdentifierCheck(), this);
            if (dialog.exec() == QDialog::Accepted) {
                // A password stored again or a config.ini corrected since start-up holds now.
                mqttLink_->renew();
                setStatus(kPanelAddress, dialog.identifier());
                isready_ = kReady;
            }
            break;
        }
    }
}

// What the discovery dialog's Apply hands to the window.
void Tmain::handOver(const QString& address) {
    setStatus(kPanelAddress, address);
    ctype_ = lumo::kWayNet;
    isready_ = kReady;
}

void Tmain::connectTo(const QString& address) {
    guarded([&] {
        if (flowRunning_) return;
        flowRunning_ = true;
        const auto done = qScopeGuard([this] { flowRunning_ = false; });
        isready_ = kConnecting;
        handOver(address);
        showConnectMessage();
        home_->refresh();
    });
}

void Tmain::openFleetView() {
    guarded([this] {
        QString address;
        {
            Tfleet_view dialog(config_, language_, idpsrvr1, this);
            if (dialog.exec() != QDialog::Accepted) return;
            address = dialog.chosenAddress();
        }
        connectTo(address);
    });
}

void Tmain::switchLanguage(const QString& code) {
    guarded([&] {
        language_ = code;
        for (Page* p : pages_) p->languageChanging();
        applyLanguage();
        for (Page* p : pages_) p->languageChanged();
        if (connectMessageShown_) showConnectMessage();
        saveLanguage();
    });
}

// Everything the window shows in its language: its controls, its messages, Qt's own texts.
void Tmain::applyLanguage() {
    setMessageLanguage(language_);
    qtTranslation_.use(language_);
    SFunc::Language_Set(this, language_);
    markLanguageLabel();
}

// The label of the language shown is marked, so it reads as the current choice.
void Tmain::markLanguageLabel() {
    for (auto [label, code] : {std::pair{ui->lbl42, "CHS"}, std::pair{ui->lbl43, "ENG"}}) {
        QFont f = label->font();
        const bool current = language_ == QLatin1String(code);
        f.setBold(current);
        f.setUnderline(current);
        label->setFont(f);
    }
}

// While an exchange waits: the busy cursor, and the status bar says for whom.
void Tmain::showWaiting(bool waiting) {
    if (!waiting) {
        waitPanel_->clear();
        QApplication::restoreOverrideCursor();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString peer = ctype_ == lumo::kWayUsb ? QStringLiteral("USB") : deviceAddress();
    waitPanel_->setText(messageText(lumo::Message("status_waiting", {peer})));
}

void Tmain::showConnectMessage() {
    setStatus(kPanelMessage,
              SFunc::Language_Msg(this, language_, QLatin1String(connectMessageKey(ctype_))));
    connectMessageShown_ = true;
}

// Rewrites config.ini with the new language and every other line kept.
void Tmain::saveLanguage() {
    const QString& path = options_.configPath;
    const QFileInfo file(path);
    if (file.exists() && !file.isReadable()) throw lumo::Error("err_language_unreadable", {path});
    lumo::IniFile ini = lumo::IniFile::load(path);
    if (!ini.refusal().isEmpty()) throw lumo::SettingError(ini.refusal());
    ini.setValue(QStringLiteral("system"), QStringLiteral("language"), language_);
    if (!lumo::saveConfigFile(ini, path)) throw lumo::Error("err_language_unwritable", {path});
}

// The USB presence poll: whether a print server is plugged in now.
void Tmain::FindPrinter() {
    isFindPrint_ = usbLink_->FindPrinter();
}

void Tmain::showUsbPresence() {
    setStatus(kPanelUsb, isFindPrint_ ? QStringLiteral("USB") : QString());
}

void Tmain::requireDevice() {
    if (ctype_ != lumo::kWayUsb) return;
    FindPrinter();
    showUsbPresence();
    if (!isFindPrint_) throw lumo::LinkError("err_usb_absent", {});
}

// The device may have carried out the command whose reply was lost; once it is plugged in
// again, the page shows what it holds. A device that only hung up (never seen gone) is left to
// the user's Refresh, so one that hangs up at every command is not asked again and again.
void Tmain::rereadAfterReplug() {
    if (usbLink_->takeLostReply()) replug_ = Replug::AwaitGone;
    if (replug_ == Replug::AwaitGone && !isFindPrint_) replug_ = Replug::AwaitBack;
    // Not under a message box still open about the loss: the page is read once it is closed.
    if (replug_ != Replug::AwaitBack || !isFindPrint_ || QApplication::activeModalWidget()) return;
    replug_ = Replug::None;
    if (isReady() && ctype_ == lumo::kWayUsb) pages_[currentPage()]->fill();
}

void Tmain::tmr1Timer() {
    guarded([this] {
        // The poll touches the link state an exchange in progress relies on; it skips its turn.
        if (!com_->busy()) {
            FindPrinter();
            showUsbPresence();
            rereadAfterReplug();
        }
        home_->blinkAddPrinter();
    });
}

void Tmain::tmr2Timer() {
    // A long exchange lets timers run while it waits; the first connect comes after it.
    if (com_->busy()) {
        tmr2.start();
        return;
    }
    if (options_.connectAddress.isEmpty())
        btn_connectClick();
    else
        connectTo(options_.connectAddress);
}
