#pragma once
// A synchronous MQTT client for tests, on libmosquitto: connect, subscribe, publish, then wait
// for a number of messages with a deadline. Every wait is on the socket, never a fixed sleep.
#include <mosquitto.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <algorithm>

namespace lumo::test {

class MqttTestClient {
public:
    static constexpr int kWaitMs = 10000;
    static constexpr int kKeepAlive = 60;

    explicit MqttTestClient(const QByteArray& clientId) {
        mosquitto_lib_init();
        client_ = mosquitto_new(clientId.constData(), true, this);
        mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
            static_cast<MqttTestClient*>(self)->connack_ = rc;
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<MqttTestClient*>(self)->subscribed_ = true;
        });
        mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) {
            ++static_cast<MqttTestClient*>(self)->published_;
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* m) {
                static_cast<MqttTestClient*>(self)->messages_.append(
                    QByteArray(static_cast<const char*>(m->payload), m->payloadlen));
            });
    }
    ~MqttTestClient() {
        mosquitto_disconnect(client_);
        mosquitto_destroy(client_);
    }
    MqttTestClient(const MqttTestClient&) = delete;
    MqttTestClient& operator=(const MqttTestClient&) = delete;

    // True once the broker accepted the login.
    bool connect(quint16 port, const QByteArray& user, const QByteArray& password) {
        mosquitto_username_pw_set(client_, user.constData(), password.constData());
        if (mosquitto_connect(client_, "127.0.0.1", port, kKeepAlive) != MOSQ_ERR_SUCCESS)
            return false;
        return loopUntil([this] { return connack_ >= 0; }) && connack_ == 0;
    }
    bool subscribe(const QByteArray& topic) {
        subscribed_ = false;
        return mosquitto_subscribe(client_, nullptr, topic.constData(), 0) == MOSQ_ERR_SUCCESS &&
               loopUntil([this] { return subscribed_; });
    }
    // True once the message has left (QoS 0: written to the socket). A retained one is kept by
    // the broker for every later subscriber.
    bool publish(const QByteArray& topic, const QByteArray& payload, bool retain = false) {
        const int before = published_;
        return mosquitto_publish(client_, nullptr, topic.constData(), int(payload.size()),
                                 payload.constData(), 0, retain) == MOSQ_ERR_SUCCESS &&
               loopUntil([this, before] { return published_ > before; });
    }
    // The messages received so far once there are n of them, or when ms have passed.
    QList<QByteArray> waitForMessages(int n, int ms = kWaitMs) {
        loopUntil([this, n] { return messages_.size() >= n; }, ms);
        return messages_;
    }
    void clear() { messages_.clear(); }

private:
    template <typename Done>
    bool loopUntil(Done done, int ms = kWaitMs) {
        const QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 1, 100));
            if (mosquitto_loop(client_, slice, 1) != MOSQ_ERR_SUCCESS) return done();
        }
        return true;
    }

    mosquitto* client_ = nullptr;
    int connack_ = -1;
    bool subscribed_ = false;
    int published_ = 0;
    QList<QByteArray> messages_;
};

}  // namespace lumo::test
