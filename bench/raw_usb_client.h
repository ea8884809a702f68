#pragma once
// The USB baseline: a minimal blocking POSIX client of a device node that sends the same bytes
// as the tool, one open, request, reply and close per exchange.
#include <QByteArray>
#include <cstddef>
#include <string>

namespace lumo::bench {

class RawUsbClient {
public:
    explicit RawUsbClient(std::string node) : node_(std::move(node)) {}
    ~RawUsbClient() { close(); }
    RawUsbClient(const RawUsbClient&) = delete;
    RawUsbClient& operator=(const RawUsbClient&) = delete;

    void open();
    void send(const char* data, size_t n);
    // Reads one reply frame (header, then the body it announces) and returns its body.
    QByteArray readFrame();
    void close();

private:
    void readExactly(char* out, size_t n);
    std::string node_;
    int fd_ = -1;
};

}  // namespace lumo::bench
