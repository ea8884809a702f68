// The Windows USB backend as the system answers it: the search, opens that fail for a reason the
// user can act on, the system's own words for an error, and I/O that fails without passing for
// bytes moved. Run under wine by scripts/test-windows.sh, where no USB device is present.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "usb_port.h"
#include "usb_search.h"

using namespace lumo;

namespace {

constexpr int kGenerousMs = 10000;

// A file of its own in the temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& content = {}) {
        char dir[MAX_PATH + 1] = {};
        char name[MAX_PATH + 1] = {};
        if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "lum", 0, name)) return;
        path_ = name;
        const HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        DWORD put = 0;
        WriteFile(h, content.data(), DWORD(content.size()), &put, nullptr);
        CloseHandle(h);
    }
    ~TempFile() {
        if (!path_.empty()) DeleteFileA(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readAll(UsbPort& port) {
    std::string got;
    uint8_t buf[64];
    size_t n = 0;
    while (port.readSome(buf, sizeof buf, n) == UsbPort::Io::Done)
        got.append(reinterpret_cast<const char*>(buf), n);
    return got;
}

}  // namespace

TEST(SetupApiSearch, KeepsWhatTheListHeldAndAddsOnlyDevicePaths) {
    std::vector<std::string> list{"held before"};
    const auto search = systemUsbSearch({}, {});
    search->SearchDevice(list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "held before");
    // Under wine no USB device is present; on a real system every entry is an interface path.
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_EQ(list[i].rfind("\\\\?\\", 0), 0u) << list[i];
        EXPECT_EQ(search->nodeOf(list[i]), list[i]);
    }
}

TEST(WindowsUsbPort, OpenFailuresSayWhyWithTheSystemsCode) {
    const struct {
        const char* what;
        std::string path;
        UsbOpenFailure failure;
        std::vector<DWORD> codes;  // GetLastError() of the open; empty: no open was tried
    } cases[] = {
        {"a device unplugged meanwhile",
         "\\\\?\\usb#vid_0525&pid_a4a8#5&1a2b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         UsbOpenFailure::Absent,
         {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
        {"a folder that does not exist",
         "C:\\no such folder\\lumo\\lp0",
         UsbOpenFailure::Absent,
         {ERROR_PATH_NOT_FOUND}},
        {"a path that is not ASCII", "\\\\?\\usb#caf\xc3\xa9", UsbOpenFailure::Absent, {}},
        {"an empty path", "", UsbOpenFailure::Absent, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UsbOpenResult r = openUsbPort(c.path);
        EXPECT_FALSE(r.port);
        EXPECT_EQ(r.failure, c.failure);
        if (c.codes.empty()) {
            EXPECT_EQ(r.systemError, 0);
        } else {
            EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), DWORD(r.systemError)),
                      c.codes.end())
                << r.systemError;
        }
    }
}

// The printer driver admits one opener; a second is refused as busy, not as a missing device.
TEST(WindowsUsbPort, ANodeHeldByAnotherProgramIsBusy) {
    const TempFile file;
    ASSERT_FALSE(file.path().empty());
    const HANDLE holder = CreateFileA(file.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const UsbOpenResult r = openUsbPort(file.path());
    CloseHandle(holder);
    EXPECT_FALSE(r.port);
    EXPECT_EQ(r.failure, UsbOpenFailure::Busy);
    EXPECT_EQ(DWORD(r.systemError), DWORD(ERROR_SHARING_VIOLATION));
}

TEST(WindowsUsbPort, ErrorTextIsTheSystemsOwnWordsOrTheCode) {
    const std::string notFound = systemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(notFound.empty());
    EXPECT_EQ(notFound.find("system error"), std::string::npos) << notFound;
    EXPECT_EQ(notFound.find_first_of("\r\n"), std::string::npos) << notFound;
    EXPECT_NE(notFound.back(), '.') << notFound;
    EXPECT_NE(systemErrorText(ERROR_SHARING_VIOLATION), notFound);
    // A code no message describes (the customer bit is set) still names itself.
    EXPECT_EQ(systemErrorText(0x20001234), "system error 536875572");
}

TEST(WindowsUsbPort, MovesBytesAndTellsAnEmptyReadFromAFailure) {
    const TempFile file("reply");
    ASSERT_FALSE(file.path().empty());
    UsbOpenResult r = openUsbPort(file.path());
    ASSERT_TRUE(r.port) << systemErrorText(r.systemError);
    EXPECT_EQ(r.failure, UsbOpenFailure::None);
    UsbPort& port = *r.port;
    EXPECT_EQ(readAll(port), "reply");
    uint8_t byte = 0;
    size_t n = 99;
    EXPECT_EQ(port.readSome(&byte, 1, n), UsbPort::Io::Again);  // nothing more: not an error
    EXPECT_EQ(n, 0u);
    const uint8_t request[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(port.writeSome(request, sizeof request, n), UsbPort::Io::Done);
    EXPECT_EQ(n, sizeof request);
    EXPECT_FALSE(port.hasInput());  // a synchronous handle is never asked without a read
}

// The far end of a named pipe stands in for a device that stopped answering: each read and
// write is refused, never taken for "nothing yet" (which would wait out the link's limit).
TEST(WindowsUsbPort, IoOnANodeWhoseFarEndIsGoneIsRefused) {
    const std::string path = "\\\\.\\pipe\\lumo-usb-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE server =
        CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                         4096, DWORD(kGenerousMs), nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    UsbOpenResult r = openUsbPort(path);
    ASSERT_TRUE(r.port) << systemErrorText(r.systemError);
    UsbPort& port = *r.port;
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(server, "{}", 2, &put, nullptr));
    uint8_t buf[8];
    size_t n = 0;
    ASSERT_EQ(port.readSome(buf, sizeof buf, n), UsbPort::Io::Done);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), n), "{}");

    CloseHandle(server);
    n = 99;
    const UsbPort::Io read = port.readSome(buf, sizeof buf, n);
    EXPECT_TRUE(read == UsbPort::Io::Gone || read == UsbPort::Io::Failed) << int(read);
    EXPECT_EQ(n, 0u);
    n = 99;
    const UsbPort::Io write = port.writeSome(buf, 1, n);
    EXPECT_TRUE(write == UsbPort::Io::Gone || write == UsbPort::Io::Failed) << int(write);
    EXPECT_EQ(n, 0u);
}
