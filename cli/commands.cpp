#include "commands.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <functional>
#include <map>

#include "compacket.h"
#include "discovery.h"
#include "errors.h"
#include "frame.h"
#include "replies.h"

namespace lumo::cli {

namespace {

using Handler = std::function<int(ComPacket&, int way, const QStringList& args, const Output&)>;

struct Command {
    int minArgs;
    int maxArgs;
    Handler run;
};

int number(const QString& text, const char* what) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw UsageError{
            QStringLiteral("%1 must be a whole number, not \"%2\"").arg(QLatin1String(what), text)};
    return n;
}

void printReply(const QByteArray& reply, const Output& io) {
    std::fwrite(reply.constData(), 1, size_t(reply.size()), io.out);
    std::fputc('\n', io.out);
    std::fflush(io.out);
}

int queryStatus(const QByteArray& reply, const Output& io) {
    if (reply.isEmpty()) return kNoReply;
    printReply(reply, io);
    return kReplied;
}

int settingStatus(const QByteArray& reply, const Output& io) {
    if (!reply.isEmpty()) printReply(reply, io);
    switch (replyVerdict(reply)) {
        case Verdict::NoReply:
            return kNoReply;
        case Verdict::Refused:
            return kRefused;
        case Verdict::Accepted:
            return kReplied;
    }
    return kReplied;
}

// A routine that reports false did not open its link.
void opened(bool ok) {
    if (!ok)
        throw LinkError(QStringLiteral("the link did not open; check the address and the cable"));
}

Handler query(bool (ComPacket::*routine)(int, QByteArray&)) {
    return [routine](ComPacket& c, int way, const QStringList&, const Output& io) {
        QByteArray ret;
        opened((c.*routine)(way, ret));
        return queryStatus(ret, io);
    };
}

Handler intSetting(bool (ComPacket::*routine)(int, QByteArray&, int), const char* what) {
    return [routine, what](ComPacket& c, int way, const QStringList& a, const Output& io) {
        const int n = number(a.at(0), what);
        QByteArray ret;
        opened((c.*routine)(way, ret, n));
        return settingStatus(ret, io);
    };
}

TNetInfo netInfo(const QStringList& a, int first) {
    TNetInfo n;
    n.dhcp = number(a.at(first), "DHCP");
    n.ip = a.at(first + 1);
    n.mask = a.at(first + 2);
    n.gateway = a.at(first + 3);
    n.dns = a.at(first + 4);
    return n;
}

QString readSecretFromStdin() {
    QTextStream in(stdin);
    return in.readLine();
}

int update(ComPacket& c, int way, const QStringList& a, const Output& io) {
    QFile file(a.at(0));
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError{QStringLiteral("cannot read %1: %2").arg(a.at(0), file.errorString())};
    if (file.size() > INT32_MAX)
        throw UsageError{
            QStringLiteral("%1 is 2 GiB or larger; the device takes smaller files").arg(a.at(0))};
    const QByteArray data = file.readAll();
    const auto sum =
        byteSum(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));

    QByteArray ret;
    opened(c.set_update(way, ret, QFileInfo(file).fileName(), int32_t(data.size()), int32_t(sum)));
    const int announced = settingStatus(ret, io);
    if (announced != kReplied) return announced;

    QBuffer ms;
    ms.setData(data);
    ms.open(QIODevice::ReadOnly);
    int lastPercent = -1;
    c.setProgress([&](qint64 sent, qint64 total) {
        const int percent = total ? int(sent * 100 / total) : 100;
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(io.err, "\rsending %s: %3d%%", qPrintable(QFileInfo(file).fileName()),
                     percent);
        std::fflush(io.err);
    });
    ret.clear();
    const bool sent = c.update_sendfile(way, ret, ms);
    c.setProgress({});
    if (lastPercent >= 0) std::fputc('\n', io.err);
    opened(sent);
    return settingStatus(ret, io);
}

const std::map<QString, Command>& commandTable() {
    static const std::map<QString, Command> table = {
        {QStringLiteral("get-system-info"), {0, 0, query(&ComPacket::get_system_info)}},
        {QStringLiteral("get-network-info"), {0, 0, query(&ComPacket::get_network_info)}},
        {QStringLiteral("get-wlan-ap"), {0, 0, query(&ComPacket::get_wlan_ap)}},
        {QStringLiteral("reboot"),
         {0, 0,
          [](ComPacket& c, int way, const QStringList&, const Output&) {
              QByteArray ret;
              opened(c.system_reboot(way, ret));
              return int(kReplied);
          }}},
        {QStringLiteral("set-system-name"),
         {1, 1,
          [](ComPacket& c, int way, const QStringList& a, const Output& io) {
              QByteArray ret;
              opened(c.set_system_name(way, ret, a.at(0)));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("set-printmode"), {1, 1, intSetting(&ComPacket::set_printmode, "N")}},
        {QStringLiteral("set-reboot"), {1, 1, intSetting(&ComPacket::set_autoreboot, "N")}},
        {QStringLiteral("set-recvtimeout"), {1, 1, intSetting(&ComPacket::set_recvtimeout, "N")}},
        {QStringLiteral("set-heartbeat"), {1, 1, intSetting(&ComPacket::set_heartbeat, "N")}},
        {QStringLiteral("set-wlan-enable"), {1, 1, intSetting(&ComPacket::set_wlan_enable, "N")}},
        {QStringLiteral("set-mdns"), {1, 1, intSetting(&ComPacket::set_mDNS_enable, "N")}},
        {QStringLiteral("set-eth0-mac"),
         {1, 1,
          [](ComPacket& c, int way, const QStringList& a, const Output& io) {
              QByteArray ret;
              opened(c.set_eth0_mac(way, ret, a.at(0)));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("set-usb-port"),
         {4, 4,
          [](ComPacket& c, int way, const QStringList& a, const Output& io) {
              std::array<int, 4> ports{};
              for (int i = 0; i < 4; ++i) ports[i] = number(a.at(i), "a port");
              QByteArray ret;
              opened(c.set_usb_port(way, ret, ports));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("set-eth0-config"),
         {5, 5,
          [](ComPacket& c, int way, const QStringList& a, const Output& io) {
              QByteArray ret;
              opened(c.set_eth0_config(way, ret, netInfo(a, 0)));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("set-wlan-config"),
         {7, 8,
          [](ComPacket& c, int way, const QStringList& all, const Output& io) {
              QStringList a = all;
              const bool utf8 = !a.isEmpty() && a.front() == u"--utf8";
              if (utf8) a.removeFirst();
              if (a.size() != 7)
                  throw UsageError{QStringLiteral(
                      "set-wlan-config takes [--utf8] SSID PASSWORD DHCP IP MASK GATEWAY DNS")};
              const QString ssid = utf8 ? ToUTF8Encode(a.at(0)) : a.at(0);
              const QString password = a.at(1) == u"-" ? readSecretFromStdin() : a.at(1);
              QByteArray ret;
              opened(c.set_wlan_config(way, ret, utf8, ssid, password, netInfo(a, 2)));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("set-remote"),
         {8, 8,
          [](ComPacket& c, int way, const QStringList& a, const Output& io) {
              const RemoteParams p{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
              QByteArray ret;
              opened(c.set_remote(way, ret, p));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("update"), {1, 1, update}},
    };
    return table;
}

}  // namespace

bool isDeviceCommand(const QString& command) {
    return commandTable().count(command) > 0;
}

int runDeviceCommand(ComPacket& com, int way, const Options& o, const Output& io) {
    const auto it = commandTable().find(o.command);
    if (it == commandTable().end())
        throw UsageError{QStringLiteral("unknown command %1").arg(o.command)};
    const Command& cmd = it->second;
    if (o.args.size() < cmd.minArgs || o.args.size() > cmd.maxArgs)
        throw UsageError{
            QStringLiteral("%1 takes %2 argument(s); see --help").arg(o.command).arg(cmd.minArgs)};
    if (o.command == u"update" && way != kWayUsb && way != kWayNet)
        throw UsageError{QStringLiteral("update works over the network or USB link only")};
    return cmd.run(com, way, o.args, io);
}

int runDiscover(const Options& o, const Config& c, const Output& io) {
    int seconds = 5;
    if (!o.args.isEmpty()) {
        if (o.args.size() != 2 || o.args.at(0) != u"--seconds")
            throw UsageError{QStringLiteral("discover takes [--seconds N]")};
        seconds = number(o.args.at(1), "--seconds");
        if (seconds <= 0) throw UsageError{QStringLiteral("--seconds must be positive")};
    }
    const int port = o.port > 0 ? o.port : c.discoveryPort;
    DiscoveryListener listener;
    listener.setCodePage(CodePage(c.codepage));
    const Message error = listener.start(quint16(port));
    if (!error.isEmpty()) {
        std::fprintf(io.err, "lumo-cli: %s\n", qPrintable(error.english()));
        return kLinkFailed;
    }
    QSet<QString> printed;
    QObject::connect(&listener, &DiscoveryListener::deviceAnnounced,
                     [&](const QString& address, const QString& name) {
                         if (printed.contains(address)) return;
                         printed.insert(address);
                         const QByteArray line = (address + u'\t' + name).toUtf8();
                         std::fprintf(io.out, "%s\n", line.constData());
                         std::fflush(io.out);
                     });
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    return printed.isEmpty() ? kNoReply : kReplied;
}

}  // namespace lumo::cli
