// The entry of the lumo-mqtt module: the MQTT link and the password store behind MqttModule.
#include "module.h"
#include "mqtt_link.h"
#include "mqtt_module.h"
#include "mqtt_secret.h"

namespace {

// Holds no state, so one instance serves all callers; each link it makes belongs to the caller.
class Module final : public lumo::MqttModule {
public:
    lumo::Message checkIdentifier(const QString& id) const override {
        return lumo::checkMqttIdentifier(id);
    }
    // The password is looked up here, not at open. The link gets no settings source, so a password
    // stored later does not reach it.
    std::unique_ptr<lumo::Link> link(std::function<QString()> id,
                                     const lumo::Config& c) const override {
        return std::make_unique<lumo::MqttLink>(std::move(id), lumo::MqttLink::settingsFrom(c));
    }
    QString lookUpPassword(const lumo::Config& c) const override {
        return lumo::MqttLink::settingsFrom(c).password;
    }
    std::unique_ptr<lumo::Link> linkWithPassword(std::function<QString()> id,
                                                 const lumo::Config& c,
                                                 const QString& password) const override {
        // Starting without the password avoids a look-up for each link; the one given is used as
        // it is, even when empty.
        lumo::MqttLink::Settings s = lumo::MqttLink::settingsWithoutPassword(c);
        s.password = password;
        return std::make_unique<lumo::MqttLink>(std::move(id), s);
    }
    std::unique_ptr<lumo::Link> linkReading(std::function<QString()> id,
                                            const QString& configPath) const override {
        auto link = std::make_unique<lumo::MqttLink>(std::move(id), lumo::MqttLink::Settings{});
        // Captured by value, since the source runs at a later open, when the caller's string may
        // be gone. An error in loading the configuration then comes out of that open.
        link->setSettingsSource([configPath] {
            return lumo::MqttLink::settingsFrom(lumo::Config::load(configPath));
        });
        // The source is consulted only when a reload is due: without this the first open would use
        // the default settings, host localhost included.
        link->reloadAtNextOpen();
        return link;
    }
    lumo::SecretPlace storePassword(const lumo::Config& c, const QString& configPath,
                                    const QString& password) const override {
        return lumo::storeMqttPassword(c, configPath, password);
    }
    QString storedPassword(const lumo::Config& c, const QString& configPath,
                           lumo::SecretPlace place) const override {
        return lumo::storedMqttPassword(c, configPath, place);
    }
    void clearPassword(const lumo::Config& c, const QString& configPath) const override {
        lumo::clearMqttPassword(c, configPath);
    }
};

}  // namespace

LUMO_MODULE_ENTRY const lumo::MqttModule* lumo_mqtt_module() {
    // Built on the first call and owned by the module, so callers must not delete it.
    static const Module module;
    return &module;
}
