// The Windows backend of the USB link: the device path opened with CreateFileW, synchronous.
// A read blocks until the device sends something, as the device's own tools do.
#include <windows.h>

#include <string>

#include "usb_identity.h"
#include "usb_port.h"

namespace lumo {

namespace {

bool deviceGone(DWORD e) {
    return e == ERROR_DEVICE_NOT_CONNECTED || e == ERROR_GEN_FAILURE || e == ERROR_FILE_NOT_FOUND ||
           e == ERROR_BAD_COMMAND || e == ERROR_OPERATION_ABORTED || e == ERROR_DEVICE_REMOVED;
}

class WindowsUsbPort : public UsbPort {
public:
    explicit WindowsUsbPort(HANDLE handle) : handle_(handle) {}
    ~WindowsUsbPort() override { CloseHandle(handle_); }
    WindowsUsbPort(const WindowsUsbPort&) = delete;
    WindowsUsbPort& operator=(const WindowsUsbPort&) = delete;

    Io readSome(uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        DWORD got = 0;
        if (!ReadFile(handle_, buf, chunk(len), &got, nullptr)) return failure();
        n = got;
        return got > 0 ? Io::Done : Io::Again;
    }

    Io writeSome(const uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        DWORD put = 0;
        if (!WriteFile(handle_, buf, chunk(len), &put, nullptr)) return failure();
        n = put;
        return put > 0 ? Io::Done : Io::Again;
    }

    // A synchronous handle has nothing to wait on: pause, so a device that returns empty reads
    // is asked again without spinning.
    void waitReadable(int ms) override { Sleep(DWORD(ms > 0 ? ms : 0)); }
    void waitWritable(int ms) override { Sleep(DWORD(ms > 0 ? ms : 0)); }
    // A synchronous handle cannot be asked without reading.
    bool hasInput() override { return false; }

private:
    static DWORD chunk(size_t len) { return len > MAXDWORD ? MAXDWORD : DWORD(len); }
    static Io failure() { return deviceGone(GetLastError()) ? Io::Gone : Io::Failed; }

    HANDLE handle_;
};

}  // namespace

UsbOpenFailure openFailureFromSystemError(int error) {
    switch (DWORD(error)) {
        case ERROR_SUCCESS:
            return UsbOpenFailure::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
            return UsbOpenFailure::Absent;
        // The printer driver refuses a second opener with access denied.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return UsbOpenFailure::Busy;
        default:
            return UsbOpenFailure::Failed;
    }
}

std::string systemErrorText(int error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(error), 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "system error " + std::to_string(error) : s;
}

UsbOpenResult openUsbPort(const std::string& node) {
    UsbOpenResult r;
    const std::wstring path = wideDevicePath(node);
    if (path.empty()) return r;
    const HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        r.systemError = int(GetLastError());
        r.failure = openFailureFromSystemError(r.systemError);
        return r;
    }
    r.port = std::make_unique<WindowsUsbPort>(h);
    r.failure = UsbOpenFailure::None;
    return r;
}

}  // namespace lumo
