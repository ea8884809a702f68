#pragma once
// One opened USB device node and the raw I/O of an exchange on it, without waits of its own
// beyond the ones asked for. Plain C++ (no Qt); one backend per operating system.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lumo {

class UsbPort {
public:
    enum class Io {
        Done,   // n bytes moved (at least one)
        Again,  // nothing moved now; wait and try again
        Gone,   // the device went away: unplugged, or its node hung up
        Failed  // any other refusal
    };
    virtual ~UsbPort() = default;
    virtual Io readSome(uint8_t* buf, size_t len, size_t& n) = 0;
    virtual Io writeSome(const uint8_t* buf, size_t len, size_t& n) = 0;
    // Block until the node has bytes (or room for more), hangs up, or ms have passed.
    virtual void waitReadable(int ms) = 0;
    virtual void waitWritable(int ms) = 0;
    // True when the device has sent bytes that wait to be read; never blocks.
    virtual bool hasInput() = 0;
};

// Why a node did not open, in the terms the user can act on.
enum class UsbOpenFailure {
    None,
    Absent,  // no such node any more: the device was unplugged meanwhile
    Busy,    // another program holds it (the printer driver admits one opener)
    Denied,  // this user may not open it
    Failed   // anything else
};

struct UsbOpenResult {
    std::unique_ptr<UsbPort> port;
    UsbOpenFailure failure = UsbOpenFailure::Absent;
    int systemError = 0;  // errno on Linux, GetLastError() on Windows
};

UsbOpenResult openUsbPort(const std::string& node);

// The failure a system error code of an open stands for.
UsbOpenFailure openFailureFromSystemError(int error);

// The system's own words for that error code.
std::string systemErrorText(int error);

}  // namespace lumo
