// The network link's reply: the bytes the peer sent, as the socket hands them over (whatever has
// arrived, up to what the frame still wants), judged by ComPacket.
#include "exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    lumo::fuzz::StreamLink link([&](uint8_t* at, int room) -> int64_t {
        const size_t n = std::min(size - pos, size_t(room));
        if (n == 0) return -1;  // the peer closed
        std::copy_n(data + pos, n, at);
        pos += n;
        return int64_t(n);
    });
    lumo::fuzz::exchangeOverStream(lumo::kWayNet, link);
    return 0;
}
