#include "command_stream.h"

#include <utility>

#include "first_bytes.h"
#include "frame.h"

namespace lumo::sim {

CommandStream::CommandStream(FirmwareReceiver::Owner id, CommandHandler& handler,
                             FirmwareReceiver& firmware, const Faults& faults, Transport transport,
                             QObject* parent)
    : QObject(parent),
      id_(id),
      handler_(handler),
      firmware_(firmware),
      faults_(faults),
      transport_(std::move(transport)) {
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &CommandStream::uploadDeadline);
}

CommandStream::~CommandStream() {
    firmware_.release(id_);
}

void CommandStream::receive(const char* data, qint64 len) {
    if (closing_ || len <= 0) return;
    buffer_.append(data, len);
    if (!decided_ && !decide()) return;
    for (;;) {
        noticeLostUpload();
        const bool progressed = firmware_.ownedBy(id_) ? takeFirmware() : takeFrame();
        if (!progressed || closing_) return;
    }
}

// The first bytes settle what a stream is. It carries an upload whose own stream dropped only
// when one waits for a taker and the bytes cannot open a valid command frame: a command is never
// taken for firmware. False while too few bytes have come to tell.
bool CommandStream::decide() {
    if (firmware_.claimable()) {
        switch (classifyFirstBytes(buffer_.left(kHeaderSize + kMaxBodySize))) {
            case FirstBytes::TooFew:
                return false;
            case FirstBytes::NotCommand:
                if (firmware_.claim(id_)) startOwning();
                break;
            case FirstBytes::Command:
                break;
        }
    }
    decided_ = true;
    return true;
}

void CommandStream::startOwning() {
    owning_ = true;
    expiry_.start(int(firmware_.msLeft()));
}

void CommandStream::stopOwning() {
    owning_ = false;
    expiry_.stop();
}

// Bytes keep an upload alive, so the deadline moves on until it holds.
void CommandStream::uploadDeadline() {
    noticeLostUpload();
    if (owning_) expiry_.start(int(firmware_.msLeft()));
}

// The upload this stream carried ended without a verdict (no byte came within the read limit,
// or another announcement replaced it): the client hears that it failed rather than waiting for
// a verdict that never comes. Its further bytes are commands again.
void CommandStream::noticeLostUpload() {
    if (!owning_ || firmware_.ownedBy(id_)) return;
    stopOwning();
    if (closing_) return;
    answer(handler_.verdict(false));
}

// Firmware is summed as it comes and never kept: the buffer holds one transport read at most.
bool CommandStream::takeFirmware() {
    qint64 used = 0;
    const std::optional<bool> verdict =
        firmware_.feed(id_, buffer_.constData(), buffer_.size(), used);
    buffer_.remove(0, used);
    if (!verdict) return false;
    stopOwning();
    answer(handler_.verdict(*verdict));
    return true;
}

bool CommandStream::takeFrame() {
    if (buffer_.size() < kHeaderSize) return false;
    const THead head = readHead(reinterpret_cast<const uint8_t*>(buffer_.constData()));
    if (head.start != kCommandMagic || head.size > kMaxBodySize) {
        shut();  // no way to find the next frame in this stream
        return false;
    }
    if (buffer_.size() < kHeaderSize + head.size) return false;
    const QByteArray body = buffer_.mid(kHeaderSize, head.size);
    buffer_.remove(0, kHeaderSize + head.size);
    // A request damaged on the way is not carried out.
    if (byteSum(reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size())) !=
        head.crc) {
        answer(handler_.verdict(false));
        return true;
    }
    const CommandHandler::Response r = handler_.handle(body);
    answer(r.body);
    if (r.updateAnnounced && firmware_.claim(id_)) startOwning();
    return true;
}

void CommandStream::answer(const QByteArray& reply) {
    if (faults_.silent) return;
    if (faults_.close) {
        outbox_.push_back({{}, faults_.delayMs, true});
        return pump();
    }
    const QByteArray body = faults_.garbage ? garbageBody() : reply;
    QByteArray frame = encodeFrame(body);
    auto* head = reinterpret_cast<uint8_t*>(frame.data());
    if (faults_.badCrc) {
        const THead h = readHead(head);
        writeHead(head, h.start, h.size, h.crc + 1);
    }
    if (faults_.badMagic) std::swap(head[0], head[1]);
    if (faults_.cutAfter >= 0) {
        // The client gets a short reply and then the end of the stream, never the rest.
        outbox_.push_back({frame.left(faults_.cutAfter), faults_.delayMs});
        outbox_.push_back({{}, 0, true});
    } else if (faults_.splitMs >= 0) {
        const qsizetype cut = kHeaderSize + body.size() / 2;
        outbox_.push_back({frame.left(cut), faults_.delayMs});
        outbox_.push_back({frame.mid(cut), faults_.splitMs});
    } else {
        outbox_.push_back({frame, faults_.delayMs});
    }
    pump();
}

void CommandStream::pump() {
    while (!waiting_ && !outbox_.empty()) {
        Piece& next = outbox_.front();
        if (next.waitMs > 0) {
            waiting_ = true;
            QTimer::singleShot(next.waitMs, Qt::PreciseTimer, this,
                               [this, generation = outboxGeneration_] {
                                   if (generation != outboxGeneration_) return;
                                   waiting_ = false;
                                   outbox_.front().waitMs = 0;
                                   pump();
                               });
            return;
        }
        const Piece piece = std::move(next);
        outbox_.pop_front();
        if (piece.close) return shut();
        if (!piece.bytes.isEmpty()) transport_.send(piece.bytes);
    }
}

void CommandStream::dropPendingReplies() {
    outbox_.clear();
    waiting_ = false;
    ++outboxGeneration_;
}

void CommandStream::shut() {
    closing_ = true;
    dropPendingReplies();
    buffer_.clear();
    stopOwning();
    transport_.end();
}

}  // namespace lumo::sim
