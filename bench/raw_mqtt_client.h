#pragma once
// The baseline of the MQTT benchmark: a minimal libmosquitto client making, per query, the
// same connect, subscribe, publish, receive and disconnect as the link, with nothing else.
#include <QByteArray>
#include <string>

struct mosquitto;

namespace lumo::bench {

class RawMqttClient {
public:
    RawMqttClient(std::string host, int port, std::string user, std::string password);
    // One command to topic id and its answer from id@return; empty when none came.
    QByteArray query(const std::string& id, const QByteArray& json);

private:
    bool loopUntil(mosquitto* m, const bool& flag);

    std::string host_, user_, password_;
    int port_;
};

}  // namespace lumo::bench
