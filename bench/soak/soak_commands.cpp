/*
 * Builds the table of commands a soak sends and keeps the books on what the device should hold.
 * soakCommands() wraps ComPacket routines with query(), setting() and intSetting(); each command
 * runs its exchange inside attempt(), which turns the outcome or an exception into an Attempt.
 * Settings and firmware then record the value sent in the Ledger under the command's name. lost()
 * compares those records with the values heldValue() reads from the device state, so both sides
 * must write a value in exactly the same text form.
 */
#include "soak_commands.h"

#include <QBuffer>

#include "compacket.h"
#include "errors.h"
#include "replies.h"
#include "settings_replies.h"

namespace lumo::soak {

// An accepted value replaces the old one and clears the doubtful ones. A failed value is kept
// beside the accepted one, because a lost reply does not prove that the setting was not carried
// out. Failures before the first acceptance are dropped, as lost() checks only the keys in taken_.
// Example: 3 accepted, then 5 failed, allows 3 or 5; 7 accepted afterwards allows only 7.
void Ledger::record(const QString& key, const QString& value, bool accepted) {
    if (accepted) {
        taken_[key] = value;
        maybe_.remove(key);
    } else if (taken_.contains(key)) {
        maybe_[key].insert(value);
    }
}

QStringList Ledger::lost(const std::function<QString(const QString&)>& held) const {
    QStringList lost;
    for (auto it = taken_.cbegin(); it != taken_.cend(); ++it) {
        const QString now = held(it.key());
        if (now != it.value() && !maybe_.value(it.key()).contains(now))
            lost << QStringLiteral("%1: the device holds \"%2\", taken was \"%3\"")
                        .arg(it.key(), now, it.value());
    }
    return lost;
}

namespace {

int between(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Runs one exchange's routine; a routine's exceptions are failures, judged clear when they
// carry a message.
Attempt attempt(const std::function<bool(Attempt&)>& body) {
    Attempt a;
    try {
        // A false result is a clear failure, with a default text when the routine left none. An
        // Error counts as clear only if its message is not blank, and another std::exception
        // leaves clearFailure false although its text is kept.
        a.success = body(a);
        a.clearFailure = !a.success;
        if (!a.success && a.why.isEmpty()) a.why = QStringLiteral("no reply");
    } catch (const Error& e) {
        a.why = e.message();
        a.clearFailure = !a.why.trimmed().isEmpty();
    } catch (const std::exception& e) {
        a.why = QString::fromLocal8Bit(e.what());
    }
    return a;
}

template <typename Reader>
SoakCommand query(const char* name, bool (ComPacket::*routine)(int, QByteArray&), Reader read) {
    return {name, CommandClass::Query, 1,
            [routine, read](ComPacket& c, int way, std::mt19937&, Ledger&) {
                return attempt([&](Attempt& a) {
                    QByteArray ret;
                    const bool sent = (c.*routine)(way, ret);
                    // Stored before the reply is judged, so a rejected reply still reports its
                    // size.
                    a.replyBytes = ret.size();
                    if (!sent || ret.isEmpty()) return false;
                    const Message error = read(ret, c.codePage()).error;
                    a.why = error.english();
                    return error.isEmpty();
                });
            }};
}

// A setting: draws a value, sends it, and books the verdict under key.
using Send = std::function<bool(ComPacket&, int way, QByteArray& ret, const QString& value)>;
// The drawn value stays a string throughout: the send function parses it where needed, and the
// ledger stores it under name. That name must therefore have an entry in heldValue(), or the
// comparison sees "?" and reports the setting as lost.
SoakCommand setting(const char* name, std::function<QString(std::mt19937&)> draw, Send send) {
    return {name, CommandClass::Setting, 1,
            [name, draw, send](ComPacket& c, int way, std::mt19937& rng, Ledger& ledger) {
                const QString value = draw(rng);
                const Attempt a = attempt([&](Attempt& at) {
                    QByteArray ret;
                    const bool sent = send(c, way, ret, value);
                    at.replyBytes = ret.size();
                    if (!sent) return false;
                    const Verdict v = replyVerdict(ret);
                    if (v != Verdict::Accepted)
                        at.why = v == Verdict::Refused ? QStringLiteral("refused")
                                                       : QStringLiteral("no verdict");
                    return v == Verdict::Accepted;
                });
                // Reached after a caught exception too, because attempt() does not pass it on; the
                // value is then booked as one the device may hold.
                ledger.record(QLatin1String(name), value, a.success);
                return a;
            }};
}

SoakCommand intSetting(const char* name, bool (ComPacket::*routine)(int, QByteArray&, int), int lo,
                       int hi) {
    // heldValue() also formats its numbers with QString::number(), so the two texts match without
    // padding or signs to strip.
    return setting(
        name, [lo, hi](std::mt19937& rng) { return QString::number(between(rng, lo, hi)); },
        [routine](ComPacket& c, int way, QByteArray& ret, const QString& v) {
            return (c.*routine)(way, ret, v.toInt());
        });
}

// Expects address, mask, gateway and DNS in that order; value() yields an empty string for a
// missing part instead of going out of bounds. The leading 0 goes with fixed values, where
// set_wlan_config passes 1 with blank ones.
TNetInfo fixedAddress(const QStringList& v) {
    return TNetInfo{0, v.value(0), v.value(1), v.value(2), v.value(3)};
}

// Announces a small file and sends it; taken only when both verdicts accept. The device may have
// recorded a failed one either way.
Attempt firmware(ComPacket& c, int way, std::mt19937& rng, Ledger& ledger) {
    QByteArray file(between(rng, 1000, 3000), Qt::Uninitialized);
    for (char& b : file) b = char(between(rng, 0, 255));
    const QString name = QStringLiteral("soak-%1.bin").arg(between(rng, 0, 999999));
    // At most 3000 bytes of 255, 765000 in all, so the sum fits an int32_t.
    const auto sum =
        int32_t(byteSum(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())));
    // Ends in a blank to which 0 or 1 is added, giving for example soak-12.bin 1500 1, the form
    // heldValue() builds from filename, size and ok.
    const QString record = QStringLiteral("%1 %2 ").arg(name).arg(file.size());
    Attempt a = attempt([&](Attempt& at) {
        QByteArray ret;
        if (!c.set_update(way, ret, name, int32_t(file.size()), sum)) return false;
        if (replyVerdict(ret) != Verdict::Accepted) {
            at.why = QStringLiteral("announcement not taken");
            return false;
        }
        QBuffer bytes(&file);
        bytes.open(QIODevice::ReadOnly);
        // Cleared so that the announcement's verdict cannot be taken for the file's.
        ret.clear();
        if (!c.update_sendfile(way, ret, bytes)) return false;
        if (replyVerdict(ret) != Verdict::Accepted) at.why = QStringLiteral("file not taken");
        return replyVerdict(ret) == Verdict::Accepted;
    });
    // Set for both outcomes, even when the announcement failed and no file was sent.
    a.exchanges = 2;
    // On failure this books the form ending in 0 and the next line the one ending in 1, so either
    // may be held; on success only the form ending in 1 is booked.
    if (!a.success) ledger.record(QStringLiteral("firmware"), record + u'0', false);
    ledger.record(QStringLiteral("firmware"), record + u'1', a.success);
    return a;
}

}  // namespace

std::vector<SoakCommand> soakCommands(bool withFirmware) {
    std::vector<SoakCommand> all = {
        query("get_system_info", &ComPacket::get_system_info, readSystemInfoHome),
        query("get_network_info", &ComPacket::get_network_info, readNetworkSettings),
        query("get_wlan_ap", &ComPacket::get_wlan_ap, readAccessPoints),
        setting(
            "set_system_name",
            [](std::mt19937& rng) { return QStringLiteral("soak %1").arg(between(rng, 0, 99999)); },
            [](ComPacket& c, int way, QByteArray& ret, const QString& v) {
                return c.set_system_name(way, ret, v);
            }),
        intSetting("set_printmode", &ComPacket::set_printmode, 0, 1),
        intSetting("set_autoreboot", &ComPacket::set_autoreboot, 0, 7),
        intSetting("set_recvtimeout", &ComPacket::set_recvtimeout, 0, 65535),
        intSetting("set_heartbeat", &ComPacket::set_heartbeat, 0, 1),
        intSetting("set_wlan_enable", &ComPacket::set_wlan_enable, 0, 1),
        intSetting("set_mDNS_enable", &ComPacket::set_mDNS_enable, 0, 1),
        setting(
            "set_eth0_mac",
            [](std::mt19937& rng) {
                // 02 marks a locally administered unicast address, so the drawn MAC is never a
                // group address. The other five bytes are two upper-case hex digits each, such as
                // 0A.
                QStringList parts{QStringLiteral("02")};
                for (int i = 0; i < 5; ++i)
                    parts << QStringLiteral("%1")
                                 .arg(between(rng, 0, 255), 2, 16, QChar(u'0'))
                                 .toUpper();
                return parts.join(u':');
            },
            [](ComPacket& c, int way, QByteArray& ret, const QString& v) {
                return c.set_eth0_mac(way, ret, v);
            }),
        setting(
            "set_usb_port",
            [](std::mt19937& rng) {
                // Stops at 65532 so that base + 3 is at most 65535, the highest port number.
                const int base = between(rng, 1, 65532);
                return QStringLiteral("%1 %2 %3 %4")
                    .arg(base)
                    .arg(base + 1)
                    .arg(base + 2)
                    .arg(base + 3);
            },
            [](ComPacket& c, int way, QByteArray& ret, const QString& v) {
                // The draw above makes four parts, so the indexing stays in range.
                const QStringList p = v.split(u' ');
                return c.set_usb_port(way, ret,
                                      {p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()});
            }),
        // Documentation addresses: stored by the device, never reached.
        setting(
            "set_eth0_config",
            [](std::mt19937& rng) {
                return QStringLiteral("192.0.2.%1 255.255.255.0 192.0.2.1 192.0.2.%2")
                    .arg(between(rng, 2, 254))
                    .arg(between(rng, 2, 254));
            },
            [](ComPacket& c, int way, QByteArray& ret, const QString& v) {
                return c.set_eth0_config(way, ret, fixedAddress(v.split(u' ')));
            }),
        setting(
            "set_wlan_config",
            [](std::mt19937& rng) {
                return QStringLiteral("net-%1 pw-%2")
                    .arg(between(rng, 0, 9999))
                    .arg(between(rng, 0, 9999));
            },
            [](ComPacket& c, int way, QByteArray& ret, const QString& v) {
                // Neither drawn part contains a blank, so split() gives back exactly the two
                // parts, and heldValue() can join them the same way.
                const QStringList p = v.split(u' ');
                return c.set_wlan_config(way, ret, false, p[0], p[1], TNetInfo{1, {}, {}, {}, {}});
            }),
        setting(
            "set_remote",
            [](std::mt19937& rng) { return QStringLiteral("r%1").arg(between(rng, 0, 99999)); },
            [](ComPacket& c, int way, QByteArray& ret, const QString& v) {
                // All eight fields are derived from one short value, so heldValue() can recover
                // it: r5 gives r5a, r5k and r5d for one service and r5ya, r5yk and r5yd for the
                // other.
                return c.set_remote(way, ret,
                                    RemoteParams{v + "a", v + "k", v + "d", "tcp://" + v, v + "ya",
                                                 v + "yk", v + "yd", "http://" + v});
            }),
        {"reboot", CommandClass::Reboot, 1,
         [](ComPacket& c, int way, std::mt19937&, Ledger&) {
             // Judged on the routine's return value alone: ret is not looked at, and nothing goes
             // into the ledger.
             return attempt([&](Attempt&) {
                 QByteArray ret;
                 return c.system_reboot(way, ret);
             });
         }},
    };
    if (withFirmware) all.push_back({"firmware", CommandClass::Firmware, 2, firmware});
    return all;
}

QString heldValue(const sim::DeviceState& s, const QString& key) {
    const auto net = [](const sim::NetConfig& n) {
        return QStringList{n.ip, n.mask, n.gateway, n.dns}.join(u' ');
    };
    const QMap<QString, std::function<QString()>> held = {
        {"set_system_name", [&] { return s.name; }},
        {"set_printmode", [&] { return QString::number(s.printmode); }},
        {"set_autoreboot", [&] { return QString::number(s.reboot); }},
        {"set_recvtimeout", [&] { return QString::number(s.recvtimeout); }},
        {"set_heartbeat", [&] { return QString::number(s.heartbeat); }},
        {"set_wlan_enable", [&] { return QString::number(int(s.wlanEnabled)); }},
        {"set_mDNS_enable", [&] { return QString::number(s.mDNS); }},
        {"set_eth0_mac", [&] { return s.eth0Mac; }},
        {"set_usb_port",
         [&] {
             QStringList p;
             for (const sim::UsbPort& u : s.usb) p << QString::number(u.port);
             return p.join(u' ');
         }},
        {"set_eth0_config", [&] { return s.eth0.dhcp ? QStringLiteral("dhcp") : net(s.eth0); }},
        {"set_wlan_config", [&] { return s.wlanSsid + u' ' + s.wlanPassword; }},
        {"set_remote",
         [&] {
             // One request sets both services; a mix of two requests is no value sent.
             const QString v = s.mqtt.appid.left(s.mqtt.appid.size() - 1);
             // Dropping the last letter of appid has given back the value sent, r5a becoming r5;
             // all fields of both services must now match what that value would produce.
             const sim::RemoteService m{v + "a", v + "k", v + "d", "tcp://" + v};
             const sim::RemoteService y{v + "ya", v + "yk", v + "yd", "http://" + v};
             return s.mqtt == m && s.yinbao == y ? v : QStringLiteral("(mixed)");
         }},
        {"firmware",
         [&] {
             return s.lastUpdate ? QStringLiteral("%1 %2 %3")
                                       .arg(s.lastUpdate->filename)
                                       .arg(s.lastUpdate->size)
                                       .arg(int(s.lastUpdate->ok))
                                 : QString();
         }},
    };
    return held.value(key, [] { return QStringLiteral("?"); })();
}

}  // namespace lumo::soak
