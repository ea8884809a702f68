#include "firmware_receiver.h"

#include <algorithm>

#include "frame.h"

namespace lumo::sim {

void FirmwareReceiver::announce(const QString& filename, qint64 size, uint32_t crc) {
    pending_ = Pending{filename, size, crc, 0, 0, 0};
}

bool FirmwareReceiver::claim(Owner o) {
    if (!pending_ || o == 0) return false;
    if (pending_->owner == 0) pending_->owner = o;
    return pending_->owner == o;
}

void FirmwareReceiver::release(Owner o) {
    if (pending_ && pending_->owner == o) pending_->owner = 0;
}

std::optional<bool> FirmwareReceiver::feed(Owner o, const char* data, qint64 len, qint64& used) {
    used = 0;
    if (!ownedBy(o)) return std::nullopt;
    used = std::min(std::max<qint64>(len, 0), remaining());
    pending_->sum = byteSum(reinterpret_cast<const uint8_t*>(data), size_t(used), pending_->sum);
    pending_->received += used;
    if (remaining() > 0) return std::nullopt;

    const bool ok = pending_->sum == pending_->crc;
    const UpdateRecord record{pending_->filename, pending_->size, ok};
    pending_.reset();
    if (finished_) finished_(record);
    return ok;
}

}  // namespace lumo::sim
