#pragma once
// Frames device commands, runs one exchange per command over the chosen link and defines
// every query, setting and firmware command. One instance owns the three packet buffers.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <array>
#include <functional>

#include "codepage.h"
#include "frame.h"
#include "link.h"

namespace lumo {

// Link types as the window holds them in ctype.
inline constexpr int kWayUsb = 0;
inline constexpr int kWayNet = 1;
inline constexpr int kWayMqtt = 2;
inline constexpr int kChunkSize = 4096;
inline constexpr int kFinalReplyPauseMs = 100;

struct TNetInfo {
    int dhcp = 0;
    QString ip, mask, gateway, dns;
};

struct RemoteParams {
    QString sys_appid, sys_appkey, sys_dvsno, sys_url;
    QString yb_appid, yb_appkey, yb_dvsno, yb_url;
};

class ComPacket {
public:
    struct Links {
        Link* usb = nullptr;
        Link* net = nullptr;
        Link* mqtt = nullptr;
    };
    // Called after each firmware chunk with the bytes sent so far and the total.
    using Progress = std::function<void(qint64 sent, qint64 total)>;
    // Waits between the last chunk and the final reply; the window passes one that repaints.
    using Pause = std::function<void(int ms)>;
    // Told when an exchange starts (true) and ends (false), so the window can show it waits.
    using BusyChanged = std::function<void(bool busy)>;

    explicit ComPacket(Links links, CodePage codepage = CodePage());

    void setProgress(Progress p) { progress_ = std::move(p); }
    void setPause(Pause p) { pause_ = std::move(p); }
    void setBusyChanged(BusyChanged b) { busyChanged_ = std::move(b); }
    const CodePage& codePage() const { return codepage_; }
    // Why the last command over way got no reply, where its link can tell; empty otherwise.
    Message silence(int way) const { return linkFor(way).silence(); }
    // An exchange is under way; timers that touch link state skip their turn meanwhile.
    bool busy() const { return busy_; }

    // Framing
    static int32_t get_crc(const uint8_t* p, int32_t size) { return lumo::get_crc(p, size); }
    // Frames json into SendPacketBuffer and returns 8 + size; throws RequestError when the
    // body does not fit the buffer (nothing is written then).
    int32_t build_json_command(const QByteArray& json);

    // Queries
    bool get_system_info(int way, QByteArray& ret);
    bool get_network_info(int way, QByteArray& ret);
    bool get_wlan_ap(int way, QByteArray& ret);

    // Settings
    bool system_reboot(int way, QByteArray& ret);
    bool set_system_name(int way, QByteArray& ret, const QString& name);
    bool set_printmode(int way, QByteArray& ret, int printmode);
    bool set_autoreboot(int way, QByteArray& ret, int reboot);
    bool set_recvtimeout(int way, QByteArray& ret, int recvtimeout);
    bool set_heartbeat(int way, QByteArray& ret, int heartbeat);
    bool set_eth0_mac(int way, QByteArray& ret, const QString& mac);
    bool set_usb_port(int way, QByteArray& ret, const std::array<int, 4>& port);
    bool set_eth0_config(int way, QByteArray& ret, const TNetInfo& netinfo);
    bool set_wlan_config(int way, QByteArray& ret, bool utf8, const QString& ssid,
                         const QString& password, const TNetInfo& netinfo);
    bool set_wlan_enable(int way, QByteArray& ret, int enable);
    bool set_mDNS_enable(int way, QByteArray& ret, int enable);
    bool set_remote(int way, QByteArray& ret, const RemoteParams& p);

    // Firmware: announce, then stream ms from its position to its end.
    bool set_update(int way, QByteArray& ret, const QString& filename, int32_t filesize,
                    int32_t crc);
    bool update_sendfile(int way, QByteArray& ret, QIODevice& ms);

    // Request bodies, exactly as they go out (before framing).
    QByteArray request_set_system_name(const QString& name) const;
    QByteArray request_set_wlan_config(bool utf8, const QString& ssid, const QString& password,
                                       const TNetInfo& netinfo) const;

    PacketBuffer SendPacketBuffer{};
    PacketBuffer RecvPacketBuffer{};

private:
    bool exchange(int way, QByteArray& ret, const QByteArray& json, bool keepReply = true);
    Link& linkFor(int way) const;
    Link& firmwareLink(int way) const;
    void appendReply(QByteArray& ret) const;
    // Reads one reply frame into RecvPacketBuffer. A reply that is not a print server's frame or
    // ends before the size its header gives is a link failure, never a reply.
    void readReply(Link& link);
    // Escaped, in the code page; throws RequestError before anything is sent if it cannot be.
    QByteArray text(const QString& s) const;
    QByteArray netInfoMembers(const TNetInfo& n) const;

    class BusyScope;

    Links links_;
    CodePage codepage_;
    Progress progress_;
    Pause pause_;
    BusyChanged busyChanged_;
    PacketBuffer mqttbuf{};
    bool busy_ = false;
};

}  // namespace lumo

namespace lumo {
// A Wi-Fi name in the form the device takes with "utf8" "1": its UTF-8 bytes as two
// upper-case hexadecimal digits each, nothing between them ("AB" -> "4142").
QString ToUTF8Encode(const QString& ssid);
}  // namespace lumo
