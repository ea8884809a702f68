/*
 * Exchanges frames over one blocking TCP connection. open comes first, then send and readFrame in
 * turn; a failed connect, send or read throws std::runtime_error.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lumo::bench {

void RawClient::open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Small writes go out at once instead of waiting for earlier data to be acknowledged.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("raw client: connect failed");
}

void RawClient::send(const char* data, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t w = ::send(fd_, data, n, MSG_NOSIGNAL);
        if (w <= 0) throw std::runtime_error("raw client: send failed");
        data += w;
        n -= size_t(w);
    }
}

void RawClient::readExactly(char* out, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd_, out, n, 0);
        if (r <= 0) throw std::runtime_error("raw client: connection closed");
        out += r;
        n -= size_t(r);
    }
}

QByteArray RawClient::readFrame() {
    unsigned char head[8];
    readExactly(reinterpret_cast<char*>(head), 8);
    // The body length is little-endian in bytes 2 and 3: 0x2C, 0x01 gives 300.
    QByteArray body(head[2] | (head[3] << 8), '\0');
    readExactly(body.data(), size_t(body.size()));
    return body;
}

void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close, such as the destructor's, do nothing.
    fd_ = -1;
}

}  // namespace lumo::bench
