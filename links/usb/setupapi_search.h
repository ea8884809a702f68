#pragma once
// The Windows search: the USB device interfaces SetupAPI lists as present. The identity text is
// the interface's device path, which is also what the link opens. Plain Win32 C++, no Qt.
#include "usb_search.h"

namespace lumo {

class SetupApiSearch : public UsbSearch {
public:
    void SearchDevice(std::vector<std::string>& list) override;
    std::string nodeOf(const std::string& identity) const override { return identity; }
};

}  // namespace lumo
