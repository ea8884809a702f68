#pragma once
// Plays the print server on the master side of a pseudo-terminal in raw mode. The USB link opens
// the slave through a device node of a tree of its own, as it would /dev/usb/lp0.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumo::test {

class PtyDevice {
public:
    // How long the device side waits for the link before giving up: a bound, not a pace.
    static constexpr int kGenerousMs = 20000;

    PtyDevice() {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        slaveName_ = ttyname(slave_);
    }
    ~PtyDevice() {
        unplug();
        ::close(slave_);
    }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& slaveName() const { return slaveName_; }

    // The next n bytes the link wrote; fewer when it stopped sending.
    QByteArray receive(int n) {
        QByteArray got;
        char chunk[4096];
        while (got.size() < n && waitFor(POLLIN)) {
            const ssize_t r =
                ::read(master_, chunk, std::min<size_t>(sizeof chunk, n - got.size()));
            if (r > 0) got.append(chunk, r);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        return got;
    }

    // Sends all of bytes as far as the link reads them.
    void send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size() && waitFor(POLLOUT)) {
            const ssize_t w = ::write(master_, bytes.constData() + sent, bytes.size() - sent);
            if (w > 0) sent += w;
            if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        }
    }

    // The cable pulled: the slave hangs up.
    void unplug() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // Ends the waits of receive and send at once.
    void stop() { stopped_ = true; }

private:
    bool waitFor(short events) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
        while (!stopped_ && master_ >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, events, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    int master_ = -1;
    int slave_ = -1;  // held so the terminal lives while the link's node is closed
    std::string slaveName_;
    std::atomic<bool> stopped_{false};
};

// Runs the device's part of an exchange on its own thread while the link runs on the test's.
class Play {
public:
    Play(PtyDevice& device, std::function<void(PtyDevice&)> script)
        : device_(device), thread_([this, s = std::move(script)] { s(device_); }) {}
    ~Play() { finish(true); }
    // Waits for the script to end; a script still waiting for the link stops waiting.
    void finish(bool stopWaiting = false) {
        if (stopWaiting) device_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    PtyDevice& device_;
    std::thread thread_;
};

}  // namespace lumo::test
