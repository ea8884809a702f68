// The Winsock backend of the network link's socket on loopback: a refused connect with its
// Winsock error, an exchange with a listener of the test's own, and the two ways a peer ends
// it. Run under wine by scripts/test-windows.sh.
// winsock2.h comes before windows.h, which would bring in the old Winsock.
// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tcp_port.h"

using namespace lumo;

namespace {

constexpr uint32_t kLoopback = 0x7f000001;
constexpr int kGenerousMs = 10000;
constexpr int kSliceMs = 50;

class Winsock : public ::testing::Environment {
public:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};
const auto* const winsock = ::testing::AddGlobalTestEnvironment(new Winsock);

// A socket on 127.0.0.1 with a port the system picked; listening or only bound, so that a
// connect to it is refused.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kLoopback);
        int size = sizeof a;
        if (s_ == INVALID_SOCKET || bind(s_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            (listening && listen(s_, 1) != 0) ||
            getsockname(s_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { closesocket(s_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    SOCKET handle() const { return s_; }
    uint16_t port() const { return port_; }

private:
    SOCKET s_;
    uint16_t port_ = 0;
};

bool underWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Waits for the connect attempt to end, either way.
bool connectEnded(TcpPort& port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!port.connectEnded()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        port.waitWritable(kSliceMs);
    }
    return true;
}

// Reads until something other than "nothing yet" comes, within the generous limit.
TcpPort::Io readWhenReady(TcpPort& port, std::string& got) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    uint8_t buf[64];
    for (;;) {
        size_t n = 0;
        const TcpPort::Io io = port.readSome(buf, sizeof buf, n);
        got.append(reinterpret_cast<const char*>(buf), n);
        if (io != TcpPort::Io::Again || std::chrono::steady_clock::now() > deadline) return io;
        port.waitReadable(kSliceMs);
    }
}

}  // namespace

TEST(WinTcpPort, AConnectToAPortNobodyListensOnIsRefusedWithItsWinsockError) {
    const LoopbackSocket bound(false);
    ASSERT_NE(bound.port(), 0);
    TcpConnectResult r = startTcpConnect(kLoopback, bound.port());
    TcpError error = r.error;
    if (r.port) {
        ASSERT_TRUE(connectEnded(*r.port));
        EXPECT_FALSE(r.port->isConnected());
        error = r.port->error();
    }
    EXPECT_EQ(error.failure, TcpFailure::Refused);
    EXPECT_EQ(error.code, WSAECONNREFUSED);
    EXPECT_FALSE(error.text.empty());
    EXPECT_EQ(error.text.find("Windows error"), std::string::npos) << error.text;
    EXPECT_EQ(error.text.find_first_of("\r\n"), std::string::npos) << error.text;
}

TEST(WinTcpPort, ExchangesBytesAndTellsAnOrderlyCloseFromAReset) {
    const struct {
        const char* what;
        bool reset;
        TcpFailure failure;
    } cases[] = {
        {"the peer closes", false, TcpFailure::None},
        {"the peer resets", true, TcpFailure::Lost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LoopbackSocket listener(true);
        ASSERT_NE(listener.port(), 0);
        TcpConnectResult r = startTcpConnect(kLoopback, listener.port());
        ASSERT_TRUE(r.port) << r.error.text;
        TcpPort& port = *r.port;
        const SOCKET peer = accept(listener.handle(), nullptr, nullptr);
        ASSERT_NE(peer, INVALID_SOCKET);
        ASSERT_TRUE(connectEnded(port));
        ASSERT_TRUE(port.isConnected()) << port.error().text;

        const std::string request = "ping";
        size_t n = 0;
        ASSERT_EQ(
            port.writeSome(reinterpret_cast<const uint8_t*>(request.data()), request.size(), n),
            TcpPort::Io::Done);
        EXPECT_EQ(n, request.size());
        char buf[16] = {};
        EXPECT_EQ(recv(peer, buf, sizeof buf, 0), int(request.size()));
        EXPECT_EQ(std::string(buf, request.size()), request);
        ASSERT_EQ(send(peer, "pong", 4, 0), 4);
        std::string got;
        EXPECT_EQ(readWhenReady(port, got), TcpPort::Io::Done);
        EXPECT_EQ(got, "pong");
        EXPECT_FALSE(port.peerGone());

        if (c.reset) {
            const linger abort{1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                       sizeof abort);
        }
        closesocket(peer);
        got.clear();
        EXPECT_EQ(readWhenReady(port, got), TcpPort::Io::Closed);
        EXPECT_EQ(got, "");
        if (c.reset && underWine() && port.error().failure == TcpFailure::None) {
            // wine's server may poll the socket first and take the reset for itself; the read
            // then sees a plain end. Windows reports the reset to the read.
        } else {
            EXPECT_EQ(port.error().failure, c.failure);
            EXPECT_EQ(port.error().code, c.reset ? WSAECONNRESET : 0);
        }
        EXPECT_TRUE(port.peerGone());
    }
}

// The MQTT library leaves Winsock's own codes in errno; they are read as the link's own are.
TEST(WinTcpPort, ALibrarysWinsockCodesAreReadAsTheSocketsOwn) {
    const LoopbackSocket bound(false);
    ASSERT_NE(bound.port(), 0);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(bound.port());
    a.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_NE(connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    const TcpError refused = socketError(WSAGetLastError());
    closesocket(s);
    EXPECT_EQ(refused.failure, TcpFailure::Refused);
    EXPECT_FALSE(refused.text.empty());
    EXPECT_FALSE(socketWouldBlock(WSAECONNREFUSED));

    // A non-blocking read with nothing waiting.
    const LoopbackSocket listener(true);
    ASSERT_NE(listener.port(), 0);
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    a.sin_port = htons(listener.port());
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);
    char byte = 0;
    EXPECT_EQ(recv(client, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_TRUE(socketWouldBlock(WSAGetLastError()));
    closesocket(client);
}
