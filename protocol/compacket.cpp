#include "compacket.h"

#include <QBuffer>
#include <algorithm>
#include <thread>
#include <vector>

#include "errors.h"
#include "jsontext.h"

namespace lumo {

namespace {
// Chunks a firmware stream is read in at once: 64 KiB, a sixteenth of the read calls.
constexpr int kChunksPerRead = 16;

QByteArray dec(qint64 n) {
    return QByteArray::number(n);
}
}  // namespace

// One exchange at a time: the buffers and links are shared, so a nested command is a fault.
class ComPacket::BusyScope {
public:
    explicit BusyScope(ComPacket& com) : com_(com) {
        if (com_.busy_) throw Error("err_busy", {});
        com_.busy_ = true;
        if (com_.busyChanged_) com_.busyChanged_(true);
    }
    ~BusyScope() {
        com_.busy_ = false;
        if (com_.busyChanged_) com_.busyChanged_(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    ComPacket& com_;
};

ComPacket::ComPacket(Links links, CodePage codepage)
    : links_(links),
      codepage_(std::move(codepage)),
      pause_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

int32_t ComPacket::build_json_command(const QByteArray& json) {
    const QByteArray body = json;  // private copy: the caller's text stays untouched
    if (body.size() > kMaxBodySize)
        throw RequestError("err_request_too_long",
                           {QString::number(body.size()), QString::number(kMaxBodySize)});
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.constData());
    writeHead(SendPacketBuffer.data(), kCommandMagic, uint16_t(body.size()),
              uint32_t(get_crc(bytes, int32_t(body.size()))));
    std::copy(bytes, bytes + body.size(), SendPacketBuffer.begin() + kHeaderSize);
    return kHeaderSize + int32_t(body.size());
}

Link& ComPacket::linkFor(int way) const {
    Link* l = way == kWayUsb ? links_.usb : way == kWayNet ? links_.net : links_.mqtt;
    if (!l) throw LinkError("err_link_unavailable", {});
    return *l;
}

Link& ComPacket::firmwareLink(int way) const {
    return linkFor(way == kWayUsb ? kWayUsb : kWayNet);
}

void ComPacket::readReply(Link& link) {
    uint32_t rlen = 0;
    link.read(RecvPacketBuffer.data(), rlen);
    if (rlen == 0) return;  // no reply: the caller sees an empty text
    const ReplyFrame frame = checkReplyFrame(RecvPacketBuffer.data(), int(rlen));
    // On a cable, an address, a port or a network is nothing the user could check.
    const bool usb = &link == links_.usb;
    if (frame.state == ReplyFrame::Foreign)
        throw LinkError(
            peerMessage(usb ? "err_usb_not_print_server" : "err_not_print_server", link.peerName()));
    if (frame.state == ReplyFrame::Incomplete)
        throw LinkError(peerMessage(usb ? "err_usb_reply_cut" : "err_reply_cut", link.peerName(),
                                    {QString::number(rlen), QString::number(frame.wanted)}));
}

void ComPacket::appendReply(QByteArray& ret) const {
    const THead head = readHead(RecvPacketBuffer.data());
    // A size above what the buffer holds is cut to the buffer.
    const int n = std::min<int>(head.size, kMaxBodySize);
    ret.append(reinterpret_cast<const char*>(RecvPacketBuffer.data()) + kHeaderSize, n);
}

bool ComPacket::exchange(int way, QByteArray& ret, const QByteArray& json, bool keepReply) {
    BusyScope busy(*this);
    SendPacketBuffer.fill(0);
    RecvPacketBuffer.fill(0);
    const int32_t size = build_json_command(json);
    Link& link = linkFor(way);
    if (way == kWayUsb) {
        link.open();  // an absent device still gives a harmless write, read and close
        link.write(SendPacketBuffer.data(), size);
        readReply(link);
        link.close();
    } else if (way == kWayNet) {
        if (!link.open()) return false;
        link.write(SendPacketBuffer.data(), size);
        readReply(link);
        link.close();
    } else {
        uint32_t rlen = 0;
        if (!link.open()) return false;
        link.write(reinterpret_cast<const uint8_t*>(json.constData()), int32_t(json.size()));
        link.read(mqttbuf.data(), rlen);
        link.close();
        const uint32_t n = std::min<uint32_t>(rlen, kMaxBodySize);
        writeHead(RecvPacketBuffer.data(), 0, uint16_t(n), 0);
        std::copy(mqttbuf.begin(), mqttbuf.begin() + n, RecvPacketBuffer.begin() + kHeaderSize);
    }
    if (keepReply) appendReply(ret);
    return true;
}

QByteArray ComPacket::text(const QString& s) const {
    return codepage_.encode(escapeJsonString(s));
}

// ---- queries

bool ComPacket::get_system_info(int way, QByteArray& ret) {
    return exchange(way, ret, QByteArrayLiteral(R"({"cmd":"get_system_info"})"));
}

bool ComPacket::get_network_info(int way, QByteArray& ret) {
    return exchange(way, ret, QByteArrayLiteral(R"({"cmd":"get_network_info"})"));
}

bool ComPacket::get_wlan_ap(int way, QByteArray& ret) {
    return exchange(way, ret, QByteArrayLiteral(R"({"cmd":"get_wlan_ap"})"));
}

// ---- settings

bool ComPacket::system_reboot(int way, QByteArray& ret) {
    // The reply is read so the device sees a complete exchange, but it is not kept.
    return exchange(way, ret, QByteArrayLiteral(R"({"cmd":"reboot"})"), false);
}

QByteArray ComPacket::request_set_system_name(const QString& name) const {
    return R"({"cmd":"set_system_name","name":")" + text(name) + R"("})";
}

bool ComPacket::set_system_name(int way, QByteArray& ret, const QString& name) {
    return exchange(way, ret, request_set_system_name(name));
}

bool ComPacket::set_printmode(int way, QByteArray& ret, int printmode) {
    return exchange(way, ret, R"({"cmd":"set_printmode","printmode":")" + dec(printmode) + R"("})");
}

bool ComPacket::set_autoreboot(int way, QByteArray& ret, int reboot) {
    return exchange(way, ret, R"({"cmd":"set_reboot","reboot":")" + dec(reboot) + R"("})");
}

bool ComPacket::set_recvtimeout(int way, QByteArray& ret, int recvtimeout) {
    return exchange(way, ret,
                    R"({"cmd":"set_recvtimeout","recvtimeout":")" + dec(recvtimeout) + R"("})");
}

bool ComPacket::set_heartbeat(int way, QByteArray& ret, int heartbeat) {
    return exchange(way, ret, R"({"cmd":"set_heartbeat","heartbeat":")" + dec(heartbeat) + R"("})");
}

bool ComPacket::set_eth0_mac(int way, QByteArray& ret, const QString& mac) {
    return exchange(way, ret, R"({"cmd":"set_eth0_mac","mac":")" + text(mac) + R"("})");
}

bool ComPacket::set_usb_port(int way, QByteArray& ret, const std::array<int, 4>& port) {
    QByteArray json = R"({"cmd":"set_usb_port")";
    for (int i = 0; i < 4; ++i) json += R"(,"port)" + dec(i) + R"(":")" + dec(port[i]) + '"';
    return exchange(way, ret, json + '}');
}

QByteArray ComPacket::netInfoMembers(const TNetInfo& n) const {
    return R"("dhcp":")" + dec(n.dhcp) + R"(","ip":")" + text(n.ip) + R"(","mask":")" +
           text(n.mask) + R"(","gateway":")" + text(n.gateway) + R"(","dns":")" + text(n.dns) + '"';
}

bool ComPacket::set_eth0_config(int way, QByteArray& ret, const TNetInfo& netinfo) {
    return exchange(way, ret, R"({"cmd":"set_eth0_config",)" + netInfoMembers(netinfo) + '}');
}

QByteArray ComPacket::request_set_wlan_config(bool utf8, const QString& ssid,
                                              const QString& password,
                                              const TNetInfo& netinfo) const {
    return R"({"cmd":"set_wlan_config","utf8":")" + QByteArray(utf8 ? "1" : "0") + R"(","ssid":")" +
           text(ssid) + R"(","password":")" + text(password) + R"(",)" + netInfoMembers(netinfo) +
           '}';
}

bool ComPacket::set_wlan_config(int way, QByteArray& ret, bool utf8, const QString& ssid,
                                const QString& password, const TNetInfo& netinfo) {
    return exchange(way, ret, request_set_wlan_config(utf8, ssid, password, netinfo));
}

bool ComPacket::set_wlan_enable(int way, QByteArray& ret, int enable) {
    return exchange(way, ret, R"({"cmd":"set_wlan_enable","wlan":")" + dec(enable) + R"("})");
}

bool ComPacket::set_mDNS_enable(int way, QByteArray& ret, int enable) {
    return exchange(way, ret, R"({"cmd":"set_mDNS_enable","mDNS":")" + dec(enable) + R"("})");
}

bool ComPacket::set_remote(int way, QByteArray& ret, const RemoteParams& p) {
    const QByteArray json = R"({"cmd":"set_remote","mqtt":{"appid":")" + text(p.sys_appid) +
                            R"(","appkey":")" + text(p.sys_appkey) + R"(","dvsno":")" +
                            text(p.sys_dvsno) + R"(","server_url":")" + text(p.sys_url) +
                            R"("},"yinbao":{"appid":")" + text(p.yb_appid) + R"(","appkey":")" +
                            text(p.yb_appkey) + R"(","dvsno":")" + text(p.yb_dvsno) +
                            R"(","server_url":")" + text(p.yb_url) + R"("}})";
    return exchange(way, ret, json);
}

// ---- firmware

bool ComPacket::set_update(int way, QByteArray& ret, const QString& filename, int32_t filesize,
                           int32_t crc) {
    BusyScope busy(*this);
    SendPacketBuffer.fill(0);
    RecvPacketBuffer.fill(0);
    const int32_t size = build_json_command(R"({"cmd":"set_update","filename":")" + text(filename) +
                                            R"(","filesize":")" + dec(filesize) + R"(","crc":")" +
                                            dec(crc) + R"("})");
    Link& link = firmwareLink(way);
    if (way == kWayUsb) {
        link.open();
        link.write(SendPacketBuffer.data(), size);
        readReply(link);
        link.close();
    } else {
        if (!link.open()) return false;
        link.write(SendPacketBuffer.data(), size);
        readReply(link);
        // Left open: the file follows on this same connection.
    }
    appendReply(ret);
    return true;
}

bool ComPacket::update_sendfile(int way, QByteArray& ret, QIODevice& ms) {
    BusyScope busy(*this);
    RecvPacketBuffer.fill(0);
    Link& link = firmwareLink(way);
    if (way == kWayUsb)
        link.open();
    else if (!link.connected() && !link.open())
        return false;

    const qint64 start = ms.pos();
    const qint64 total = ms.size() - start;
    // A file already in memory goes out straight from there; a stream is read a block of
    // chunks at a time, since a read call per 4096 bytes costs more than the sending. Either
    // way the link gets 4096 bytes a write.
    const auto* inMemory = qobject_cast<QBuffer*>(&ms);
    std::vector<char> block(inMemory ? 0 : kChunksPerRead * kChunkSize);
    const char* data = nullptr;
    qint64 have = 0, used = 0;  // of the block (or the buffer) in hand
    qint64 sent = 0;
    while (sent < total) {
        if (used == have) {
            if (inMemory) {
                data = inMemory->data().constData() + start;
                have = total;
            } else {
                data = block.data();
                have = ms.read(block.data(), qint64(block.size()));
                used = 0;
            }
            if (have <= 0) break;  // a stream that ends early must not spin forever
        }
        const qint64 n = std::min<qint64>(kChunkSize, have - used);
        // A link that could not send (nothing open, or a device that answered before the end)
        // gets no more: whatever the device said is read below.
        if (!link.write(reinterpret_cast<const uint8_t*>(data + used), int32_t(n))) break;
        used += n;
        sent += n;
        if (progress_) progress_(sent, total);
    }
    // The stream stands after what was sent, as if read chunk by chunk.
    if (!ms.isSequential()) ms.seek(start + sent);
    if (way != kWayUsb && pause_) pause_(kFinalReplyPauseMs);
    readReply(link);
    link.close();
    appendReply(ret);
    return true;
}

}  // namespace lumo

namespace lumo {
QString ToUTF8Encode(const QString& ssid) {
    return QString::fromLatin1(ssid.toUtf8().toHex().toUpper());
}
}  // namespace lumo
