#pragma once
// What a link to a print server offers one exchange: open, write, read, close.
#include <QString>
#include <cstdint>

#include "message.h"

namespace lumo {

class Link {
public:
    virtual ~Link() = default;
    // True when the link is ready for one exchange. May throw LinkError.
    virtual bool open() = 0;
    // Sends exactly len bytes, in order. May throw LinkError.
    virtual bool write(const uint8_t* buf, int32_t len) = 0;
    // Waits for the peer's answer within the link's limit, copies at most 4096 bytes to buf
    // and sets len to their count (0 when nothing came). May throw LinkError.
    virtual bool read(uint8_t* buf, uint32_t& len) = 0;
    virtual bool close() = 0;
    // Whether a connection opened earlier is still up (the firmware upload keeps one).
    virtual bool connected() const { return false; }
    // Who answers on the other end, for messages ("192.168.1.20:5000"), in the reader's language.
    virtual Message peerName() const { return Message("peer_default"); }
    // Why the last read got nothing, where the link can tell more than that; empty otherwise.
    virtual Message silence() const { return {}; }
};

// key's message with the peer's name as %1, then more arguments as they stand.
inline Message peerMessage(const char* key, const Message& peer, const QStringList& more = {}) {
    Message m(key);
    m.add(peer);
    for (const QString& arg : more) m.add(Message::plain(arg));
    return m;
}

}  // namespace lumo
