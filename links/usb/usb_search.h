#pragma once
// Lists the USB devices present, one identity text each: the presence poll's view of the
// system. One backend per operating system; tests hand the link a search of their own.
#include <memory>
#include <string>
#include <vector>

namespace lumo {

class UsbSearch {
public:
    virtual ~UsbSearch() = default;
    // Appends the identity text of every USB device interface present, in the order the
    // system enumerates them.
    virtual void SearchDevice(std::vector<std::string>& list) = 0;
    // The device node an identity text names, to open and to show; empty when the device has
    // none (on Linux: no driver made one for it).
    virtual std::string nodeOf(const std::string& identity) const = 0;
};

// The system's own search. The roots are where Linux keeps sysfs and the device nodes; the
// Windows search asks SetupAPI and ignores them.
std::unique_ptr<UsbSearch> systemUsbSearch(const std::string& sysfsRoot,
                                           const std::string& devRoot);

}  // namespace lumo
