#pragma once
// The device's side of a firmware upload: after an accepted announcement it counts and sums the
// raw bytes that follow until the announced size has arrived, and judges the sum.
//
// The pending upload belongs to the device, not to a connection: the connection that announced
// it owns it; when that connection goes away, the next transport that brings bytes and has no
// other business yet may claim it (the tool reconnects when its connection dropped).
//
// An upload that gets no byte for the read limit (counted from the announcement or its last
// byte) is forgotten, owner and all: an abandoned announcement must not take every later
// connection's bytes for firmware.
#include <QCryptographicHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "device_state.h"

namespace lumo::sim {

class FirmwareReceiver {
public:
    using Owner = quint64;  // a transport's own id; 0 means nobody
    // Called once per finished upload, with the record the device keeps.
    using Finished = std::function<void(const UpdateRecord&)>;
    // Milliseconds on a clock that never goes back; tests bring their own.
    using Clock = std::function<qint64()>;

    // The tool waits this long for a reply by default, so a quieter upload is given up.
    static constexpr int kDefaultReadLimitMs = 5000;

    explicit FirmwareReceiver(Finished finished, int readLimitMs = kDefaultReadLimitMs,
                              Clock clock = {});

    // Fault: every upload that arrives whole is judged failed, whatever its sum.
    void setRefuseTransfers(bool refuse) { refuseTransfers_ = refuse; }
    // Whether finished uploads carry the SHA-256 of their bytes (on by default).
    void setHashing(bool on) { hashing_ = on; }

    // An id no transport has had yet, so each connection or terminal owns uploads on its own.
    Owner newOwner() { return ++lastOwner_; }

    // A new announcement replaces one still pending; it starts without an owner.
    void announce(const QString& filename, qint64 size, uint32_t crc);
    bool pending() const { return live() != nullptr; }
    // Pending and owned by nobody: the next transport with bytes may take it.
    bool claimable() const { return ownedBy(0); }
    bool ownedBy(Owner o) const;
    // Takes a pending upload that nobody owns; true when o owns it afterwards.
    bool claim(Owner o);
    // The owner is gone; the upload waits for the next claimant, within the read limit.
    void release(Owner o);
    qint64 remaining() const;
    // How long the pending upload lasts if no byte comes; 0 when nothing is pending.
    qint64 msLeft() const;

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
        qint64 lastActivityMs = 0;  // the announcement or the last byte
        std::shared_ptr<QCryptographicHash> hash;
    };
    // The pending upload unless the read limit has run out on it.
    const Pending* live() const;
    Pending* live();

    std::optional<Pending> pending_;
    Finished finished_;
    int readLimitMs_;
    Clock clock_;
    Owner lastOwner_ = 0;
    bool refuseTransfers_ = false;
    bool hashing_ = true;
};

}  // namespace lumo::sim
