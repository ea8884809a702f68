/*
 * Builds a Config by laying the file's usable values over the defaults that the struct declares.
 * Each helper decides what counts as usable for its kind of setting, so a bad entry costs only
 * that one setting. Loading passes through IniFile to fromIni, while saving writes the IniFile
 * itself and never a Config.
 */
#include "config.h"

#include "errors.h"

namespace lumo {

namespace {
// Time limits must be positive; anything else keeps the default.
int positive(const IniFile& ini, const char* section, const char* key, int fallback) {
    // With a default of 5000, "0", "-5" and "5s" all give 5000: the first two fail the sign test,
    // the last does not convert.
    const int v = ini.intValue(QLatin1String(section), QLatin1String(key), fallback);
    return v > 0 ? v : fallback;
}
// A port is kept as written, in range or not; only a value that is no number keeps the default.
int port(const IniFile& ini, const char* section, const char* key, int fallback) {
    return ini.intValue(QLatin1String(section), QLatin1String(key), fallback);
}
// An empty value counts as missing, so "host=" cannot blank a setting whose default is not empty.
QString text(const IniFile& ini, const char* section, const char* key, const QString& fallback) {
    const QString v = ini.value(QLatin1String(section), QLatin1String(key));
    return v.isEmpty() ? fallback : v;
}
}  // namespace

Config Config::fromIni(const IniFile& ini) {
    // Each field is passed as its own fallback below, so the defaults stay in one place.
    Config c;
    c.language = text(ini, "system", "language", c.language);
    // A value that is not a whole number counts as off.
    c.remote = ini.intValue(QStringLiteral("system"), QStringLiteral("remote"), 0) != 0;
    c.codepage = text(ini, "system", "codepage", c.codepage);
    c.commandPort = port(ini, "network", "command_port", c.commandPort);
    c.discoveryPort = port(ini, "network", "discovery_port", c.discoveryPort);
    c.connectTimeoutMs = positive(ini, "network", "connect_timeout_ms", c.connectTimeoutMs);
    c.readTimeoutMs = positive(ini, "network", "read_timeout_ms", c.readTimeoutMs);
    c.sysfsRoot = text(ini, "usb", "sysfs_root", c.sysfsRoot);
    c.devRoot = text(ini, "usb", "dev_root", c.devRoot);
    c.usbReadTimeoutMs = positive(ini, "usb", "read_timeout_ms", c.usbReadTimeoutMs);
    c.mqttHost = text(ini, "mqtt", "host", c.mqttHost);
    c.mqttPort = port(ini, "mqtt", "port", c.mqttPort);
    c.mqttUser = text(ini, "mqtt", "user", c.mqttUser);
    c.mqttClientId = text(ini, "mqtt", "client_id", c.mqttClientId);
    c.mqttOpenTimeoutMs = positive(ini, "mqtt", "open_timeout_ms", c.mqttOpenTimeoutMs);
    c.mqttReadTimeoutMs = positive(ini, "mqtt", "read_timeout_ms", c.mqttReadTimeoutMs);
    c.mqttFilePassword = ini.value(QStringLiteral("mqtt"), QStringLiteral("password"));
    c.updateHost = text(ini, "update", "host", c.updateHost);
    c.updatePort = port(ini, "update", "port", c.updatePort);
    c.updatePath = text(ini, "update", "path", c.updatePath);
    c.updateStallTimeoutMs = positive(ini, "update", "stall_timeout_ms", c.updateStallTimeoutMs);
    c.usbClient = text(ini, "tools", "usb_client", c.usbClient);
    return c;
}

Config Config::load(const QString& path) {
    const IniFile ini = IniFile::load(path);
    // Checked before fromIni, or a refused file would pass for one that sets nothing.
    if (!ini.refusal().isEmpty()) throw SettingError(ini.refusal());
    return fromIni(ini);
}

bool saveConfigFile(const IniFile& ini, const QString& path) {
    // The key's presence decides, so even an empty "password=" makes the file owner-only.
    return ini.save(path, ini.hasKey(QStringLiteral("mqtt"), QStringLiteral("password")));
}

}  // namespace lumo
