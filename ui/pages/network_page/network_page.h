#pragma once
// The Network page: fixed or DHCP addressing of the print server's eth0 and wlan interfaces, the
// Wi-Fi access-point scan with SSID and password, and Wi-Fi on or off.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "compacket.h"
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

    // set_network_page_value: asks the device and shows both interfaces in the page's order.
    // Leaves the access-point list, the password, the UTF8 box and the scan list alone. An empty
    // reply changes nothing; a reply lacking a member shows what came before it, then throws.
    void fill() override;

    // The scan list (wlan_ap_list): the access points of the last scan that found any. The page
    // keeps it, since nothing else reads it; it lives as long as the page.
    const std::vector<lumo::AccessPoint>& wlan_ap_list() const { return wlan_ap_list_; }

private:
    void apply(const lumo::NetworkSettings& s);
    void set_wlan_ap_value();
    void addAccessPoints(const std::vector<lumo::AccessPoint>& points);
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
    std::vector<lumo::AccessPoint> wlan_ap_list_;
};
