#pragma once
// The device's side of a firmware upload: after an accepted announcement it counts and sums the
// raw bytes that follow until the announced size has arrived, and judges the sum.
//
// The pending upload belongs to the device, not to a connection: the connection that announced
// it owns it; when that connection goes away, the next transport that brings bytes and has no
// other business yet may claim it (the tool reconnects when its connection dropped).
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "device_state.h"

namespace lumo::sim {

class FirmwareReceiver {
public:
    using Owner = quint64;  // a transport's own id; 0 means nobody
    // Called once per finished upload, with the record the device keeps.
    using Finished = std::function<void(const UpdateRecord&)>;

    explicit FirmwareReceiver(Finished finished) : finished_(std::move(finished)) {}

    // A new announcement replaces one still pending; it starts without an owner.
    void announce(const QString& filename, qint64 size, uint32_t crc);
    bool pending() const { return pending_.has_value(); }
    bool ownedBy(Owner o) const { return pending_ && pending_->owner == o; }
    // Takes a pending upload that nobody owns; true when o owns it afterwards.
    bool claim(Owner o);
    // The owner is gone; the upload waits for the next claimant.
    void release(Owner o);
    qint64 remaining() const { return pending_ ? pending_->size - pending_->received : 0; }

    // The owner's bytes: uses at most remaining() of them and sets used. Once the last byte has
    // arrived (at once for an empty file) returns whether the sum matched, and the upload ends.
    std::optional<bool> feed(Owner o, const char* data, qint64 len, qint64& used);

private:
    struct Pending {
        QString filename;
        qint64 size = 0;
        uint32_t crc = 0;
        qint64 received = 0;
        uint32_t sum = 0;
        Owner owner = 0;
    };
    std::optional<Pending> pending_;
    Finished finished_;
};

}  // namespace lumo::sim
