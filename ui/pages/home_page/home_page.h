#pragma once
// The Home page: what the connected print server reports about itself, from one
// get_system_info query, with the buttons to connect, refresh and add a printer.
#include <QColor>
#include <memory>

#include "pages/page.h"

namespace Ui {
class HomePage;
}
namespace lumo {
struct SystemInfoHome;
}

class HomePage : public Page {
    Q_OBJECT
public:
    explicit HomePage(PageContext& ctx, QWidget* parent = nullptr);
    ~HomePage() override;

    // set_info_page_value: asks the device, then empties the page and shows the reply in the
    // page's order. A reply lacking a member shows what came before it, then throws. Without a
    // reply the page stays as it was.
    void fill() override;
    // The Refresh button's work: fill when a device is ready, else nothing.
    void refresh();
    // The vertical extent of the scroll box's contents.
    void setScrollRange(int height);
    // Alternates the Add Printer caption between black and red; the main window's timer calls it.
    void blinkAddPrinter();
    // The print-server addresses shown for eth0 and wlan, as the printer wizard lists them.
    QStringList printServerAddresses() const;

signals:
    // Connect... pressed: the main window runs the connect flow.
    void connectRequested();
    // Print servers pressed: the main window opens the fleet view.
    void fleetRequested();
    // A fill showed a whole reply; name is the print server's name as shown.
    void filled(const QString& name);
    // A fill got no reply and the link could not say why: the page keeps what it showed.
    void unanswered();

private:
    void apply(const lumo::SystemInfoHome& info);
    void clearDeviceFields();
    void openPrinterWizard();

    std::unique_ptr<Ui::HomePage> ui;
    QColor addPrinterColour_{128, 0, 0};  // maroon until the first tick
};
