#pragma once
// A device's configuration kept in a file, and put back onto the same unit or onto others:
// reading a device into a document, the document as JSON, the settings a restore would change
// and carrying them out in an order that keeps the device reachable. Widget-free; nothing here
// prints, so the window and the command line share it.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "compacket.h"
#include "replies.h"

namespace lumo {

inline constexpr int kBackupFormat = 1;

// Who the unit is. Restored only when asked for (one backup rolled out to many units must not
// give them all one name, one MAC and one address); the rest is shown, never sent.
struct BackupIdentity {
    QString name;
    QString eth0Mac;
    std::optional<QString> wlanMac, hardware, software;
};

// Every setting the queries report that a restore can set. A setting the device did not report
// is empty and stays as the target unit holds it.
struct BackupDocument {
    int format = kBackupFormat;
    QString takenAt;    // UTC, ISO 8601
    QString takenFrom;  // the device's label: its address, its MQTT identifier or "usb"
    BackupIdentity identity;

    int printmode = 0;
    std::optional<int> reboot, recvtimeout, heartbeat, mDNS;
    std::array<int, 4> usbPorts{};
    // ip of each is the unit's own address, and with it part of its identity.
    TNetInfo eth0, wlan;
    std::optional<bool> wlanEnable;
    // The eight values of set_remote; the two device numbers (sys_dvsno, yb_dvsno) belong to
    // the identity. The keys are filled only when withSecrets.
    std::optional<RemoteParams> remote;
    bool withSecrets = false;
};

// How a device read went. Link failures are thrown (LinkError), as by every exchange.
struct DeviceReading {
    enum class Outcome { Read, NotOpened, NoReply, Unusable };
    Outcome outcome = Outcome::NotOpened;
    BackupDocument document;
    QString error;  // English, naming the query and what was wrong; empty when Read
};
// get_system_info, then get_network_info. takenAt is now (UTC) unless given.
DeviceReading readDevice(ComPacket& com, int way, const QString& label, bool withSecrets,
                         const QDateTime& takenAt = {});

QByteArray writeBackup(const BackupDocument& d);

// The file name of a device's backup in a fleet's folder: its label percent-encoded, so two
// devices never share a file ("::1" and "__1" stay apart), with ".json"; a leading '.' is encoded
// too, so no file is hidden and none is "..".
QString backupFileName(const QString& label);

struct BackupParse {
    std::optional<BackupDocument> document;
    QString error;  // what is wrong and where, when document is empty
};
// Refuses another format version and any damaged document, before anything is sent.
BackupParse parseBackup(const QByteArray& bytes);

struct WifiCredentials {
    QString ssid, password;
};

struct RestoreChoices {
    bool withIdentity = false;
    // No query reports the Wi-Fi network or its password, so its addressing is restored only
    // together with a network the user names.
    std::optional<WifiCredentials> wifi;
};

// Each setting a restore sends, in the order it sends them: addressing last, so the unit stays
// reachable until everything else is in.
enum class SettingId {
    Name,
    Printmode,
    Reboot,
    RecvTimeout,
    Heartbeat,
    Mdns,
    UsbPorts,
    Remote,
    WlanEnable,
    Eth0Mac,
    Eth0Config,
    WlanConfig,
};

// One setting that differs. The application keys never appear in before or after.
struct SettingChange {
    SettingId id;
    QString label;
    QString before, after;
};

// What current becomes under a restore of wanted: the settings wanted holds, the identity of
// current unless withIdentity, and current's keys where wanted carries none. current is read
// with its keys (readDevice withSecrets); without them, only a backup with keys restores the
// remote parameters.
BackupDocument restoreTarget(const BackupDocument& current, const BackupDocument& wanted,
                             const RestoreChoices& choices);
// The settings a restore would change, in the order it sends them.
std::vector<SettingChange> differences(const BackupDocument& current, const BackupDocument& wanted,
                                       const RestoreChoices& choices);

struct AppliedSetting {
    SettingChange change;
    Verdict verdict = Verdict::NoReply;
    bool sent = false;
    bool linkFailed = false;
    // Why the verdict is not the device's own: the link failed, the command could not be sent
    // as it stands (then Refused), or an earlier setting got no answer (not sent).
    QString problem;
};

struct RestoreOutcome {
    std::vector<AppliedSetting> applied;
    // The device read again after the settings; readBackError says why it could not be.
    bool readBack = false;
    QString readBackError;
    bool readBackLinkFailed = false;
    // Settings whose value read back differs from the wanted one: before is what the device
    // holds now, after what was wanted.
    std::vector<SettingChange> notTaken;
};

// Sends one command per difference, stops once the device stops answering or its link fails,
// then reads the device again and compares.
RestoreOutcome applyRestore(ComPacket& com, int way, const BackupDocument& current,
                            const BackupDocument& wanted, const RestoreChoices& choices);

}  // namespace lumo
