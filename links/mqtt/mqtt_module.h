#pragma once
// The MQTT link as a module (lumo-mqtt): libmosquitto, the keychain and what they pull in
// (TLS, D-Bus) are mapped only by a program that reaches a broker or keeps its password.
// lumo-cli and the window go through this.
#include <QString>
#include <functional>
#include <memory>

#include "config.h"
#include "link.h"
#include "message.h"
#include "mqtt_secret.h"

namespace lumo {

class MqttModule {
public:
    virtual ~MqttModule() = default;
    // As checkMqttIdentifier: empty when id can name the device's topics.
    virtual Message checkIdentifier(const QString& id) const = 0;
    // An MQTT link to the device id() names, with c's broker settings and password.
    virtual std::unique_ptr<Link> link(std::function<QString()> id, const Config& c) const = 0;
    // The broker password where the links look it up (environment, keychain, config.ini), and a
    // link that takes it as given: fleet jobs on worker threads share one look-up.
    virtual QString lookUpPassword(const Config& c) const = 0;
    virtual std::unique_ptr<Link> linkWithPassword(std::function<QString()> id, const Config& c,
                                                   const QString& password) const = 0;
    // An MQTT link that reads its broker settings and password from configPath at its first
    // open, and again after a refused login: a password stored or a setting corrected while the
    // program runs then holds.
    virtual std::unique_ptr<Link> linkReading(std::function<QString()> id,
                                              const QString& configPath) const = 0;
    // As storeMqttPassword, storedMqttPassword and clearMqttPassword.
    virtual SecretPlace storePassword(const Config& c, const QString& configPath,
                                      const QString& password) const = 0;
    virtual QString storedPassword(const Config& c, const QString& configPath,
                                   SecretPlace place) const = 0;
    virtual void clearPassword(const Config& c, const QString& configPath) const = 0;
};

// The module, loaded on first call. Throws Error when it cannot be loaded.
const MqttModule& mqttModule();

}  // namespace lumo
