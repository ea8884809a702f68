#pragma once
// The settings of config.ini, with their defaults, shared by the window and the command line.
#include <QString>

#include "codepage.h"
#include "ini.h"

namespace lumo {

inline constexpr int kCommandPort = 5000;
inline constexpr int kDiscoveryPort = 5001;
inline constexpr int kDefaultTimeoutMs = 5000;
inline constexpr int kMqttPort = 61613;
inline constexpr int kMqttOpenTimeoutMs = 10000;
inline constexpr int kUpdatePort = 6081;
inline constexpr int kUpdateStallTimeoutMs = 30000;
inline constexpr int kMaxPort = 65535;

// Ports are kept as written, so a value out of range is refused where it is used rather than
// replaced by another port.
inline bool isPortNumber(int port) {
    return port >= 1 && port <= kMaxPort;
}

struct Config {
    // [system]
    QString language = QStringLiteral("ENG");
    bool remote = false;
    QString codepage = CodePage::systemName();
    // [network]
    int commandPort = kCommandPort;
    int discoveryPort = kDiscoveryPort;
    int connectTimeoutMs = kDefaultTimeoutMs;
    int readTimeoutMs = kDefaultTimeoutMs;
    // [usb]
    QString sysfsRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
    int usbReadTimeoutMs = kDefaultTimeoutMs;
    // [mqtt]
    QString mqttHost = QStringLiteral("localhost");
    int mqttPort = kMqttPort;
    QString mqttUser = QStringLiteral("lumo");
    QString mqttClientId = QStringLiteral("lumov2");
    int mqttOpenTimeoutMs = kMqttOpenTimeoutMs;
    int mqttReadTimeoutMs = kDefaultTimeoutMs;
    // Only where no keychain runs; a secret, never logged or shown.
    QString mqttFilePassword;
    // [update]
    QString updateHost = QStringLiteral("localhost");
    int updatePort = kUpdatePort;
    QString updatePath = QStringLiteral("/getupdateinfo.php");
    // A download that makes no progress for this long ends.
    int updateStallTimeoutMs = kUpdateStallTimeoutMs;
    // [tools]
    QString usbClient;

    static Config fromIni(const IniFile& ini);
    // Throws SettingError naming the file when it is no regular file or far too large; a
    // missing file gives the defaults.
    static Config load(const QString& path);
};

// Writes config.ini; one holding the MQTT password is left readable by its owner only.
bool saveConfigFile(const IniFile& ini, const QString& path);

}  // namespace lumo
