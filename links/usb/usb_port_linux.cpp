// The Linux backend of the USB link: the usblp device node (or a test's pseudo-terminal),
// opened non-blocking and waited on with poll(2).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "usb_port.h"

namespace lumo {

namespace {

// errno values a node gives once its device has gone: usblp says ENODEV or EIO, a
// pseudo-terminal whose other end closed says EIO.
bool deviceGone(int e) {
    return e == EIO || e == ENODEV || e == EPIPE || e == ESHUTDOWN || e == ENXIO;
}

class LinuxUsbPort : public UsbPort {
public:
    explicit LinuxUsbPort(int fd) : fd_(fd) {}
    ~LinuxUsbPort() override { ::close(fd_); }
    LinuxUsbPort(const LinuxUsbPort&) = delete;
    LinuxUsbPort& operator=(const LinuxUsbPort&) = delete;

    Io readSome(uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        const ssize_t got = retry([&] { return ::read(fd_, buf, len); });
        if (got > 0) {
            n = size_t(got);
            return Io::Done;
        }
        if (got == 0) return Io::Gone;  // end of file: the other end hung up
        return failure(errno);
    }

    Io writeSome(const uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        const ssize_t put = retry([&] { return ::write(fd_, buf, len); });
        if (put > 0) {
            n = size_t(put);
            return Io::Done;
        }
        if (put == 0) return Io::Again;
        return failure(errno);
    }

    void waitReadable(int ms) override { wait(POLLIN, ms); }
    void waitWritable(int ms) override { wait(POLLOUT, ms); }
    // A hung-up node polls readable too, with nothing to read: the device is gone, and the
    // next write says so, rather than pass for a device that answered early.
    bool hasInput() override {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0 &&
               (p.revents & (POLLHUP | POLLERR)) == 0;
    }

private:
    template <typename Call>
    static ssize_t retry(Call call) {
        ssize_t r;
        do r = call();
        while (r < 0 && errno == EINTR);
        return r;
    }

    static Io failure(int e) {
        if (e == EAGAIN || e == EWOULDBLOCK) return Io::Again;
        return deviceGone(e) ? Io::Gone : Io::Failed;
    }

    // A hang-up also ends the wait; the next read or write then reports it.
    void wait(short events, int ms) {
        pollfd p{fd_, events, 0};
        ::poll(&p, 1, ms);
    }

    int fd_;
};

}  // namespace

UsbOpenFailure openFailureFromSystemError(int error) {
    switch (error) {
        case 0:
            return UsbOpenFailure::None;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return UsbOpenFailure::Absent;
        case EBUSY:
            return UsbOpenFailure::Busy;
        case EACCES:
        case EPERM:
            return UsbOpenFailure::Denied;
        default:
            return UsbOpenFailure::Failed;
    }
}

std::string systemErrorText(int error) {
    return std::strerror(error);
}

UsbOpenResult openUsbPort(const std::string& node) {
    UsbOpenResult r;
    if (node.empty()) return r;
    int fd;
    do fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        r.systemError = errno;
        r.failure = openFailureFromSystemError(errno);
        return r;
    }
    r.port = std::make_unique<LinuxUsbPort>(fd);
    r.failure = UsbOpenFailure::None;
    return r;
}

}  // namespace lumo
