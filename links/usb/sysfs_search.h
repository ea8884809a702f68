#pragma once
// The Linux search: the USB devices sysfs lists, each with the device node the printer driver
// (usblp) made for its printer interface.
//
// Identity text: "usb#vid_VVVV&pid_PPPP#DEVICE#NODE", for example
// "usb#vid_0525&pid_a4a8#1-1#/dev/usb/lp0". The ids are sysfs's own (lower-case hexadecimal),
// DEVICE is the sysfs name (bus-port path) and NODE the device node to open. NODE is empty when
// no driver made one (usblp not loaded or not bound), so the open can say so.
#include <string>

#include "usb_search.h"

namespace lumo {

class SysfsSearch : public UsbSearch {
public:
    // sysfsRoot: where sysfs is mounted ("/sys"); devRoot: where the device nodes are ("/dev").
    SysfsSearch(std::string sysfsRoot, std::string devRoot);
    void SearchDevice(std::vector<std::string>& list) override;
    std::string nodeOf(const std::string& identity) const override;

private:
    std::string sysfsRoot_;
    std::string devRoot_;
};

std::string sysfsIdentity(const std::string& vid, const std::string& pid, const std::string& device,
                          const std::string& node);
// NODE of an identity text made by sysfsIdentity; empty for any other text.
std::string sysfsNode(const std::string& identity);

}  // namespace lumo
