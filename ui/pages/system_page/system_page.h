#pragma once
// The System page: the print server's name, print mode, automatic reboot, receive time-out,
// heartbeat, mDNS, eth0 MAC address and USB socket ports, each changed by its own "Modify".
#include <QByteArray>
#include <functional>
#include <memory>

#include "pages/device_fields.h"
#include "pages/page.h"

namespace Ui {
class SystemPage;
}
namespace lumo {
struct SystemSettings;
}

class SystemPage : public Page {
    Q_OBJECT
public:
    SystemPage(PageContext& ctx, QWidget* parent = nullptr);
    ~SystemPage() override;

    // set_system_page_value: empties the page, asks the device and shows the reply in the page's
    // order. Settings the device does not report switch their controls off until a fill finds
    // them again. A reply lacking a required member shows what came before it, then throws; the
    // controls it did not reach stay blank and send nothing until the user fills them.
    void fill() override;

signals:
    // "Remote printing parameters" pressed: the main window opens that dialog.
    void remoteParametersRequested();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void apply(const lumo::SystemSettings& s);
    // One "Modify": check ready, ask the question, then send (which reads and converts the
    // controls first, so a bad entry sends nothing) and report the device's answer.
    void modify(const char* question, const std::function<void(QByteArray& reply)>& send);
    void connectModify();
    void addDeviceFields();

    std::unique_ptr<Ui::SystemPage> ui;
    DeviceFields fields_;
};
