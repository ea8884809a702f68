#pragma once
// The Reboot page: restarts the print server, starts the outside program for virtual USB ports
// ([tools] usb_client) and links to the page where that program can be downloaded.
#include <QColor>
#include <memory>

#include "pages/page.h"

namespace Ui {
class RebootPage;
}

class RebootPage : public Page {
    Q_OBJECT
public:
    // The link's text colours in the system's notation (blue high, red low): orange-brown, red.
    static constexpr int kLinkColour = 27607;
    static constexpr int kLinkHoverColour = 255;
    static QColor systemColour(int value);

    explicit RebootPage(PageContext& ctx, QWidget* parent = nullptr);
    ~RebootPage() override;

    // Asks with msg010, sends "reboot" and reports msg023 whatever the device answered.
    void btn6Click();
    // Starts the virtual USB port software.
    void btn11Click();
    // The link: opens the download page; turns red under the mouse.
    void lbl47Click();
    void lbl47MouseMove();
    void lbl47MouseLeave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reboot();
    void setLinkColour(int value);

    std::unique_ptr<Ui::RebootPage> ui;
};
