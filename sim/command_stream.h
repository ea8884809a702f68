#pragma once
// One byte stream into the device, whatever carries it (a TCP connection, the USB terminal):
// takes request frames, answers each with one reply frame bent by the configured faults, and
// hands the raw bytes of a pending firmware upload to the receiver. The transport only moves
// bytes: it feeds what arrives to receive() and sends or ends the stream when told.
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

#include "command_handler.h"
#include "faults.h"
#include "firmware_receiver.h"

namespace lumo::sim {

class CommandStream : public QObject {
public:
    struct Transport {
        std::function<void(const QByteArray&)> send;  // each piece leaves on its own
        std::function<void()> end;  // TCP closes the connection, USB hangs up the terminal
    };

    CommandStream(FirmwareReceiver::Owner id, CommandHandler& handler, FirmwareReceiver& firmware,
                  const Faults& faults, Transport transport, QObject* parent = nullptr);
    // A pending upload it carried waits for the next claimant.
    ~CommandStream() override;

    // Bytes as they came; dropped once the stream has been ended.
    void receive(const char* data, qint64 len);
    // Forgets the replies still held back by a delay: their client has gone.
    void dropPendingReplies();
    bool ended() const { return closing_; }

private:
    struct Piece {
        QByteArray bytes;
        int waitMs = 0;
        bool close = false;  // end the stream instead of sending
    };

    bool decide();
    void startOwning();
    void stopOwning();
    void uploadDeadline();
    void noticeLostUpload();
    bool takeFirmware();
    bool takeFrame();
    void answer(const QByteArray& reply);
    void pump();
    void shut();

    const FirmwareReceiver::Owner id_;
    CommandHandler& handler_;
    FirmwareReceiver& firmware_;
    const Faults& faults_;
    Transport transport_;
    QByteArray buffer_;  // bytes not taken yet: part of a frame, or undecided first bytes
    std::deque<Piece> outbox_;
    QTimer expiry_;         // while owning: when the upload runs out of time
    bool decided_ = false;  // its first bytes have settled what this stream is
    bool owning_ = false;   // carries the pending upload
    bool waiting_ = false;
    bool closing_ = false;
    quint64 outboxGeneration_ = 0;  // a delay's timer belongs to the outbox it was started for
};

}  // namespace lumo::sim
