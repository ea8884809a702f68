// What lumo-sim reads from a client: the bytes of one connection, in pieces the fuzzer chooses,
// through the command stream (frames, firmware after an accepted announcement) and the command
// handler, against a fresh device. Every reply must be a frame the tool reads, and the device
// must stay in a state whose replies fit a frame.
//
// The last byte of the input picks the form: raw bytes as they stand, or lines the target
// frames itself (with the right byte sum), so the handler is reached without guessing sums.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>

#include "command_stream.h"
#include "errors.h"
#include "device_state.h"
#include "frame.h"
#include "fuzz_check.h"
#include "jsontext.h"

using namespace lumo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The stream keeps an upload's deadline on a timer, which wants an application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

namespace {

void checkReply(const QByteArray& piece) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.constData());
    const ReplyFrame frame = checkReplyFrame(bytes, int(piece.size()));
    fuzz::require(frame.state == ReplyFrame::Complete && frame.wanted == piece.size(),
                  "a reply is one whole frame");
    const THead head = readHead(bytes);
    fuzz::require(byteSum(bytes + kHeaderSize, head.size) == head.crc, "its sum matches");
    try {
        (void)parseReplyObject(piece.mid(kHeaderSize));
    } catch (const Error&) {
        fuzz::require(false, "its body is a JSON object the tool reads");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool frameLines = in.ConsumeBool();

    sim::DeviceState state;
    // A clock that stands still: no upload runs out of time within one input.
    sim::FirmwareReceiver firmware([](const sim::UpdateRecord&) {}, 5000, [] { return qint64(0); });
    firmware.setHashing(false);
    sim::CommandHandler handler(state, firmware);
    const sim::Faults faults;
    bool ended = false;
    sim::CommandStream stream(firmware.newOwner(), handler, firmware, faults,
                              {[&](const QByteArray& piece) { checkReply(piece); },
                               [&] { ended = true; }});

    QByteArray bytes;
    while (in.remaining_bytes() > 0) {
        if (!frameLines) {
            const std::string piece = in.ConsumeRandomLengthString(kPacketBufferSize * 2);
            stream.receive(piece.data(), qint64(piece.size()));
            continue;
        }
        // One request body per line; a line too long for a frame goes as it stands.
        const std::string line = in.ConsumeRandomLengthString(kMaxBodySize);
        const QByteArray body = QByteArray::fromStdString(line);
        const QByteArray frame = body.size() <= kMaxBodySize ? encodeFrame(body) : body;
        stream.receive(frame.constData(), frame.size());
    }
    fuzz::require(!ended || stream.ended(), "an ended stream says so");
    fuzz::require(sim::repliesFit(state), "the device's replies still fit a frame");
    return 0;
}
