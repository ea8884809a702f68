/*
 * Receives one announced firmware transfer at a time and checks its byte sum. announce states what
 * to expect, a sender claims the transfer, and feed takes bytes until the size is reached, then
 * reports an UpdateRecord. A transfer idle for readLimitMs_ is treated as gone, which the other
 * calls learn through live().
 */
#include "firmware_receiver.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "frame.h"

namespace lumo::sim {

namespace {

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

FirmwareReceiver::FirmwareReceiver(Finished finished, int readLimitMs, Clock clock)
    : finished_(std::move(finished)),
      readLimitMs_(readLimitMs),
      clock_(clock ? std::move(clock) : Clock(steadyMs)) {}

const FirmwareReceiver::Pending* FirmwareReceiver::live() const {
    // Idle time equal to the limit already counts as expired. This const form only hides the
    // transfer; the other one discards it.
    if (!pending_ || clock_() - pending_->lastActivityMs >= readLimitMs_) return nullptr;
    return &*pending_;
}

FirmwareReceiver::Pending* FirmwareReceiver::live() {
    if (!std::as_const(*this).live()) pending_.reset();  // forgotten for good
    return pending_ ? &*pending_ : nullptr;
}

void FirmwareReceiver::announce(const QString& filename, qint64 size, uint32_t crc) {
    // Replaces any transfer still pending, along with its owner and progress.
    pending_ = Pending{filename, size, crc, 0, 0, 0, clock_(),
                       hashing_ ? std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256)
                                : nullptr};
}

bool FirmwareReceiver::ownedBy(Owner o) const {
    const Pending* p = live();
    return p && p->owner == o;
}

qint64 FirmwareReceiver::remaining() const {
    const Pending* p = live();
    return p ? p->size - p->received : 0;
}

bool FirmwareReceiver::claim(Owner o) {
    Pending* p = live();
    // Owner 0 means unclaimed, so it cannot be a claimant.
    if (!p || o == 0) return false;
    if (p->owner == 0) p->owner = o;
    return p->owner == o;
}

void FirmwareReceiver::release(Owner o) {
    Pending* p = live();
    // Progress is kept, so the next owner continues from the same byte.
    if (p && p->owner == o) p->owner = 0;
}

qint64 FirmwareReceiver::msLeft() const {
    const Pending* p = live();
    return p ? std::max<qint64>(p->lastActivityMs + readLimitMs_ - clock_(), 0) : 0;
}

std::optional<bool> FirmwareReceiver::feed(Owner o, const char* data, qint64 len, qint64& used) {
    used = 0;
    Pending* p = live();
    if (!p || p->owner != o) return std::nullopt;
    // Takes no more than is missing: with 8 of 10 bytes received and 5 offered, used is 2 and the
    // rest stays with the caller.
    used = std::min(std::max<qint64>(len, 0), p->size - p->received);
    p->sum = byteSum(reinterpret_cast<const uint8_t*>(data), size_t(used), p->sum);
    if (p->hash) p->hash->addData(QByteArrayView(data, used));
    p->received += used;
    // An empty feed does not prolong the transfer.
    if (used > 0) p->lastActivityMs = clock_();
    if (p->received < p->size) return std::nullopt;

    const bool ok = p->sum == p->crc && !refuseTransfers_;
    const UpdateRecord record{p->filename, p->size, ok,
                              p->hash ? QString::fromLatin1(p->hash->result().toHex()) : QString()};
    // p points into pending_, so ok and record are made first. Resetting before the callback lets
    // it announce a new transfer without losing it.
    pending_.reset();
    if (finished_) finished_(record);
    return ok;
}

}  // namespace lumo::sim
