// The Windows USB backend end to end, as the link uses it: lists the USB device interfaces and
// opens the print server's. scripts/test-windows.sh runs it under wine, where none is present.
// Exit status: 0 found and opened, 1 not found or not opened.
#include <cstdio>
#include <string>
#include <vector>

#include "usb_identity.h"
#include "usb_port.h"
#include "usb_search.h"

int main() {
    const auto search = lumo::systemUsbSearch({}, {});
    std::vector<std::string> list;
    search->SearchDevice(list);
    for (const std::string& path : list) std::printf("%s\n", path.c_str());
    const std::string* found = lumo::firstMatch(list, lumo::matchPattern(lumo::kVid, lumo::kPid));
    if (!found) {
        std::printf("no print server found (%zu USB device interfaces listed)\n", list.size());
        return 1;
    }
    const lumo::UsbOpenResult r = lumo::openUsbPort(search->nodeOf(*found));
    if (!r.port) {
        std::printf("print server found, open failed: %s (error %d)\n",
                    lumo::systemErrorText(r.systemError).c_str(), r.systemError);
        return 1;
    }
    std::printf("print server found and opened\n");
    return 0;
}
