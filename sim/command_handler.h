#pragma once
// The device's command interpreter: one request body in, one reply body out, settings applied
// to the device state. Knows no transport, so the TCP, USB and MQTT sides all share it.
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <functional>

#include "device_state.h"
#include "firmware_receiver.h"

namespace lumo::sim {

// Texts longer than these are refused: the firmware's fields are fixed-size.
inline constexpr int kMaxNameLength = 64;
inline constexpr int kMaxSsidBytes = 32;
inline constexpr int kMaxPasswordLength = 64;
inline constexpr int kMaxRemoteTextLength = 128;

struct HandlerOptions {
    bool refuseSettings = false;
    bool refuseUpdates = false;
    QStringList omit;  // members left out of every reply document ("name", "wlan.enable")
    QStringList refuseUpdatesOf;  // announcements of these file names are refused
    // These settings (or the reboot), named as --log-commands prints them, are refused and the
    // others taken: a device that rejects one value among many.
    QStringList refuseCommands;
};

class CommandHandler {
public:
    struct Response {
        QByteArray body;
        // An upload was accepted: the transport that carried the request should claim it now.
        bool updateAnnounced = false;
    };
    // Runs after every applied setting, before the reply goes out (the state file is saved here).
    using Changed = std::function<void()>;
    // Told the "cmd" of every request before it is answered (empty when the body is no JSON
    // object or has no text "cmd"); --log-commands prints it.
    using Received = std::function<void(const QString& cmd)>;

    CommandHandler(DeviceState& state, FirmwareReceiver& firmware, HandlerOptions options = {},
                   Changed changed = {});

    // Never throws: garbage, unknown commands and refused values all give result 0.
    Response handle(const QByteArray& body);
    void setReceived(Received received) { received_ = std::move(received); }
    // The refusals can change while lumo-sim runs; the next command sees them.
    void setRefusals(bool settings, bool updates, QStringList commands = {}) {
        options_.refuseSettings = settings;
        options_.refuseUpdates = updates;
        options_.refuseCommands = std::move(commands);
    }
    // {"result":"1"} or {"result":"0"}, as every setting and the firmware upload answer.
    QByteArray verdict(bool ok) const;
    qint64 uptimeSeconds() const { return boot_.elapsed() / 1000; }

private:
    QByteArray document(QJsonObject doc) const;
    Response setting(const QString& cmd, const QJsonObject& request);
    Response update(const QJsonObject& request);
    bool refuses(const QString& cmd) const;

    DeviceState& state_;
    FirmwareReceiver& firmware_;
    HandlerOptions options_;
    Changed changed_;
    Received received_;
    QElapsedTimer boot_;
};

}  // namespace lumo::sim
