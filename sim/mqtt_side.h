#pragma once
// The device registered with an MQTT broker: every message on the topic named by its device
// identifier is one bare JSON command, answered by a bare JSON reply on that identifier followed
// by "@return". libmosquitto runs without a thread of its own: its socket is watched by
// QSocketNotifiers on the Qt event loop. There is no frame, so the fault switches that bend a
// frame's header (--bad-magic, --bad-crc), split it (--split-ms) or end a connection (--close)
// do not apply here; firmware bytes never travel over MQTT.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

#include "command_handler.h"
#include "faults.h"

struct mosquitto;
struct mosquitto_message;

namespace lumo::sim {

struct MqttOptions {
    QString host;
    quint16 port = 0;
    QString deviceId;
    QString user = QStringLiteral("lumo");
    std::optional<QByteArray> password;  // never shown; nullopt sends the user alone
    // Test switches for the tool's reply reader: a decoy reply before each real one, and a
    // member of this many spaces padding every reply.
    bool doubleReply = false;
    int padReply = 0;
};

class MqttSide : public QObject {
    Q_OBJECT
public:
    // The broker must take the login within this long, or the side gives up.
    static constexpr int kOpenLimitMs = 10000;
    static constexpr int kKeepAliveSeconds = 40;

    MqttSide(MqttOptions options, CommandHandler& handler, const Faults& faults,
             QObject* parent = nullptr);
    ~MqttSide() override;
    MqttSide(const MqttSide&) = delete;
    MqttSide& operator=(const MqttSide&) = delete;

    // Starts connecting; ends in ready() or failed().
    void start();
    const MqttOptions& options() const { return options_; }
    QByteArray commandTopic() const { return options_.deviceId.toUtf8(); }
    QByteArray replyTopic() const { return commandTopic() + "@return"; }

signals:
    // Subscribed to the command topic for the first time.
    void ready();
    // The broker refused the login or could not be reached in time; the side has stopped.
    void failed(const QString& message);
    // Something the operator should know; the side goes on (it reconnects a lost broker).
    void trouble(const QString& message);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onDisconnect(mosquitto*, void* self, int rc);

    void connected(int rc);
    void subscribed(int count, const int* granted);
    void command(const QByteArray& topic, const QByteArray& payload);
    QByteArray padded(QByteArray reply) const;
    void publish(const QByteArray& payload);
    void sendDue();
    void lost(const QString& why);
    void reconnect();
    void giveUp(const QString& why);
    void readable();
    void writable();
    void watchSocket();
    void dropNotifiers();

    struct Reply {
        QByteArray body;
        QDeadlineTimer due;
    };

    MqttOptions options_;
    CommandHandler& handler_;
    const Faults& faults_;
    mosquitto* client_ = nullptr;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> reading_;
    std::unique_ptr<QSocketNotifier> writing_;
    QTimer misc_;       // keep-alive pings and their time-outs
    QTimer openLimit_;  // until the first subscription holds
    QTimer retry_;      // the next connection attempt
    QTimer delay_;      // the next delayed reply
    std::deque<Reply> outbox_;
    QString lastReason_;
    bool ready_ = false;
    bool reconnecting_ = false;  // lost the broker after being ready
    bool stopped_ = false;
};

}  // namespace lumo::sim
