// How a device's identity text is judged against the print server's ids, and the device path as
// Windows opens it. Plain C++ (no Qt): built into the Linux tests and into the Windows tests
// that scripts/test-windows.sh runs under wine.
#include "usb_identity.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

const std::string kWin =
    "\\\\?\\usb#vid_0525&pid_a4a8#6&2f3a1b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const std::string kWinUpper =
    "\\\\?\\USB#VID_0525&PID_A4A8#6&2f3a1b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

}  // namespace

TEST(UsbIdentity, TheFirstIdentityCarryingThePatternIsTheOneFound) {
    using List = std::vector<std::string>;
    const std::string printServer = matchPattern(kVid, kPid);
    ASSERT_EQ(printServer, "vid_0525&pid_a4a8");
    const struct {
        List list;
        std::string pattern;
        int found;  // index into list, -1 when none matches
    } cases[] = {
        {{}, printServer, -1},
        {{kWin}, printServer, 0},
        {{kWinUpper}, printServer, -1},  // ids in capitals are another spelling
        {{kWinUpper, "usb#vid_046d&pid_c52b#1-1#", "a " + printServer, "b " + printServer},
         printServer,
         2},
        // An empty pattern would match every device; it matches none.
        {{kWin, ""}, "", -1},
        {{kWin}, matchPattern("046d", "c52b"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.list) + " / " + c.pattern);
        const std::string* found = firstMatch(c.list, c.pattern);
        if (c.found < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, &c.list[size_t(c.found)]);  // the entry itself, not a copy
        }
    }
}

TEST(UsbIdentity, WindowsDevicePathWidensAsciiAndRefusesAnythingElse) {
    const struct {
        std::string path;
        std::wstring wide;
    } cases[] = {
        {kWin, L"\\\\?\\usb#vid_0525&pid_a4a8#6&2f3a1b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
        {"\\\\?\\usb#caf\xc3\xa9", L""},
        {std::string("a\0b", 3), L""},
        {"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(wideDevicePath(c.path), c.wide) << c.path;
}
