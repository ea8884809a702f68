/*
 * Loads the MQTT module on first use and hands every caller the same object from it.
 */
#include "mqtt_module.h"

#include "module.h"

namespace lumo {

const MqttModule& mqttModule() {
    using Entry = const MqttModule* (*)();
    static const MqttModule* const module = reinterpret_cast<Entry>(
        moduleEntry("lumo-mqtt", "lumo_mqtt_module", QStringLiteral("MQTT")))();
    return *module;
}

}  // namespace lumo
