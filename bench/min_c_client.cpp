// The floor of any client program: plain POSIX sockets and the C library, no Qt. Makes the same
// exchanges as lumo-cli over the network link, for whole-process figures.
//   lumo-bench-c-client PORT get-system-info
//   lumo-bench-c-client PORT update FILE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr size_t kHeader = 8;
constexpr size_t kChunk = 4096;
// 100 ms, written in nanoseconds for timespec, whose nanosecond field must stay below one second.
constexpr long kFinalReplyPauseNs = 100'000'000;

// The 3 becomes the exit status, which makes runChild in the bench throw and not count the run's
// time.
int fail(const char* what) {
    std::fprintf(stderr, "lumo-bench-c-client: %s\n", what);
    return 3;
}

// send may take fewer bytes than offered, so it is repeated for the rest. MSG_NOSIGNAL turns a
// closed connection into an error return; without it SIGPIPE would end the process with no
// message.
bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A return of 0 from recv means the peer has closed while bytes are still owed, so it counts as
// failure. For n = 0 nothing is read, which lets a frame have an empty body.
bool readAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Bytes are added as unsigned values, so 0xFF counts 255, and the sum wraps modulo 2^32.
uint32_t byteSum(const unsigned char* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

bool sendFrame(int fd, const std::string& body) {
    const uint32_t sum = byteSum(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    // Length and sum are stored low byte first: a body of 300 bytes gives 0x2C, 0x01. The length
    // has 16 bits, so a body must stay below 65536 bytes.
    unsigned char h[kHeader] = {0x55,
                                0xAA,
                                uint8_t(body.size()),
                                uint8_t(body.size() >> 8),
                                uint8_t(sum),
                                uint8_t(sum >> 8),
                                uint8_t(sum >> 16),
                                uint8_t(sum >> 24)};
    return sendAll(fd, reinterpret_cast<const char*>(h), kHeader) &&
           sendAll(fd, body.data(), body.size());
}

bool readFrame(int fd, std::string& body) {
    unsigned char h[kHeader];
    if (!readAll(fd, reinterpret_cast<char*>(h), kHeader)) return false;
    // The reverse of sendFrame's length: 0x2C and 0x01 give 44 + 256 = 300.
    body.assign(size_t(h[2] | (h[3] << 8)), '\0');
    return readAll(fd, body.data(), body.size());
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sendFrame writes header and body separately; without TCP_NODELAY the body could wait until
    // the header is acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

int update(int fd, const char* path) {
    const int file = ::open(path, O_RDONLY);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0) return fail("cannot open the file");
    const size_t size = size_t(st.st_size);
    // mmap refuses a length of 0, so an empty file keeps a null pointer, which the sum and the
    // send loop never read. MAP_POPULATE brings the pages in here and not during the sending.
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0) : nullptr;
    if (map == MAP_FAILED) return fail("cannot map the file");
    const auto* bytes = static_cast<const char*>(map);
    const char* slash = std::strrchr(path, '/');
    const std::string announce =
        R"({"cmd":"set_update","filename":")" + std::string(slash ? slash + 1 : path) +
        R"(","filesize":")" + std::to_string(size) + R"(","crc":")" +
        std::to_string(int32_t(byteSum(reinterpret_cast<const unsigned char*>(bytes), size))) +
        R"("})";
    std::string reply;
    if (!sendFrame(fd, announce) || !readFrame(fd, reply))
        return fail("no reply to the announcement");
    // The last write carries what is left: 10000 bytes go as 4096, 4096 and 1808.
    for (size_t off = 0; off < size; off += kChunk)
        if (!sendAll(fd, bytes + off, std::min(kChunk, size - off))) return fail("send failed");
    const timespec pause{0, kFinalReplyPauseNs};
    nanosleep(&pause, nullptr);
    if (!readFrame(fd, reply)) return fail("no final reply");
    std::printf("%s\n", reply.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: PORT get-system-info | PORT update FILE");
    const int fd = connectTo(std::atoi(argv[1]));
    if (fd < 0) return fail("cannot connect");
    int status = 0;
    if (std::strcmp(argv[2], "update") == 0 && argc > 3) {
        status = update(fd, argv[3]);
    } else {
        std::string reply;
        if (!sendFrame(fd, R"({"cmd":"get_system_info"})") || !readFrame(fd, reply))
            return fail("no reply");
        std::printf("%s\n", reply.c_str());
    }
    ::close(fd);
    return status;
}
