// The Windows backend of the network link's socket: Winsock, non-blocking, waited on with
// WSAPoll.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "tcp_port.h"

namespace lumo {

namespace {

// The system allocates the message buffer, so it is given back with LocalFree. When no message
// exists, text stays null, which LocalFree accepts, and the result is for example "Windows error
// 12345".
std::string errorText(int e) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(e), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n ? std::string(text, n) : "Windows error " + std::to_string(e);
    LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// A code not listed here stays Other; the number and its text are kept in every case.
TcpError errorOf(int e) {
    TcpError error{TcpFailure::Other, e, errorText(e)};
    switch (e) {
        case WSAECONNREFUSED:
            error.failure = TcpFailure::Refused;
            break;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENETDOWN:
            error.failure = TcpFailure::Unreachable;
            break;
        case WSAETIMEDOUT:
            error.failure = TcpFailure::TimedOut;
            break;
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAESHUTDOWN:
            // failure() reports this group as Io::Closed rather than Io::Failed.
            error.failure = TcpFailure::Lost;
            break;
        default:
            break;
    }
    return error;
}

// Winsock must be started once per process before any socket call.
bool winsockStarted() {
    // The static runs its initialiser once, even with several threads, and keeps the result: a
    // failed start is not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Owns the socket and closes it on destruction, hence no copying. The state leaves Connecting
// once, through settleConnect(), for Connected or Failed.
class WinTcpPort : public TcpPort {
public:
    WinTcpPort(SOCKET s, bool connected) : s_(s), state_(connected ? Connected : Connecting) {}
    ~WinTcpPort() override { closesocket(s_); }
    WinTcpPort(const WinTcpPort&) = delete;
    WinTcpPort& operator=(const WinTcpPort&) = delete;

    bool connectEnded() override {
        if (state_ == Connecting && poll(POLLWRNORM, 0)) settleConnect();
        return state_ != Connecting;
    }
    bool isConnected() const override { return state_ == Connected; }

    Io readSome(uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        const int got = recv(s_, reinterpret_cast<char*>(buf), clamp(len), 0);
        if (got > 0) {
            n = size_t(got);
            return Io::Done;
        }
        if (got == 0) return Io::Closed;
        return failure(WSAGetLastError());
    }

    // May take fewer than len bytes; n tells the caller where to go on.
    Io writeSome(const uint8_t* buf, size_t len, size_t& n) override {
        n = 0;
        const int put = send(s_, reinterpret_cast<const char*>(buf), clamp(len), 0);
        if (put > 0) {
            n = size_t(put);
            return Io::Done;
        }
        if (put == 0) return Io::Again;
        return failure(WSAGetLastError());
    }

    void waitReadable(int ms) override { poll(POLLRDNORM, ms); }
    void waitWritable(int ms) override {
        if (poll(POLLWRNORM, ms) && state_ == Connecting) settleConnect();
    }

    // A readable socket has either data or an end to report, and a peek tells which: 0 bytes means
    // the peer closed. Unread data counts as not gone, and a port not Connected counts as gone.
    bool peerGone() override {
        if (state_ != Connected) return true;
        if (!poll(POLLRDNORM, 0)) return false;
        char b;
        // MSG_PEEK leaves the byte queued for the next readSome().
        const int got = recv(s_, &b, 1, MSG_PEEK);
        if (got > 0) return false;
        if (got < 0) {
            const int e = WSAGetLastError();
            if (e == WSAEWOULDBLOCK) return false;
            error_ = errorOf(e);
        }
        return true;
    }

    const TcpError& error() const override { return error_; }

private:
    enum State { Connecting, Connected, Failed };

    // Winsock takes an int length: 3 GiB is cut to 0x7fffffff, where a plain cast would turn
    // negative.
    static int clamp(size_t len) { return len > 0x7fffffff ? 0x7fffffff : int(len); }

    // True for error and hang-up flags too, not just the events asked for. A timeout (0) and a
    // failed poll (-1) both give false.
    bool poll(short events, int ms) {
        WSAPOLLFD p{};
        p.fd = s_;
        p.events = events;
        return WSAPoll(&p, 1, ms) > 0;
    }

    // SO_ERROR holds the outcome of the non-blocking connect, with 0 for success. Should the query
    // itself fail, its own error decides.
    void settleConnect() {
        int e = 0;
        int size = sizeof e;
        if (getsockopt(s_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &size) != 0)
            e = WSAGetLastError();
        if (e == 0) {
            state_ = Connected;
        } else {
            state_ = Failed;
            error_ = errorOf(e);
        }
    }

    // Would-block leaves error_ as it was. WSAECONNRESET maps to Lost and gives Closed;
    // WSAETIMEDOUT gives Failed.
    Io failure(int e) {
        if (e == WSAEWOULDBLOCK) return Io::Again;
        error_ = errorOf(e);
        return error_.failure == TcpFailure::Lost ? Io::Closed : Io::Failed;
    }

    SOCKET s_;
    State state_;
    TcpError error_;
};

}  // namespace

// Returns a port or an error, without waiting for the connection. ipv4 and port come in host byte
// order.
TcpConnectResult startTcpConnect(uint32_t ipv4, uint16_t port) {
    TcpConnectResult r;
    if (!winsockStarted()) {
        // WSAGetLastError cannot be relied on when startup failed, so a fixed code is used.
        r.error = errorOf(WSASYSNOTREADY);
        return r;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        r.error = errorOf(WSAGetLastError());
        return r;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    // Requests and their replies are small: each goes out at once, not held for more.
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ipv4);
    const int rc = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // WSAEWOULDBLOCK means the connect is under way; connectEnded() or waitWritable() settles it
    // later.
    if (rc != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        // The error is read before closesocket, which may overwrite it.
        r.error = errorOf(WSAGetLastError());
        closesocket(s);
        return r;
    }
    r.port = std::make_unique<WinTcpPort>(s, rc == 0);
    return r;
}

TcpError socketError(int code) {
    return errorOf(code);
}

bool socketWouldBlock(int code) {
    return code == WSAEWOULDBLOCK;
}

}  // namespace lumo
