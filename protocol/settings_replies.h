#pragma once
// Widget-free readers for the System and Network pages: the settings they show from the system
// and network information documents, and the access-point list of a scan; and what the remote
// printing parameters dialog reads and derives. Like the Home page's
// reader, each reads in the order its page applies the values, stops at the first required
// member that is missing or does not convert, and keeps what it read before; texts are decoded
// with the code page.
#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "codepage.h"
#include "compacket.h"
#include "message.h"

namespace lumo {

// A setting that older firmware does not report. reached: the reader got that far; value:
// empty when the member is absent or unusable, which switches its controls off.
template <typename T>
struct OptionalSetting {
    bool reached = false;
    std::optional<T> value;
};

// The System page's view of the system information document.
struct SystemSettings {
    std::optional<QString> name;
    std::optional<int> printmode;
    OptionalSetting<int> reboot;
    OptionalSetting<QString> recvtimeout;
    OptionalSetting<int> heartbeat;
    OptionalSetting<int> mDNS;
    std::optional<QString> eth0Mac;
    std::array<std::optional<QString>, 4> usbPort;
    Message error;  // the first failure; empty when complete
};
SystemSettings readSystemSettings(const QByteArray& reply, const CodePage& cp);

// Addressing of one interface as the network information document gives it.
struct InterfaceAddressing {
    std::optional<int> dhcp;
    std::optional<QString> ip, mask, gateway, dns;
};

// The Network page's view of the network information document.
struct NetworkSettings {
    InterfaceAddressing eth0, wlan;
    // "enable" of "wlan": read only when everything before it was; empty when absent or not a
    // truth value.
    OptionalSetting<bool> wlanEnable;
    Message error;
};
NetworkSettings readNetworkSettings(const QByteArray& reply, const CodePage& cp);

struct AccessPoint {
    QString ssid, mac, signal;
};

// The access-point list of a scan. listRead: the reply was an object with an "ap" array, so a
// page may replace its list; points: the complete elements before the first bad one.
struct AccessPointList {
    bool listRead = false;
    std::vector<AccessPoint> points;
    Message error;
};
AccessPointList readAccessPoints(const QByteArray& reply, const CodePage& cp);

// The remote printing parameters dialog's view of the system information document: the four
// values of "mqtt" (SYS) and of "yinbao". Unlike the pages' readers it never stops: each value
// that is missing, null or neither text nor number stays empty on its own.
struct RemoteParamsRead {
    RemoteParams values;
    // The object was there: its values are the device's. Without "mqtt" (or without any reply
    // document) the dialog must not send its empty boxes over the device's parameters.
    bool mqtt = false;
    bool yinbao = false;
};
RemoteParamsRead readRemoteParams(const QByteArray& reply, const CodePage& cp);

// The eth0 MAC address made from a SYS device number: "08:00:27:" and the number that its last
// seven characters (the whole text when shorter) give, as three pairs of upper-case
// hexadecimal digits: "1" gives 08:00:27:00:00:01, "A1234567" 08:00:27:12:D6:87. Empty when
// those characters are not all decimal digits 0-9 (an empty text, a sign or a blank included).
QString eth0MacFromDeviceNumber(const QString& dvsno);

// The reply's "result" is the text "1" or the number 1; anything else (another value, no
// "result", no JSON object, no reply) is not.
bool resultIsOne(const QByteArray& reply);

}  // namespace lumo
