#pragma once
// The Network page: fixed or DHCP addressing of the print server's eth0 and wlan interfaces, the
// Wi-Fi access-point scan with SSID and password, and Wi-Fi on or off.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "compacket.h"
#include "pages/device_fields.h"
#include "pages/page.h"
#include "settings_replies.h"

namespace Ui {
class NetworkPage;
}
class QComboBox;
class QLineEdit;

class NetworkPage : public Page {
    Q_OBJECT
public:
    NetworkPage(PageContext& ctx, QWidget* parent = nullptr);
    ~NetworkPage() override;

    // set_network_page_value: empties both interfaces' controls, asks the device and shows both
    // interfaces in the page's order. Leaves the access-point list, the password, the UTF8 box
    // and the scan list alone. A reply lacking a member shows what came before it, then throws;
    // controls it did not reach stay blank and send nothing until the user fills them.
    void fill() override;
    void languageChanging() override;
    void languageChanged() override;

    // The scan list (wlan_ap_list): the access points of the last scan that found any. The page
    // keeps it, since nothing else reads it; it lives as long as the page.
    const std::vector<lumo::AccessPoint>& wlan_ap_list() const { return wlan_ap_list_; }

private:
    void apply(const lumo::NetworkSettings& s);
    void set_wlan_ap_value();
    void addAccessPoints(const std::vector<lumo::AccessPoint>& points);
    void addDeviceFields();
    // The list's own prompt ("Press Scan ...") in either language: never an SSID.
    bool isScanPrompt(const QString& text) const;
    // Tests ip, mask, gateway and dns in turn; shows msg001..msg004 for the first that fails.
    bool check_ip_input(const lumo::TNetInfo& record);
    lumo::TNetInfo record(const QComboBox* dhcp, const QLineEdit* ip, const QLineEdit* mask,
                          const QLineEdit* gateway, const QLineEdit* dns) const;
    // One setting command: check ready, ask the question, then run send, which reads the
    // controls, may stop (returning false, having said why) and otherwise sends; then report.
    void modify(const char* question, const std::function<bool(QByteArray& reply)>& send);
    bool sendEth0(QByteArray& reply);
    bool sendWlan(QByteArray& reply);

    std::unique_ptr<Ui::NetworkPage> ui;
    DeviceFields fields_;
    std::vector<lumo::AccessPoint> wlan_ap_list_;
    QString shownNetwork_;  // what the list showed before a language switch
};
