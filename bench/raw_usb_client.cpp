/*
 * Blocking reads and writes on a device node, used in a fixed order: open(), then send() and
 * readFrame(), then close(). All of them share fd_, which is -1 while no node is open; a failed
 * call throws std::runtime_error, and closing is left to close() or the destructor.
 */
#include "raw_usb_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace lumo::bench {

namespace {

constexpr size_t kHeaderBytes = 8;

}  // namespace

void RawUsbClient::open() {
    do fd_ = ::open(node_.c_str(), O_RDWR | O_NOCTTY);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw std::runtime_error("raw USB client: cannot open " + node_);
}

void RawUsbClient::send(const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw std::runtime_error("raw USB client: write failed");
        data += w;
        n -= size_t(w);
    }
}

void RawUsbClient::readExactly(char* out, size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd_, out, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw std::runtime_error("raw USB client: device hung up");
        out += r;
        n -= size_t(r);
    }
}

QByteArray RawUsbClient::readFrame() {
    unsigned char head[kHeaderBytes];
    readExactly(reinterpret_cast<char*>(head), kHeaderBytes);
    // The body length is little-endian in header bytes 2 and 3: 0x10 and 0x01 give 16 + 256 = 272
    // bytes.
    QByteArray body(head[2] | (head[3] << 8), '\0');
    readExactly(body.data(), size_t(body.size()));
    return body;
}

void RawUsbClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace lumo::bench
