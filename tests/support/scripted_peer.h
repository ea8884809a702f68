#pragma once
// Peers on 127.0.0.1 that misbehave in ways the simulator cannot: a host whose accept queue is
// full (its SYNs are dropped, as with a host that does not answer), and a one-connection server
// run by a script on its own thread (answer with foreign bytes, reset in the middle of an
// upload). Plain POSIX sockets, so the peer never shares the event loop of the code under test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace lumo::test {

inline int listenOnLoopback(int backlog, int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Waits up to ms for fd to become readable.
inline bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// A listener with a backlog of 0 and one finished connection waiting in its queue: the kernel
// drops every further SYN until the queue has room again. release() makes that room.
class FullListener {
public:
    FullListener() {
        fd_ = listenOnLoopback(0, &port_);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port_));
        ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~FullListener() {
        for (int fd : {filler_, fd_, accepted_})
            if (fd >= 0) ::close(fd);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    int port() const { return port_; }
    int fd() const { return fd_; }
    // Takes the filler off the accept queue.
    void release() { accepted_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_ = -1, filler_ = -1, accepted_ = -1;
    int port_ = 0;
};

// Reads one request frame (8-byte header, then the body its size gives) from fd.
inline QByteArray readFrame(int fd, int ms = 10000) {
    QByteArray got;
    auto want = [&] {
        if (got.size() < 8) return 8;
        return 8 + (uint8_t(got[2]) | (uint8_t(got[3]) << 8));
    };
    while (got.size() < want() && readable(fd, ms)) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, size_t(want() - got.size()));
        if (n <= 0) break;
        got.append(buf, int(n));
    }
    return got;
}

inline void writeAll(int fd, const QByteArray& bytes) {
    qsizetype off = 0;
    while (off < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
        if (n <= 0) return;
        off += n;
    }
}

// Reads and drops up to count bytes; returns how many came.
inline qint64 swallow(int fd, qint64 count) {
    qint64 total = 0;
    char buf[65536];
    while (total < count && readable(fd, 10000)) {
        const ssize_t n = ::read(fd, buf, size_t(std::min<qint64>(count - total, sizeof buf)));
        if (n <= 0) break;
        total += n;
    }
    return total;
}

// Closes with a reset instead of an orderly end.
inline void resetConnection(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// Serves one connection on its own thread: script gets the accepted socket and owns it.
class ScriptedPeer {
public:
    using Script = std::function<void(int fd)>;
    explicit ScriptedPeer(Script script, int listenFd = -1) {
        fd_ = listenFd >= 0 ? listenFd : listenOnLoopback(4, &port_);
        ownsListener_ = listenFd < 0;
        thread_ = std::thread([this, script = std::move(script)] {
            if (!readable(fd_, 20000)) return;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            script(c);
            done_ = true;
        });
    }
    ~ScriptedPeer() {
        thread_.join();
        if (ownsListener_) ::close(fd_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    int port() const { return port_; }
    bool done() const { return done_; }

private:
    int fd_ = -1;
    int port_ = 0;
    bool ownsListener_ = true;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace lumo::test
