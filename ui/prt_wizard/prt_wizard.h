#pragma once
// The printer installation wizard, opened by the Home page's Add Printer button: sets up a
// printer that prints to a print server over the network. On Windows it starts the port
// script, the add-printer wizard and the printers folder; elsewhere it makes a CUPS queue with
// lpadmin and opens the printer settings.
#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class Tprt_wizard;
}
namespace lumo::platform {
class Launcher;
}

// The addresses the Home page's eth0 and wlan lines ("ADDRESS | MAC") show, eth0 first: each
// line's text before its first blank. A line without a blank, or an empty one, gives none.
QStringList printServerAddresses(const QString& eth0Line, const QString& wlanLine);

class Tprt_wizard : public QDialog {
    Q_OBJECT
public:
    // eth0Line and wlanLine: the Home page's lines. launcher starts the tools and opens the
    // printer settings; the system's when none is given.
    Tprt_wizard(const QString& language, const QString& eth0Line, const QString& wlanLine,
                QWidget* parent = nullptr, lumo::platform::Launcher* launcher = nullptr);
    ~Tprt_wizard() override;

    // Sets up the port (Windows) or the queue (CUPS, with the PPD file ppdPath when not empty)
    // named name for ip:port. False when the queue was not set up: the user kept a queue that
    // prints elsewhere, or lpadmin failed (its message shown).
    bool add_tcp_ip_port(const QString& name, const QString& ip, int port,
                         const QString& ppdPath = {});

private:
    void FormCreate(const QString& eth0Line, const QString& wlanLine);
    void btn1Click();
    void btn2Click();

    bool checkDriverFile();
    bool checkPortData();
    bool refuse(QWidget* control, const QString& text);
    QString driverPath() const;
    void launchWindowsTools();
    void installCupsQueue();
    bool addCupsQueue(const QString& name, const QString& uri, const QString& ppdPath);
    void openPrinterSettings(const QString& queue);

    std::unique_ptr<Ui::Tprt_wizard> ui;
    std::unique_ptr<lumo::platform::Launcher> ownLauncher_;
    lumo::platform::Launcher* launcher_;
    QString language_;
};
