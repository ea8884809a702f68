// backup as one device of a fleet: the file each device gets in the folder, over a fake link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "backup.h"
#include "compacket.h"
#include "fake_link.h"
#include "frame.h"

using namespace lumo;
using namespace lumo::cli;
using lumo::test::FakeLink;

namespace {

// Calls runBackup in this process as one device of a fleet, with a fake link that hands out
// prepared replies in place of a device. The first test backs up four devices into one folder and
// checks each file's name, content and mode, then that the folder holds nothing else. The second
// leaves out the folder and checks that the call throws before anything is written to the link.
// The replies are queued with the system information first and the network information second, the
// order in which the backup uses them.
const QByteArray kSystemInfo =
    R"({"eth0":{"ip":"192.168.1.100","mac":"02:4C:50:53:00:01"},"hardware":"LPS-4U rev 2",)"
    R"("heartbeat":"1","mDNS":1,"mqtt":{"appid":"","appkey":"k-sys","dvsno":"SIM0001",)"
    R"("server_url":"tcp://localhost:61613"},"name":"Desk","printmode":1,"reboot":"0",)"
    R"("recvtimeout":30,"software":"2.3.1-sim","usb0":{"port":9100},"usb1":{"port":9101},)"
    R"("usb2":{"port":9102},"usb3":{"port":9103},"wlan":{"ip":"0.0.0.0","mac":"02:4C:50:53:00:02"},)"
    R"("yinbao":{"appid":"","appkey":"k-yb","dvsno":"","server_url":""}})";
const QByteArray kNetworkInfo =
    R"({"eth0":{"dhcp":1,"dns":"","gateway":"","ip":"","mask":""},)"
    R"("wlan":{"dhcp":"0","dns":"192.168.1.1","enable":false,"gateway":"192.168.1.1",)"
    R"("ip":"192.168.1.101","mask":"255.255.255.0"}})";

// One device's worth of replies, so each backup gets a new Device. net is declared before com
// because com keeps its address: members are built in order and destroyed in reverse, so the link
// outlives its user.
struct Device {
    FakeLink net;
    ComPacket com{{nullptr, &net, nullptr}};
    Device() {
        net.replies.push_back(encodeFrame(kSystemInfo));
        net.replies.push_back(encodeFrame(kNetworkInfo));
    }
};

}  // namespace

TEST(FleetBackup, EachDeviceGetsAnOwnerOnlyFileNamedAfterItsLabelInTheFolder) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("backups/today");  // made when missing
    // The file name comes from the host, or from the device id when the host is empty. A colon
    // becomes %3A, so ::1 gives %3A%3A1.json. In ../../etc/x the slashes become %2F and the first
    // dot %2E, which leaves a single name inside the folder instead of a path out of it.
    struct Case {
        const char* link;
        const char* host;
        const char* id;
        const char* file;
    } cases[] = {
        {"net", "192.168.1.100", "", "192.168.1.100.json"},
        {"net", "::1", "", "%3A%3A1.json"},
        {"net", "__1", "", "__1.json"},  // not the file of ::1
        {"mqtt", "", "../../etc/x", "%2E.%2F..%2Fetc%2Fx.json"},
    };
    for (const Case& c : cases) {
        Device d;
        Options o;
        o.link = c.link;
        o.host = c.host;
        o.deviceId = c.id;
        o.fleetMember = true;
        o.command = kBackupCommand;
        o.args = QStringList{"--with-secrets", "--output", folder};
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        Output io;
        io.out = out;
        io.err = err;
        EXPECT_EQ(runBackup(d.com, kWayNet, o, io), int(kReplied)) << c.file;
        std::fclose(out);
        std::fclose(err);
        const QString path = QDir(folder).filePath(c.file);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("\"k-sys\"")) << c.file;
        // The mask 07777 drops the file type bits of st_mode and leaves the permissions; 0600 is
        // read and write for the owner alone. The file holds keys, as the check for k-sys above
        // shows.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.file;
    }
    // Those files only: no temporary file left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList(
                  {"%2E.%2F..%2Fetc%2Fx.json", "%3A%3A1.json", "192.168.1.100.json", "__1.json"}));
}

TEST(FleetBackup, WithoutAFolderNothingIsAsked) {
    Device d;
    Options o;
    o.host = "192.168.1.100";
    o.fleetMember = true;
    o.command = kBackupCommand;
    EXPECT_THROW(runBackup(d.com, kWayNet, o, Output{}), UsageError);
    // The missing folder has to be noticed before the first request, so the fake link must have
    // recorded no write.
    EXPECT_TRUE(d.net.writes.empty());
}
