// A reply document as the Home, System and Network pages and the remote printing parameters
// dialog read it, in a single-byte and a multi-byte code page, and the verdict of a setting.
#include <QByteArray>

#include "fuzz_check.h"
#include "replies.h"
#include "settings_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* name : {"UTF-8", "GBK"}) {
        const CodePage cp(QString::fromLatin1(name));
        const SystemInfoHome home = readSystemInfoHome(reply, cp);
        const SystemSettings system = readSystemSettings(reply, cp);
        (void)readNetworkSettings(reply, cp);
        const AccessPointList aps = readAccessPoints(reply, cp);
        fuzz::require(aps.listRead || aps.points.empty(), "points only from a list");
        const RemoteParamsRead remote = readRemoteParams(reply, cp);
        const QString mac = eth0MacFromDeviceNumber(remote.values.sys_dvsno);
        fuzz::require(mac.isEmpty() || mac.size() == 17, "a MAC address is six pairs");
        (void)eth0MacFromDeviceNumber(home.dvsno.value_or(QString()));
        (void)system;
    }
    const Verdict v = replyVerdict(reply);
    fuzz::require((v == Verdict::NoReply) == reply.isEmpty(), "no reply only when empty");
    fuzz::require(!resultIsOne(reply) || v == Verdict::Accepted, "result 1 accepts");
    return 0;
}
