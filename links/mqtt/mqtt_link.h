#pragma once
// The MQTT link: a print server registered with a broker is reached through it. Each exchange
// has a broker connection of its own (open connects and subscribes to the reply topic, write
// publishes the command's JSON text, read waits for the answer, close disconnects), driven by
// the calling thread's event loop.
#include <QString>
#include <functional>
#include <memory>

#include "config.h"
#include "link.h"
#include "message.h"

namespace lumo {

// Empty when id can name the device's topics; otherwise why it cannot.
Message checkMqttIdentifier(const QString& id);

class MqttSession;

class MqttLink : public Link {
public:
    struct Settings {
        QString host = QStringLiteral("localhost");
        int port = kMqttPort;
        QString user = QStringLiteral("lumo");
        QString password;  // a secret: never logged or shown
        QString clientId = QStringLiteral("lumov2");
        int openTimeoutMs = kMqttOpenTimeoutMs;
        int readTimeoutMs = kDefaultTimeoutMs;
    };
    // Asked at every open: the window's device address panel, or lumo-cli's --id.
    using IdSource = std::function<QString()>;
    // config.ini read again and the password looked up again; may throw SettingError.
    using SettingsSource = std::function<Settings()>;

    MqttLink(IdSource id, Settings settings);
    ~MqttLink() override;
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // The settings of config.ini, the password looked up where it is kept.
    static Settings settingsFrom(const Config& c);
    // The same but the password, for a link made long before its first use (the window's, at
    // start-up): a keychain look-up may start a D-Bus session. reloadAtNextOpen() then has the
    // first open take the settings, password and all, from the source.
    static Settings settingsWithoutPassword(const Config& c);

    bool open() override { return OpenMQTT(); }
    bool write(const uint8_t* buf, int32_t len) override { return WriteMQTT(buf, len); }
    bool read(uint8_t* buf, uint32_t& len) override { return ReadMQTT(buf, len); }
    bool close() override { return CloseMQTT(); }
    bool connected() const override;
    Message peerName() const override;
    // Nobody answered on the identifier through the broker within the read limit.
    Message silence() const override;

    // Throws LinkError for a refused identifier or login, an unreachable broker, or a broker
    // that has not confirmed the subscription within openTimeoutMs.
    bool OpenMQTT();
    bool WriteMQTT(const uint8_t* buf, int32_t len);
    // The last message on the reply topic when it looks, at most 4096 bytes; len 0 when none
    // came within readTimeoutMs.
    bool ReadMQTT(uint8_t* buf, uint32_t& len);
    bool CloseMQTT();
    // Messages on the reply topic since the last write (a device that answered twice: 2).
    int repliesReceived() const;

    const Settings& settings() const { return settings_; }
    void setSettings(const Settings& s) { settings_ = s; }
    // Where reloadSettings() takes the settings from; without one they stay as given.
    void setSettingsSource(SettingsSource source) { source_ = std::move(source); }
    // Takes the settings afresh, so a password stored again since is used. Done at a new connect
    // and by the open after a refused login; not at every open, since a keychain look-up can wait.
    void reloadSettings();
    // The next open reloads the settings first.
    void reloadAtNextOpen() { reloadDue_ = true; }

private:
    QString broker() const;
    QString resolveBroker(int timeoutMs) const;
    void connectBroker(const QString& address, int timeoutMs);

    IdSource id_;
    Settings settings_;
    SettingsSource source_;
    bool reloadDue_ = false;
    QString currentId_;
    std::unique_ptr<MqttSession> session_;
    QString claimed_;  // broker and client identifier this link's open exchange holds
};

}  // namespace lumo
