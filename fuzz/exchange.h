#pragma once
// The reply side of one exchange, shared by the reply fuzzers: a link that hands over the
// fuzzer's bytes as the peer sent them, collected the way the network and USB links collect a
// reply frame, then ComPacket's verdict on what came and the verdict a setting takes from it.
#include <QByteArray>
#include <algorithm>
#include <functional>

#include "compacket.h"
#include "errors.h"
#include "frame.h"
#include "fuzz_check.h"
#include "replies.h"

namespace lumo::fuzz {

class StreamLink : public Link {
public:
    // Copies the next piece the peer sends (at most room bytes) to at and returns its size;
    // 0: nothing this turn (the link waits and drains again); -1: nothing more will come.
    using Source = std::function<int64_t(uint8_t* at, int room)>;
    explicit StreamLink(Source source) : source_(std::move(source)) {}

    bool open() override { return true; }
    bool write(const uint8_t*, int32_t) override { return true; }
    bool close() override { return true; }
    bool read(uint8_t* buf, uint32_t& len) override {
        ReplyCollector reply(buf);
        bool ended = false;
        // One turn per wake-up of the link's wait: it drains what the peer has sent by then.
        while (reply.incomplete() && !ended) {
            reply.drain([&](uint8_t* at, int room) -> int64_t {
                require(room > 0 && at + room <= buf + kPacketBufferSize, "read within the buffer");
                const int64_t n = source_(at, room);
                ended = n < 0;
                require(n <= room, "piece within room");
                return n;
            });
        }
        len = uint32_t(reply.got());
        collected = QByteArray(reinterpret_cast<const char*>(buf), reply.got());
        return true;
    }

    QByteArray collected;  // the bytes the last read handed over

private:
    Source source_;
};

// The MQTT link hands over the last payload on the reply topic, cut to the packet buffer.
class PayloadLink : public Link {
public:
    explicit PayloadLink(QByteArray payload) : payload_(std::move(payload)) {}
    bool open() override { return true; }
    bool write(const uint8_t*, int32_t) override { return true; }
    bool close() override { return true; }
    bool read(uint8_t* buf, uint32_t& len) override {
        len = uint32_t(std::min<qsizetype>(payload_.size(), kPacketBufferSize));
        std::copy_n(payload_.constData(), len, buf);
        return true;
    }

private:
    QByteArray payload_;
};

// Runs get_system_info over way and checks the verdict against what came: a frame that starts
// with the command magic and holds the body its header announces (cut to the buffer) is taken,
// nothing at all is an empty reply, and anything else is a link failure, never a reply.
inline void exchangeOverStream(int way, StreamLink& link) {
    ComPacket::Links links;
    (way == kWayUsb ? links.usb : links.net) = &link;
    ComPacket com(links, CodePage(QStringLiteral("UTF-8")));
    com.setPause({});
    QByteArray ret;
    bool failed = false;
    try {
        com.get_system_info(way, ret);
    } catch (const LinkError&) {
        failed = true;
    }
    const QByteArray& got = link.collected;
    require(got.size() <= kPacketBufferSize, "collected within the buffer");
    const bool magic = got.size() >= 2 && uint8_t(got[0]) == 0x55 && uint8_t(got[1]) == 0xAA;
    const int body =
        got.size() >= kHeaderSize
            ? std::min<int>(readHead(reinterpret_cast<const uint8_t*>(got.constData())).size,
                            kMaxBodySize)
            : 0;
    const bool whole = magic && got.size() >= kHeaderSize && got.size() == kHeaderSize + body;
    if (got.isEmpty()) {
        require(!failed && ret.isEmpty(), "nothing came: an empty reply");
    } else if (whole) {
        require(!failed && ret == got.mid(kHeaderSize), "a whole frame: its body is the reply");
    } else {
        require(failed && ret.isEmpty(), "a foreign or cut frame: a link failure");
    }
    (void)replyVerdict(ret);
}

inline void exchangeOverMqtt(const QByteArray& payload) {
    PayloadLink link(payload);
    ComPacket com(ComPacket::Links{nullptr, nullptr, &link}, CodePage(QStringLiteral("UTF-8")));
    QByteArray ret;
    com.get_system_info(kWayMqtt, ret);
    require(ret == payload.left(kMaxBodySize), "the payload is the reply, cut to the buffer");
    const Verdict v = replyVerdict(ret);
    require((v == Verdict::NoReply) == payload.isEmpty(), "no payload: no reply");
}

}  // namespace lumo::fuzz
