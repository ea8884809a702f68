// Links the Windows USB backend in the cross-compile check: lists the USB device interfaces and
// opens the print server's, as the link would. Built, never run here.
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
    if (!found) return 1;
    const lumo::UsbOpenResult r = lumo::openUsbPort(search->nodeOf(*found));
    std::printf("open: %s (error %d)\n", r.port ? "yes" : "no", r.systemError);
    return r.port ? 0 : 1;
}
