/*
 * Makes one request and reply over MQTT with a fresh libmosquitto client per query. The callbacks
 * set flags in a State on query's stack, and loopUntil runs the network loop on the same thread
 * until the awaited flag is set. A failed step skips the rest, and query returns an empty array.
 */
#include "raw_mqtt_client.h"

#include <mosquitto.h>

#include <chrono>

namespace lumo::bench {

namespace {
constexpr int kLimitMs = 5000;
constexpr int kKeepAlive = 40;

struct State {
    bool connected = false, subscribed = false, answered = false;
    QByteArray answer;
};
}  // namespace

RawMqttClient::RawMqttClient(std::string host, int port, std::string user, std::string password)
    : host_(std::move(host)), user_(std::move(user)), password_(std::move(password)), port_(port) {
    mosquitto_lib_init();
}

// The flag is a reference because callbacks change it inside mosquitto_loop. The 5 s limit applies
// to each wait, so the three waits of a query can add up to about 15 s.
bool RawMqttClient::loopUntil(mosquitto* m, const bool& flag) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    while (!flag && std::chrono::steady_clock::now() < end)
        if (mosquitto_loop(m, 10, 1) != MOSQ_ERR_SUCCESS) return false;
    return flag;
}

QByteArray RawMqttClient::query(const std::string& id, const QByteArray& json) {
    State s;
    mosquitto* m = mosquitto_new("lumo-bench-raw", true, &s);
    if (!m) return {};
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(m, user_.c_str(), password_.c_str());
    mosquitto_connect_callback_set(
        m, [](mosquitto*, void* p, int rc) { static_cast<State*>(p)->connected = rc == 0; });
    mosquitto_subscribe_callback_set(m, [](mosquitto*, void* p, int, int, const int*) {
        static_cast<State*>(p)->subscribed = true;
    });
    mosquitto_message_callback_set(m, [](mosquitto*, void* p, const mosquitto_message* msg) {
        auto* st = static_cast<State*>(p);
        // Copies the payload, since the library frees the message after the callback returns.
        st->answer = QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen);
        st->answered = true;
    });
    const std::string reply = id + "@return";
    // The subscription is confirmed before the request is published; otherwise the reply could
    // reach the broker with no subscriber and be lost.
    if (mosquitto_connect(m, host_.c_str(), port_, kKeepAlive) == MOSQ_ERR_SUCCESS &&
        loopUntil(m, s.connected) &&
        mosquitto_subscribe(m, nullptr, reply.c_str(), 0) == MOSQ_ERR_SUCCESS &&
        loopUntil(m, s.subscribed) &&
        mosquitto_publish(m, nullptr, id.c_str(), int(json.size()), json.constData(), 0, false) ==
            MOSQ_ERR_SUCCESS)
        loopUntil(m, s.answered);
    mosquitto_disconnect(m);
    mosquitto_destroy(m);
    return s.answer;
}

}  // namespace lumo::bench
