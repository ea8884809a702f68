#pragma once
// One TCP connection on a bare socket: the raw I/O of an exchange, without waits of its own
// beyond the ones asked for. A socket object of a toolkit costs a dozen system calls per
// connection more than the exchange itself; on loopback that is a quarter of a round trip.
// Plain C++ (no Qt); one backend per operating system.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lumo {

// Why a connection could not be made or went on no further, in the terms the user can act on.
enum class TcpFailure {
    None,
    Refused,      // nothing listens on that port
    Unreachable,  // no route to the network or the host
    TimedOut,     // the system gave up waiting
    Lost,         // the peer reset or closed the connection
    Other
};

struct TcpError {
    TcpFailure failure = TcpFailure::None;
    int code = 0;      // errno on POSIX systems, WSAGetLastError() on Windows
    std::string text;  // the system's own words
};

class TcpPort {
public:
    enum class Io {
        Done,    // n bytes moved (at least one)
        Again,   // nothing moved now; wait and try again
        Closed,  // the peer ended the connection (an orderly close when reading)
        Failed   // any other refusal: see error()
    };
    virtual ~TcpPort() = default;

    // While connecting: true once the attempt has ended, either way; error() then says how.
    virtual bool connectEnded() = 0;
    virtual bool isConnected() const = 0;

    virtual Io readSome(uint8_t* buf, size_t len, size_t& n) = 0;
    virtual Io writeSome(const uint8_t* buf, size_t len, size_t& n) = 0;
    // Block until there are bytes (or room for more, or the connect attempt has ended), the
    // connection ends, or ms have passed.
    virtual void waitReadable(int ms) = 0;
    virtual void waitWritable(int ms) = 0;
    // True when the peer has closed or reset the connection; never blocks and never takes
    // bytes that wait to be read.
    virtual bool peerGone() = 0;
    virtual const TcpError& error() const = 0;
};

struct TcpConnectResult {
    std::unique_ptr<TcpPort> port;  // set while the attempt runs or once it has succeeded
    TcpError error;                 // why there is none
};

// Starts a connection to an IPv4 address (in host byte order) without waiting for it; wait
// with waitWritable() until connectEnded().
TcpConnectResult startTcpConnect(uint32_t ipv4, uint16_t port);

// A socket error code of this system as the link reports it; for the sockets of a library (the
// MQTT link's), whose codes are errno on POSIX systems and Winsock's on Windows.
TcpError socketError(int code);
// Whether a socket error code only means "nothing now, try again".
bool socketWouldBlock(int code);

}  // namespace lumo
