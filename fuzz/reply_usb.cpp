// The USB link's reply in pieces: the device node gives the bytes split where the fuzzer chooses,
// with turns that bring nothing between them, and ComPacket judges what was collected. The
// piece sizes come from the end of the input, the bytes from its front.
#include <fuzzer/FuzzedDataProvider.h>

#include "exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    lumo::fuzz::StreamLink link([&](uint8_t* at, int room) -> int64_t {
        if (in.remaining_bytes() == 0) return -1;  // the read limit passes
        const int n = in.ConsumeIntegralInRange<int>(0, room);
        const std::vector<uint8_t> piece = in.ConsumeBytes<uint8_t>(size_t(n));
        std::copy(piece.begin(), piece.end(), at);
        return int64_t(piece.size());
    });
    lumo::fuzz::exchangeOverStream(lumo::kWayUsb, link);
    return 0;
}
