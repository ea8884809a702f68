#pragma once
// Where the MQTT broker password is kept: the environment (LUMO_MQTT_PASSWORD), then the
// system keychain, then config.ini's [mqtt] password, written readable by its owner only, for
// machines where no keychain runs. The password is never logged or shown.
#include <QString>

#include "config.h"

namespace lumo {

inline constexpr char kMqttPasswordEnv[] = "LUMO_MQTT_PASSWORD";

// The password for c's broker user, or empty when none is kept anywhere.
QString mqttPassword(const Config& c);

enum class SecretPlace { Keychain, ConfigFile };

// Keeps password in the keychain, or in configPath when no keychain runs. Throws Error when
// neither takes it.
SecretPlace storeMqttPassword(const Config& c, const QString& configPath, const QString& password);
// The password as kept at place, read back from there; empty when it cannot be read.
QString storedMqttPassword(const Config& c, const QString& configPath, SecretPlace place);
// Removes the password from the keychain and from configPath. Throws Error when configPath
// holds one and cannot be rewritten.
void clearMqttPassword(const Config& c, const QString& configPath);

}  // namespace lumo
