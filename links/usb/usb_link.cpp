#include "usb_link.h"

#include <algorithm>
#include <array>
#include <vector>

#include "errors.h"
#include "frame.h"
#include "local_wait.h"

namespace lumo {

UsbLink::UsbLink(std::unique_ptr<UsbSearch> search, Settings settings)
    : search_(std::move(search)), settings_(settings) {}

UsbLink::~UsbLink() = default;

std::unique_ptr<UsbLink> UsbLink::fromConfig(const Config& config) {
    return std::make_unique<UsbLink>(
        systemUsbSearch(config.sysfsRoot.toStdString(), config.devRoot.toStdString()),
        Settings{config.usbReadTimeoutMs});
}

bool UsbLink::FindPrinter() {
    std::vector<std::string> list;
    search_->SearchDevice(list);
    usb_.isFindPrint = false;
    if (const std::string* found = firstMatch(list, matchPattern(usb_.VID, usb_.PID))) {
        usb_.PrintAddr = *found;
        usb_.isFindPrint = true;
    }
    return usb_.isFindPrint;
}

std::string UsbLink::node() const {
    return usb_.PrintAddr.empty() ? std::string() : search_->nodeOf(usb_.PrintAddr);
}

Message UsbLink::peerName() const {
    const std::string n = node();
    return n.empty() ? Message("peer_usb") : Message("peer_usb_node", {QString::fromStdString(n)});
}

Message openFailureMessage(UsbOpenFailure failure, const Message& peer) {
    switch (failure) {
        case UsbOpenFailure::Busy:
            return peerMessage("err_usb_busy", peer);
        case UsbOpenFailure::Denied:
            return peerMessage("err_usb_denied", peer);
        default:
            return {};
    }
}

bool UsbLink::OpenUsb() {
    // An exchange that ended in an error never reached its close. Its handle goes first: the
    // driver admits one opener, and a read must not reach a device the poll no longer sees.
    usb_.handle.reset();
    if (!usb_.isFindPrint) return false;
    const std::string n = node();
    if (n.empty()) throw LinkError(peerMessage("err_usb_no_driver", peerName()));
    UsbOpenResult r = openUsbPort(n);
    if (!r.port) {
        const Message m = openFailureMessage(r.failure, peerName());
        if (!m.isEmpty()) throw LinkError(m);
        if (r.failure == UsbOpenFailure::Failed)
            throw LinkError(peerMessage("err_usb_open_failed", peerName(),
                                        {QString::fromLocal8Bit(systemErrorText(r.systemError))}));
        if (settings_.reportMissingNode) throw LinkError(peerMessage("err_usb_no_node", peerName()));
        return false;
    }
    usb_.handle = std::move(r.port);
    discardStaleReply();
    return true;
}

// A reply that came after an earlier exchange gave up waiting is still queued on the node; it
// must not pass for the answer to the next request.
void UsbLink::discardStaleReply() {
    std::array<uint8_t, kPacketBufferSize> scratch{};
    for (size_t total = 0; total < kMaxStaleBytes;) {
        size_t n = 0;
        if (usb_.handle->readSome(scratch.data(), scratch.size(), n) != UsbPort::Io::Done) return;
        total += n;
    }
}

void UsbLink::unplugged() {
    usb_.handle.reset();
    throw LinkError(peerMessage("err_usb_unplugged", peerName()));
}

void UsbLink::replyLost() {
    usb_.handle.reset();
    lostReply_ = true;
    const Message peer = peerName();
    throw LostReplyError(peerMessage("err_usb_reply_lost", peer), peer.english());
}

bool UsbLink::WriteUSB(const uint8_t* buf, int32_t len) {
    if (!usb_.isFindPrint || !usb_.handle) return false;
    if (len <= 0) return true;
    size_t sent = 0;
    UsbPort::Io last = UsbPort::Io::Done;
    bool answered = false;
    // The node takes what its buffer holds; the rest waits until the device has read some. A
    // device that speaks while bytes are still owed has given its verdict early.
    auto push = [&] {
        while (sent < size_t(len)) {
            size_t n = 0;
            last = usb_.handle->writeSome(buf + sent, size_t(len) - sent, n);
            if (last != UsbPort::Io::Done) break;
            sent += n;
        }
        answered = last == UsbPort::Io::Again && usb_.handle->hasInput();
        return sent == size_t(len) || answered || last == UsbPort::Io::Gone ||
               last == UsbPort::Io::Failed;
    };
    // The limit counts from the last byte the device took, so a slow reader is waited for and a
    // stopped one ends the write.
    bool ended = false;
    while (!ended) {
        const size_t before = sent;
        const bool settled = pollUntil(
            settings_.readTimeoutMs,
            [&] {
                ended = push();
                return ended || sent > before;
            },
            [this](int ms) { usb_.handle->waitWritable(ms); });
        if (!settled) break;
    }
    if (last == UsbPort::Io::Gone) unplugged();
    if (last == UsbPort::Io::Failed) throw LinkError(peerMessage("err_usb_write_failed", peerName()));
    if (answered) return false;
    if (sent < size_t(len))
        throw LinkError(peerMessage("err_usb_stalled", peerName(),
                                    {QString::number(settings_.readTimeoutMs)}));
    return true;
}

bool UsbLink::ReadUSB(uint8_t* buf, uint32_t& len) {
    // Collects one whole reply frame: the header, then the body it announces (at most what the
    // buffer holds), until it is complete or the read limit has passed.
    len = 0;
    if (!usb_.handle) return true;
    ReplyCollector reply(buf);
    UsbPort::Io last = UsbPort::Io::Done;
    auto drain = [&] {
        reply.drain([&](uint8_t* at, int room) -> int64_t {
            size_t n = 0;
            last = usb_.handle->readSome(at, size_t(room), n);
            return last == UsbPort::Io::Done ? int64_t(n) : 0;
        });
        return !reply.incomplete() || last == UsbPort::Io::Gone || last == UsbPort::Io::Failed;
    };
    // The reply cannot be there the moment the request has gone: wait for it before the first
    // read rather than make a read that finds nothing.
    const QDeadlineTimer deadline(settings_.readTimeoutMs);
    usb_.handle->waitReadable(std::min(kRepaintSliceMs, settings_.readTimeoutMs));
    pollUntil(int(std::max<qint64>(0, deadline.remainingTime())), drain,
              [this](int ms) { usb_.handle->waitReadable(ms); });
    if (last == UsbPort::Io::Gone) replyLost();
    // What came is handed over as it is, foreign or cut short; the exchange judges it.
    len = uint32_t(reply.got());
    return true;
}

bool UsbLink::CloseUSB() {
    usb_.handle.reset();
    return true;
}

}  // namespace lumo
