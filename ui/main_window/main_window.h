#pragma once
// The main window: the top menu of five pages, the page area and the status bar. It owns the
// connection state every command uses (link type, ready state, device address), the links, the
// one ComPacket, and the discovery listener with its device list, and runs the connect flow.
// The scan list of the last access-point scan lives in the Network page, which lives as long.
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

#include "config.h"
#include "main_window/qt_translation.h"
#include "page_context.h"

class QLabel;
class ClickLabel;
class HomePage;
class Page;
namespace Ui {
class Tmain;
}
namespace lumo {
class ComPacket;
class DeviceList;
class DiscoveryListener;
class NetLink;
class UsbLink;
class DeferredLink;
}  // namespace lumo

class Tmain : public QMainWindow, public PageContext {
    Q_OBJECT
public:
    // Where the window finds what it reads; the program passes the copy's own places.
    struct Options {
        QString configPath;  // config.ini, read at start-up, written on a language switch
        QString dataDir;     // holds css/logo.png; ends with a separator
        // Overrides [network] discovery_port; 0 picks a free port (see discoveryPort()).
        std::optional<quint16> discoveryPort;
        // When set, the first connect goes to this address over the network link without the
        // dialogs, in place of the connection-type dialog.
        QString connectAddress;
    };

    // Page indexes of pgc.
    enum PageIndex { kHome = 0, kSystem, kNetwork, kUpdate, kReboot, kPageCount };
    // Status bar panels.
    enum Panel {
        kPanelUsb = 0,
        kPanelAddress,
        kPanelMessage,
        kPanelDeviceNo,
        kPanelPlatform,
        kPanelEmpty,
        kPanelCount
    };
    // isready values: only kReady lets the pages talk to the device.
    static constexpr int kNotChosen = 0, kReady = 1, kConnecting = 7;

    explicit Tmain(Options options, QWidget* parent = nullptr);
    ~Tmain() override;

    // PageContext
    lumo::ComPacket& com() override;
    int ctype() const override { return ctype_; }
    bool isReady() const override { return isready_ == kReady; }
    QString language() const override { return language_; }
    bool remote() const override { return config_.remote; }
    QWidget* mainWindow() override { return this; }
    const lumo::Config& config() const override { return config_; }
    void setDeviceNumber(const QString& text) override { setStatus(kPanelDeviceNo, text); }
    // On the USB link: a fresh presence poll, and err_usb_absent when nothing is plugged in.
    void requireDevice() override;

    int isready() const { return isready_; }
    QString statusText(Panel panel) const;
    // What the status bar says while an exchange waits; empty otherwise.
    QString waitText() const;
    // The address the network link connects to: the device address panel.
    QString deviceAddress() const { return statusText(kPanelAddress); }
    // The port the discovery listener is bound to; 0 when it could not start.
    quint16 discoveryPort() const;
    const lumo::DeviceList& deviceList() const;
    Page* page(int index) const { return pages_.at(index); }
    HomePage* homePage() const { return home_; }
    int currentPage() const;

    // Handlers; each shows the standard error box when something fails.
    void btn_connectClick();
    void connectTo(const QString& address);
    // The print servers dialog; its Connect goes on as connectTo.
    void openFleetView();
    void showPage(int index);
    void switchLanguage(const QString& code);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildPages();
    void addPageShortcuts();
    void focusPage(int index);
    void keepPagesInReach();
    void buildStatusBar();
    void styleMenu();
    void loadLogo();
    void startDiscovery();
    void paintMenu(int index);
    void pageShown(int index);
    void runWaitDialog();
    void handOver(const QString& address);
    void setStatus(Panel panel, const QString& text);
    void Panel1Resize();
    void pnl2Resize();
    void FindPrinter();
    void showUsbPresence();
    void rereadAfterReplug();
    void tmr1Timer();
    void tmr2Timer();
    void saveLanguage();
    void applyLanguage();
    void markLanguageLabel();
    void showConnectMessage();
    void showWaiting(bool waiting);

    std::unique_ptr<Ui::Tmain> ui;
    Options options_;
    lumo::Config config_;
    QString language_;
    int ctype_ = 0;
    int isready_ = kNotChosen;
    bool isFindPrint_ = false;
    bool flowRunning_ = false;
    bool shown_ = false;

    std::unique_ptr<lumo::NetLink> netLink_;
    std::unique_ptr<lumo::UsbLink> usbLink_;
    std::unique_ptr<lumo::DeferredLink> mqttLink_;
    std::unique_ptr<lumo::ComPacket> com_;
    lumo::DiscoveryListener* idpsrvr1 = nullptr;

    std::array<Page*, kPageCount> pages_{};
    HomePage* home_ = nullptr;
    std::array<ClickLabel*, kPageCount> menu_{};
    std::array<QLabel*, kPanelCount> panels_{};
    QLabel* waitPanel_ = nullptr;
    QTimer tmr1, tmr2;
    QtTranslation qtTranslation_;
    bool connectMessageShown_ = false;
    // A reply lost with the USB cable: the page is read again once the poll has seen the
    // device go and come back.
    enum class Replug { None, AwaitGone, AwaitBack };
    Replug replug_ = Replug::None;
};
