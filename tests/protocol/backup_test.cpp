// Backup documents: the JSON kept in a file, what a restore changes on another unit, and the
// commands it sends over a fake link.
#include "backup.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "fake_link.h"
#include "frame.h"

using namespace lumo;
using lumo::test::FakeLink;

namespace {

// Unusual strings that occur nowhere else in a document, so a plain text search finds a key that
// got out.
const QString kKeySys = QStringLiteral("sys-secret-4711");
const QString kKeyYb = QStringLiteral("yb-secret-0815");

// The unit a backup was taken from.
BackupDocument unitA(bool withSecrets = true) {
    BackupDocument d;
    d.takenAt = QStringLiteral("2026-12-17T01:02:03Z");
    d.takenFrom = QStringLiteral("127.0.0.1");
    d.identity = {QStringLiteral("Front desk"), QStringLiteral("02:4C:50:53:00:0A"),
                  QStringLiteral("02:4C:50:53:00:0B"), QStringLiteral("LPS-4U rev 2"),
                  QStringLiteral("2.3.1")};
    d.printmode = 1;
    d.reboot = 3;
    d.recvtimeout = 45;
    d.heartbeat = 0;
    d.mDNS = 1;
    d.usbPorts = {9200, 9201, 9202, 9203};
    // The leading 0 means a fixed address; 1 stands for DHCP.
    d.eth0 = {0, QStringLiteral("10.1.0.10"), QStringLiteral("255.255.0.0"),
              QStringLiteral("10.1.0.1"), QStringLiteral("10.1.0.2")};
    d.wlan = {0, QStringLiteral("10.2.0.10"), QStringLiteral("255.255.255.0"),
              QStringLiteral("10.2.0.1"), QStringLiteral("10.2.0.2")};
    d.wlanEnable = false;
    // Without secrets only the two key fields are blank; the rest of the remote parameters stay.
    d.remote = RemoteParams{QStringLiteral("app-sys"),  withSecrets ? kKeySys : QString(),
                            QStringLiteral("A0000010"), QStringLiteral("tcp://sys.example:1883"),
                            QStringLiteral("app-yb"),   withSecrets ? kKeyYb : QString(),
                            QStringLiteral("YB-A"),     QStringLiteral("https://yb.example/")};
    // Set together with the blank keys, so the document itself says that they were left out and
    // are not simply empty.
    d.withSecrets = withSecrets;
    return d;
}

// A second unit, different everywhere, holding keys of its own.
BackupDocument unitB() {
    // Starts as a copy of unitA with its keys. The Wi-Fi MAC, hardware and software are left as
    // they are, and systemInfoOf writes these same three as fixed text, so a change to one of them
    // has to be made in both places.
    BackupDocument d = unitA();
    d.takenFrom = QStringLiteral("127.0.0.2");
    d.identity.name = QStringLiteral("Kitchen");
    d.identity.eth0Mac = QStringLiteral("02:4C:50:53:00:1A");
    d.printmode = 0;
    d.reboot = 0;
    d.recvtimeout = 30;
    d.heartbeat = 1;
    d.mDNS = 0;
    d.usbPorts = {9100, 9101, 9102, 9103};
    d.eth0 = {0, QStringLiteral("10.9.0.77"), QStringLiteral("255.255.255.0"),
              QStringLiteral("10.9.0.1"), QStringLiteral("10.9.0.1")};
    // DHCP is on here and off in unitA, so a test can tell whose Wi-Fi addressing a restore target
    // took.
    d.wlan = {1, QStringLiteral("10.9.1.77"), QStringLiteral("255.255.255.0"),
              QStringLiteral("10.9.1.1"), QStringLiteral("10.9.1.1")};
    d.wlanEnable = true;
    d.remote = RemoteParams{QStringLiteral("old-sys"),  QStringLiteral("b-key-sys"),
                            QStringLiteral("B0000020"), QStringLiteral("tcp://old:1883"),
                            QStringLiteral("old-yb"),   QStringLiteral("b-key-yb"),
                            QStringLiteral("YB-B"),     QStringLiteral("https://old/")};
    return d;
}

// The two query replies a unit holding d gives, in the forms the firmware writes.
QByteArray systemInfoOf(const BackupDocument& d) {
    // Needs a document with all its optional settings and remote parameters present, since they
    // are dereferenced unchecked. The reboot and heartbeat values go out as strings, recvtimeout
    // and mDNS as numbers, so the reader has to cope with both.
    QJsonObject o{
        {"name", d.identity.name},
        {"hardware", "LPS-4U rev 2"},
        {"software", "2.3.1"},
        {"eth0", QJsonObject{{"ip", d.eth0.ip}, {"mac", d.identity.eth0Mac}}},
        {"wlan", QJsonObject{{"ip", d.wlan.ip}, {"mac", "02:4C:50:53:00:0B"}}},
        {"printmode", d.printmode},
        {"reboot", QString::number(*d.reboot)},
        {"recvtimeout", *d.recvtimeout},
        {"heartbeat", QString::number(*d.heartbeat)},
        {"mDNS", *d.mDNS},
    };
    const RemoteParams& p = *d.remote;
    o.insert("mqtt", QJsonObject{{"appid", p.sys_appid},
                                 {"appkey", p.sys_appkey},
                                 {"dvsno", p.sys_dvsno},
                                 {"server_url", p.sys_url}});
    o.insert("yinbao", QJsonObject{{"appid", p.yb_appid},
                                   {"appkey", p.yb_appkey},
                                   {"dvsno", p.yb_dvsno},
                                   {"server_url", p.yb_url}});
    // A reply has one object per port, usb0 to usb3, where the backup file has a single usb_ports
    // array.
    for (int i = 0; i < 4; ++i)
        o.insert(QStringLiteral("usb%1").arg(i), QJsonObject{{"port", d.usbPorts[i]}});
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Like systemInfoOf this needs optional data, here wlanEnable. Both interfaces share one shape,
// and only wlan gets the extra "enable" member.
QByteArray networkInfoOf(const BackupDocument& d) {
    const auto net = [](const TNetInfo& n) {
        return QJsonObject{{"dhcp", n.dhcp},
                           {"ip", n.ip},
                           {"mask", n.mask},
                           {"gateway", n.gateway},
                           {"dns", n.dns}};
    };
    QJsonObject wlan = net(d.wlan);
    wlan.insert("enable", *d.wlanEnable);
    return QJsonDocument(QJsonObject{{"eth0", net(d.eth0)}, {"wlan", wlan}})
        .toJson(QJsonDocument::Compact);
}

// Skips the frame header and parses the rest. If that is not valid JSON the object is empty, so a
// broken frame shows up as an empty command name instead of being passed over.
QJsonObject bodyOf(const QByteArray& frame) {
    return QJsonDocument::fromJson(frame.mid(kHeaderSize)).object();
}

// Keeps the order of writing, so a comparison with the result checks the sequence as well as the
// commands.
QStringList commandsOf(const FakeLink& link) {
    QStringList cmds;
    for (const QByteArray& w : link.writes) cmds << bodyOf(w).value("cmd").toString();
    return cmds;
}

// Joins the text parts of all changes so that one search covers whatever a user could be shown.
QString allText(const std::vector<SettingChange>& changes) {
    QString all;
    for (const SettingChange& c : changes) all += c.label + c.before + c.after;
    return all;
}

// The pointer leads into the caller's vector and is null when the setting is not listed. On a
// temporary vector it may only be tested within the same expression.
const SettingChange* find(const std::vector<SettingChange>& changes, SettingId id) {
    for (const SettingChange& c : changes)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

// Writing, parsing and writing again must give the same bytes. That alone would still hold if
// writer and reader both dropped a field, so several fields are compared with the source directly
// too.
TEST(BackupDocument, WrittenAndReadBackUnchangedWithKeysOnlyWhenTaken) {
    BackupDocument oldFirmware = unitA(false);
    // The braces empty the last optional, and the chain passes that empty state on to the others:
    // the settings are absent, which is not the same as zero.
    oldFirmware.reboot = oldFirmware.recvtimeout = oldFirmware.heartbeat = oldFirmware.mDNS = {};
    oldFirmware.wlanEnable.reset();
    oldFirmware.remote.reset();
    oldFirmware.identity.hardware.reset();
    oldFirmware.eth0 = {1, "", "", "", ""};  // a DHCP lease not yet given
    struct Case {
        const char* what;
        BackupDocument doc;
    };
    for (const Case& c : {Case{"with keys", unitA(true)}, Case{"without keys", unitA(false)},
                          Case{"older firmware", oldFirmware}}) {
        const QByteArray text = writeBackup(c.doc);
        const BackupParse back = parseBackup(text);
        // An assertion, not an expectation, because the lines below dereference the document.
        ASSERT_TRUE(back.document) << c.what << ": " << qPrintable(back.error);
        EXPECT_EQ(writeBackup(*back.document), text) << c.what;
        const BackupDocument& d = *back.document;
        EXPECT_EQ(d.identity.name, c.doc.identity.name) << c.what;
        EXPECT_EQ(d.eth0.ip, c.doc.eth0.ip) << c.what;
        EXPECT_EQ(d.usbPorts, c.doc.usbPorts) << c.what;
        EXPECT_EQ(d.reboot, c.doc.reboot) << c.what;
        EXPECT_EQ(d.remote.has_value(), c.doc.remote.has_value()) << c.what;
        EXPECT_EQ(text.contains(kKeySys.toUtf8()), c.doc.withSecrets) << c.what;
        // Without secrets even the member name must be missing; an empty key in the file could be
        // taken for a real value.
        EXPECT_EQ(text.contains("appkey"), c.doc.withSecrets) << c.what;
    }
}

// Each edited row spoils one thing in a document that is otherwise good, so the refusal can only
// come from that. The error must name the place by its path, with array entries counted from 0:
// the bad port 70000 is the third entry and is reported as usb_ports.2.
TEST(BackupDocument, DamagedOrForeignDocumentsAreRefusedSayingWhatIsWrong) {
    const QJsonObject good = QJsonDocument::fromJson(writeBackup(unitA())).object();
    using Edit = std::function<void(QJsonObject&)>;
    // Returns an edit that sets one member under "settings". It captures by copy because it runs
    // long after this call has ended. toObject() gives a copy, so the changed object has to be
    // stored back or the edit would be lost.
    const auto inSettings = [](const char* key, QJsonValue v) -> Edit {
        return [=](QJsonObject& o) {
            QJsonObject s = o["settings"].toObject();
            s[key] = v;
            o["settings"] = s;
        };
    };
    // The same one level deeper: eth0 goes back into settings, and settings into the document.
    const auto inEth0 = [](const char* key, QJsonValue v) -> Edit {
        return [=](QJsonObject& o) {
            QJsonObject s = o["settings"].toObject();
            QJsonObject e = s["eth0"].toObject();
            e[key] = v;
            s["eth0"] = e;
            o["settings"] = s;
        };
    };
    // Raw text serves for input that cannot be made by editing an object, such as broken JSON or
    // an array at the top.
    struct Case {
        QByteArray raw;  // used when edit is empty
        Edit edit;
        const char* says;
    } cases[] = {
        {"{\"format\":1,", {}, "no valid JSON"},
        {"\xff\xfe\x00garbage", {}, "no valid JSON"},
        {"[1,2]", {}, "no object"},
        {{}, [](QJsonObject& o) { o["format"] = 2; }, "format version 2"},
        {{}, [](QJsonObject& o) { o["format"] = "1"; }, "\"format\" must be a whole number"},
        {{}, [](QJsonObject& o) { o.remove("format"); }, "\"format\" is missing"},
        {{}, [](QJsonObject& o) { o["format"] = 1e300; }, "\"format\" must be a whole number"},
        {{}, [](QJsonObject& o) { o["format"] = 1.5; }, "\"format\" must be a whole number"},
        {{}, [](QJsonObject& o) { o.remove("identity"); }, "\"identity\" is missing"},
        {{}, [](QJsonObject& o) { o["taken_at"] = "yesterday"; }, "\"taken_at\" must be"},
        {{}, inSettings("printmode", "1"), "\"settings.printmode\" must be a whole number"},
        {{}, inSettings("reboot", 8), "\"settings.reboot\" must be a whole number from 0 to 7"},
        {{}, inSettings("usb_ports", QJsonArray{9100, 9101, 70000, 9103}), "usb_ports.2"},
        {{}, inSettings("usb_ports", QJsonArray{9100, 9101, 9102}), "four port numbers"},
        {{}, inSettings("usb_ports", QJsonArray{9100, 9100, 9102, 9103}), "four different"},
        {{}, inSettings("wlan_enable", 1), "\"settings.wlan_enable\" must be true or false"},
        {{}, inEth0("dhcp", 2), "\"settings.eth0.dhcp\" must be a whole number from 0 to 1"},
        {{}, inEth0("mask", "255.255.255"), "\"settings.eth0.mask\" must be an IPv4 address"},
        {{},
         [](QJsonObject& o) {
             QJsonObject id = o["identity"].toObject();
             id["eth0_ip"] = "10.1.0";
             o["identity"] = id;
         },
         "\"identity.eth0_ip\" must be an IPv4 address"},
        {{},
         [](QJsonObject& o) {
             QJsonObject id = o["identity"].toObject();
             id["eth0_mac"] = "02:4C:50:53:00";
             o["identity"] = id;
         },
         "\"identity.eth0_mac\" must be a MAC address"},
        {{},
         [](QJsonObject& o) {
             // The good document was written with its keys, so one that is missing means damage,
             // not a backup taken without keys. Each of the three nested copies has to be put
             // back, from the innermost outwards.
             QJsonObject s = o["settings"].toObject();
             QJsonObject r = s["remote"].toObject();
             QJsonObject sys = r["sys"].toObject();
             sys.remove("appkey");
             r["sys"] = sys;
             s["remote"] = r;
             o["settings"] = s;
         },
         "\"settings.remote.sys.appkey\" is missing"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so one row's damage does not reach the next.
        QJsonObject o = good;
        // An empty std::function tests as false, which marks the rows that bring raw text.
        if (c.edit) c.edit(o);
        const QByteArray text = c.edit ? QJsonDocument(o).toJson() : c.raw;
        const BackupParse p = parseBackup(text);
        EXPECT_FALSE(p.document) << c.says;
        EXPECT_TRUE(p.error.contains(QLatin1String(c.says)))
            << c.says << " / " << qPrintable(p.error);
    }
}

// Checks the target of a restore and the list of differences side by side, first with default
// choices and then with identity and Wi-Fi asked for. Identity covers the name, the MAC, the fixed
// address and the two device numbers.
TEST(RestoreDifferences, IdentityStaysTheUnitsOwnUnlessAskedFor) {
    const BackupDocument b = unitB();
    const BackupDocument a = unitA(false);  // no keys: b's own go out with set_remote

    const BackupDocument kept = restoreTarget(b, a, {});
    EXPECT_EQ(kept.identity.name, b.identity.name);
    EXPECT_EQ(kept.identity.eth0Mac, b.identity.eth0Mac);
    // Its own address, the network around it from the backup.
    EXPECT_EQ(kept.eth0.ip, b.eth0.ip);
    // Mask, gateway and DNS describe the network and so come from the backup, while the address
    // stays, as two units with one address would clash.
    EXPECT_EQ(kept.eth0.mask, a.eth0.mask);
    EXPECT_EQ(kept.eth0.gateway, a.eth0.gateway);
    EXPECT_EQ(kept.eth0.dns, a.eth0.dns);
    EXPECT_EQ(kept.remote->sys_dvsno, b.remote->sys_dvsno);
    EXPECT_EQ(kept.remote->yb_dvsno, b.remote->yb_dvsno);
    EXPECT_EQ(kept.remote->sys_appid, a.remote->sys_appid);
    // The backup has no keys, so the unit's own are filled in, although the appid beside them
    // comes from the backup.
    EXPECT_EQ(kept.remote->sys_appkey, b.remote->sys_appkey);
    EXPECT_EQ(kept.remote->yb_appkey, b.remote->yb_appkey);
    // Wi-Fi addressing only with a network named.
    EXPECT_EQ(kept.wlan.dhcp, b.wlan.dhcp);
    const auto keptChanges = differences(b, a, {});
    EXPECT_FALSE(find(keptChanges, SettingId::Name));
    EXPECT_FALSE(find(keptChanges, SettingId::Eth0Mac));
    EXPECT_FALSE(find(keptChanges, SettingId::WlanConfig));
    ASSERT_TRUE(find(keptChanges, SettingId::Eth0Config));
    EXPECT_EQ(find(keptChanges, SettingId::Eth0Config)->after,
              "fixed 10.9.0.77, mask 255.255.0.0, gateway 10.1.0.1, DNS 10.1.0.2");

    RestoreChoices all;
    all.withIdentity = true;
    // Naming a network is what brings the backup's Wi-Fi addressing into the target.
    all.wifi = WifiCredentials{"Office", "pw"};
    const BackupDocument copy = restoreTarget(b, a, all);
    EXPECT_EQ(copy.identity.name, a.identity.name);
    EXPECT_EQ(copy.identity.eth0Mac, a.identity.eth0Mac);
    EXPECT_EQ(copy.eth0.ip, a.eth0.ip);
    EXPECT_EQ(copy.wlan.ip, a.wlan.ip);
    EXPECT_EQ(copy.remote->sys_dvsno, a.remote->sys_dvsno);
    EXPECT_EQ(copy.remote->yb_dvsno, a.remote->yb_dvsno);
    const auto copyChanges = differences(b, a, all);
    EXPECT_TRUE(find(copyChanges, SettingId::Name));
    EXPECT_TRUE(find(copyChanges, SettingId::Eth0Mac));
    EXPECT_TRUE(find(copyChanges, SettingId::WlanConfig));

    // A unit already like the backup has nothing to change, whatever its own identity.
    EXPECT_TRUE(differences(kept, a, {}).empty());
    EXPECT_TRUE(differences(copy, a, {.withIdentity = true}).empty());
}

// A key that differs is announced only as "key (changed)". The search covers the keys of both
// sides, since the text before a change could give away the unit's key just as the text after it
// could the backup's.
TEST(RestoreDifferences, KeysNeverAppearInTheirText) {
    const BackupDocument b = unitB();
    for (const bool withSecrets : {true, false}) {
        const auto changes = differences(b, unitA(withSecrets), {});
        const QString text = allText(changes);
        for (const QString& key : {kKeySys, kKeyYb, b.remote->sys_appkey, b.remote->yb_appkey})
            EXPECT_FALSE(text.contains(key)) << qPrintable(text);
        const SettingChange* remote = find(changes, SettingId::Remote);
        ASSERT_TRUE(remote);
        // A backup without keys leaves the unit's keys alone, so the note may appear only when the
        // backup brings its own.
        EXPECT_EQ(remote->after.contains(u"key (changed)"), withSecrets)
            << qPrintable(remote->after);
    }
    // A unit read without its keys gets no remote parameters from a backup without keys:
    // empty ones would go out over its own.
    BackupDocument noKeys = b;
    // The flag and the blank keys go together, as in unitA without secrets.
    noKeys.withSecrets = false;
    noKeys.remote->sys_appkey = noKeys.remote->yb_appkey = QString();
    EXPECT_FALSE(find(differences(noKeys, unitA(false), {}), SettingId::Remote));
    EXPECT_TRUE(find(differences(noKeys, unitA(true), {}), SettingId::Remote));
    // Only a key differs: the change is still listed, and still without the key.
    BackupDocument sameButKey = b;
    sameButKey.remote->sys_appkey = kKeySys;
    sameButKey.withSecrets = true;
    const auto onlyKey = differences(b, sameButKey, {});
    // Exactly one entry: the copy differs from the unit in the SYS key alone.
    ASSERT_EQ(onlyKey.size(), 1u);
    EXPECT_TRUE(onlyKey[0].after.contains(u"SYS key (changed)"));
    EXPECT_FALSE(allText(onlyKey).contains(kKeySys));
}

// Plays a whole restore: two queries, twelve settings and the same two queries again, sixteen
// frames in all. The replies are queued beforehand in the order in which the commands will need
// them.
TEST(RestoreApply, SendsOneCommandPerDifferenceAddressingLastThenReadsBack) {
    const BackupDocument b = unitB();
    const BackupDocument a = unitA(false);
    RestoreChoices choices;
    choices.withIdentity = true;
    choices.wifi = WifiCredentials{"Office", "wifi-pass"};
    // Worked out before the restore because it fixes how many replies to queue: one for each
    // change.
    const auto changes = differences(b, a, choices);

    // Everything takes but the print mode, which the unit refuses.
    BackupDocument after = restoreTarget(b, a, choices);
    // Keeps the old value in the final reading, matching the refusal queued below for the same
    // setting.
    after.printmode = b.printmode;
    FakeLink net;
    // These two answer the readDevice call; the pair queued after the loop answers the reading
    // back.
    net.replies.push_back(encodeFrame(systemInfoOf(b)));
    net.replies.push_back(encodeFrame(networkInfoOf(b)));
    for (size_t i = 0; i < changes.size(); ++i)
        net.replies.push_back(encodeFrame(i == 1 ? R"({"result":"0"})" : R"({"result":"1"})"));
    net.replies.push_back(encodeFrame(systemInfoOf(after)));
    net.replies.push_back(encodeFrame(networkInfoOf(after)));
    // The fake link stands in the middle place, the one that kWayNet uses.
    ComPacket com({nullptr, &net, nullptr});

    const DeviceReading current = readDevice(com, kWayNet, "unit-b", true);
    ASSERT_EQ(current.outcome, DeviceReading::Outcome::Read) << qPrintable(current.error);
    const RestoreOutcome out = applyRestore(com, kWayNet, current.document, a, choices);

    // The addressing commands come at the end because a unit may no longer be reachable at its old
    // address once it has taken a new one.
    EXPECT_EQ(
        commandsOf(net),
        QStringList({"get_system_info", "get_network_info", "set_system_name", "set_printmode",
                     "set_reboot", "set_recvtimeout", "set_heartbeat", "set_mDNS_enable",
                     "set_usb_port", "set_remote", "set_wlan_enable", "set_eth0_mac",
                     "set_eth0_config", "set_wlan_config", "get_system_info", "get_network_info"}));
    ASSERT_EQ(out.applied.size(), changes.size());
    // Index 1 is set_printmode, right after set_system_name, and its queued result "0" means
    // refused. The next entry shows that a refusal does not stop the restore.
    EXPECT_EQ(out.applied[1].verdict, Verdict::Refused);
    EXPECT_EQ(out.applied[2].verdict, Verdict::Accepted);
    // set_remote: the backup's values with the unit's own keys, since the backup has none.
    const QJsonObject remote = bodyOf(net.writes[9]);
    EXPECT_EQ(remote["mqtt"]["appid"].toString(), a.remote->sys_appid);
    EXPECT_EQ(remote["mqtt"]["appkey"].toString(), b.remote->sys_appkey);
    EXPECT_EQ(remote["yinbao"]["appkey"].toString(), b.remote->yb_appkey);
    EXPECT_EQ(bodyOf(net.writes[13])["ssid"].toString(), "Office");
    ASSERT_TRUE(out.readBack) << qPrintable(out.readBackError);
    // Found by comparing what was read back with the target, so only the setting that did not take
    // is left.
    ASSERT_EQ(out.notTaken.size(), 1u);
    EXPECT_EQ(out.notTaken[0].id, SettingId::Printmode);
    // The value the unit still has, 0 in unitB; the one after it is the value wanted, 1 in unitA.
    EXPECT_EQ(out.notTaken[0].before, "real-time");
    EXPECT_EQ(out.notTaken[0].after, "file");
}

// A refusal lets the restore go on, but silence ends it: sending more settings to a unit that may
// be gone would only pile up waits.
TEST(RestoreApply, AUnitThatStopsAnsweringGetsNothingMore) {
    const BackupDocument b = unitB();
    const BackupDocument a = unitA(false);
    FakeLink net;
    net.replies.push_back(encodeFrame(R"({"result":"1"})"));  // the first setting only
    ComPacket com({nullptr, &net, nullptr});

    const RestoreOutcome out = applyRestore(com, kWayNet, b, a, {});
    // No name command, as identity was not asked for. There are no queries after set_reboot
    // either, so reading back is not even tried.
    EXPECT_EQ(commandsOf(net), QStringList({"set_printmode", "set_reboot"}));
    // At least three, so that the loop below has an entry to check.
    ASSERT_GE(out.applied.size(), 3u);
    EXPECT_EQ(out.applied[0].verdict, Verdict::Accepted);
    // Sent but unanswered is kept apart from never sent: the unit may have taken this setting all
    // the same.
    EXPECT_TRUE(out.applied[1].sent);
    EXPECT_EQ(out.applied[1].verdict, Verdict::NoReply);
    for (size_t i = 2; i < out.applied.size(); ++i) {
        EXPECT_FALSE(out.applied[i].sent);
        // Each setting left out names the one at which the unit fell silent, so its own entry
        // explains why it was skipped.
        EXPECT_TRUE(out.applied[i].problem.contains(u"stopped answering at auto reboot"));
    }
    EXPECT_FALSE(out.readBack);
    EXPECT_FALSE(out.readBackError.isEmpty());
}

// Keeps silence apart from a reply that cannot be used. With no reply queued the first query
// fails, with one the second does. Replacing 9202 by 0 turns the port of usb2 into one that cannot
// exist, and the error has to name that port.
TEST(RestoreApply, AQueryWithoutAUsableReplyIsAClearError) {
    struct Case {
        std::vector<QByteArray> replies;
        DeviceReading::Outcome outcome;
        const char* says;
    } cases[] = {
        {{}, DeviceReading::Outcome::NoReply, "get_system_info got no reply"},
        {{encodeFrame(systemInfoOf(unitA()))},
         DeviceReading::Outcome::NoReply,
         "get_network_info got no reply"},
        {{encodeFrame("not json")}, DeviceReading::Outcome::Unusable, "system information"},
        {{encodeFrame(systemInfoOf(unitA()).replace("9202", "0"))},
         DeviceReading::Outcome::Unusable,
         "usb2"},
        {{encodeFrame(systemInfoOf(unitA())), encodeFrame(R"({"eth0":{}})")},
         DeviceReading::Outcome::Unusable,
         "network information"},
    };
    for (const Case& c : cases) {
        // A new link for each row, so replies left unread do not answer the next row's queries.
        FakeLink net;
        for (const QByteArray& r : c.replies) net.replies.push_back(r);
        ComPacket com({nullptr, &net, nullptr});
        const DeviceReading r = readDevice(com, kWayNet, "x", false);
        EXPECT_EQ(r.outcome, c.outcome) << c.says;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << qPrintable(r.error);
    }
}
