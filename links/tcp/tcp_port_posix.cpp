// The POSIX backend of the network link's socket: non-blocking, waited on with poll(2).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tcp_port.h"

namespace lumo {

namespace {

// Keeps the code and the system's text and sorts the code into a group; codes not listed stay
// Other. The choice of Lost matters beyond the message: failure() reports that group as Closed.
TcpError errorOf(int e) {
    TcpError error{TcpFailure::Other, e, std::strerror(e)};
    switch (e) {
        case ECONNREFUSED:
            error.failure = TcpFailure::Refused;
            break;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
            error.failure = TcpFailure::Unreachable;
            break;
        case ETIMEDOUT:
            error.failure = TcpFailure::TimedOut;
            break;
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
            error.failure = TcpFailure::Lost;
            break;
        default:
            break;
    }
    return error;
}

// Repeats a system call that a signal interrupted. errno is left as the last call set it, so
// callers read it before doing anything else.
template <typename Call>
auto retry(Call call) {
    decltype(call()) r;
    do r = call();
    while (r < 0 && errno == EINTR);
    return r;
}

// Owns the descriptor and closes it on destruction. The state leaves Connecting once, for
// Connected or Failed, and then stays: a connection lost later shows in the Io results and
// peerGone(), not in isConnected().
class PosixTcpPort : public TcpPort {
public:
    PosixTcpPort(int fd, bool connected) : fd_(fd), state_(connected ? Connected : Connecting) {}
    ~PosixTcpPort() override { ::close(fd_); }
    // A copy would close the same descriptor a second time, when its number may already belong to
    // another file.
    PosixTcpPort(const PosixTcpPort&) = delete;
    PosixTcpPort& operator=(const PosixTcpPort&) = delete;

    bool connectEnded() override {
        // A timeout of 0 looks without waiting; once the attempt is settled the socket is not
        // polled here again.
        if (state_ == Connecting) settleConnect(poll(POLLOUT, 0));
        return state_ != Connecting;
    }
    bool isConnected() const override { return state_ == Connected; }

    Io readSome(uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        const ssize_t got = retry([&] { return ::recv(fd_, buf, len, 0); });
        if (got > 0) {
            n = size_t(got);
            return Io::Done;
        }
        // On a stream, 0 means the peer closed in order, but a request for 0 bytes also gives 0,
        // so len must be at least 1.
        if (got == 0) return Io::Closed;
        return failure(errno);
    }

    Io writeSome(const uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
        // process by default. With it the call fails with EPIPE, which comes out as Closed. Fewer
        // than len bytes may go; n says how many.
        const ssize_t put = retry([&] { return ::send(fd_, buf, len, MSG_NOSIGNAL); });
        if (put > 0) {
            n = size_t(put);
            return Io::Done;
        }
        if (put == 0) return Io::Again;
        return failure(errno);
    }

    void waitReadable(int ms) override { poll(POLLIN, ms); }
    void waitWritable(int ms) override {
        const short revents = poll(POLLOUT, ms);
        if (state_ == Connecting) settleConnect(revents);
    }

    bool peerGone() override {
        if (state_ != Connected) return true;
        if (!poll(POLLIN, 0)) return false;
        uint8_t b;
        // Peeking leaves the byte for readSome(). A waiting byte means "not gone", even if the
        // peer has closed behind it; 0 means the end of the stream was reached.
        const ssize_t got = retry([&] { return ::recv(fd_, &b, 1, MSG_PEEK); });
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return false;
        if (got < 0) error_ = errorOf(errno);
        return true;
    }

    const TcpError& error() const override { return error_; }

private:
    enum State { Connecting, Connected, Failed };

    // The events that came (with POLLERR or POLLHUP when the connection failed or ended), or
    // none when ms passed first.
    short poll(short events, int ms) {
        // POLLERR and POLLHUP are reported without being asked for. A poll that fails is treated
        // like one that timed out.
        pollfd p{fd_, events, 0};
        return retry([&] { return ::poll(&p, 1, ms); }) > 0 ? p.revents : 0;
    }

    // A connect attempt has ended once the socket is writable or has failed; only a failure
    // needs the socket asked why.
    void settleConnect(short revents) {
        if (revents == 0) return;
        if ((revents & (POLLERR | POLLHUP)) == 0) {
            state_ = Connected;
            return;
        }
        // A refused attempt arrives here with POLLERR or POLLHUP set, and SO_ERROR yields
        // ECONNREFUSED. Reading it clears it in the socket, so it is kept in error_. If the socket
        // names no error, ECONNRESET stands in, so a Failed state has a reason.
        int e = 0;
        socklen_t size = sizeof e;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &e, &size) != 0) e = errno;
        state_ = Failed;
        error_ = errorOf(e != 0 ? e : ECONNRESET);
    }

    // "Try again" leaves error_ untouched. A reset gives Closed with error_ set, while an orderly
    // close in readSome() gives Closed without setting it.
    Io failure(int e) {
        if (e == EAGAIN || e == EWOULDBLOCK) return Io::Again;
        error_ = errorOf(e);
        return error_.failure == TcpFailure::Lost ? Io::Closed : Io::Failed;
    }

    int fd_;
    State state_;
    TcpError error_;
};

}  // namespace

TcpConnectResult startTcpConnect(uint32_t ipv4, uint16_t port) {
    TcpConnectResult r;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        r.error = errorOf(errno);
        return r;
    }
    // Requests and their replies are small: each goes out at once, not held for more.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ipv4);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // EINPROGRESS is the normal answer of a non-blocking connect. After EINTR the attempt also
    // carries on in the background, so it is waited for and not started again through retry().
    if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
        // errno is read before close(), which may change it.
        r.error = errorOf(errno);
        ::close(fd);
        return r;
    }
    // From here the port owns fd. An rc of 0 means the connection was made at once and there is
    // nothing to settle.
    r.port = std::make_unique<PosixTcpPort>(fd, rc == 0);
    return r;
}

TcpError socketError(int code) {
    return errorOf(code);
}

bool socketWouldBlock(int code) {
    return code == EAGAIN || code == EWOULDBLOCK;
}

}  // namespace lumo
