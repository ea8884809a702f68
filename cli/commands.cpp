/*
 * Runs one command on a device, or listens for devices that announce themselves. runDeviceCommand
 * finds the command in a fixed table, checks the number of arguments and calls the entry's
 * handler, which makes one ComPacket call; queries and settings then pass the reply on to be
 * printed and turned into an exit status. update has a path of its own, because it needs the whole
 * Options: it sums the file, announces it, and streams it only once the announcement is accepted.
 * A link that does not open is thrown as LinkError rather than returned. Discovery uses no
 * ComPacket and runs the Qt event loop until a timer ends it.
 */
#include "commands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "compacket.h"
#include "discovered_hosts.h"
#include "discovery.h"
#include "errors.h"
#include "frame.h"
#include "progress_line.h"
#include "regular_file.h"
#include "replies.h"
#include "secret_input.h"
#include "terminal_text.h"

namespace lumo::cli {

namespace {

using Handler = std::function<int(ComPacket&, int way, const QStringList& args, const Output&)>;

struct Command {
    // Both bounds are inclusive. The handlers index their arguments without checking, so these
    // numbers are what keeps them within the list.
    int minArgs;
    int maxArgs;
    // Empty for update, which runDeviceCommand handles by itself. Calling an empty std::function
    // throws std::bad_function_call.
    Handler run;
};

constexpr int kDefaultDiscoverSeconds = 5;
// The event loop's timer counts milliseconds in an int; a day is far inside it.
constexpr int kMaxDiscoverSeconds = 86400;
// The device takes a signed 32-bit file size.
constexpr qint64 kMaxFirmwareSize = INT32_MAX;
constexpr qint64 kSumChunkSize = 64 * 1024;

int number(const QString& text, const char* what) {
    bool ok = false;
    // Only the form is checked: zero and negative numbers pass, as does text with spaces around
    // the digits.
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw UsageError{
            QStringLiteral("%1 must be a whole number, not \"%2\"").arg(QLatin1String(what), text)};
    return n;
}

void printReply(const QByteArray& reply, const Output& io) {
    const QByteArray shown = io.raw ? shownOn(io.out, reply) : indentedOn(io.out, reply);
    std::fwrite(shown.constData(), 1, size_t(shown.size()), io.out);
    std::fputc('\n', io.out);
    std::fflush(io.out);
}

int queryStatus(const QByteArray& reply, const Output& io) {
    // An empty reply means silence. It prints nothing, not even an empty line, and shows in the
    // exit status.
    if (reply.isEmpty()) return kNoReply;
    printReply(reply, io);
    return kReplied;
}

int settingStatus(const QByteArray& reply, const Output& io) {
    // The reply is printed before it is judged, so the text of a refusal is seen as well.
    if (!reply.isEmpty()) printReply(reply, io);
    switch (replyVerdict(reply)) {
        case Verdict::NoReply:
            return kNoReply;
        case Verdict::NoVerdict:
            std::fputs(
                "lumo-cli: the print server answered without a verdict (no JSON object with "
                "\"result\"); the change may not have been made\n",
                io.err);
            return kNoVerdict;
        case Verdict::Refused:
            return kRefused;
        case Verdict::Accepted:
            return kReplied;
    }
    return kReplied;
}

// A routine that reports false did not open its link.
void opened(bool ok) {
    // The bool speaks of the link alone. A device that stays silent on an open link leaves an
    // empty reply, which queryStatus and settingStatus judge.
    if (!ok)
        throw LinkError(QStringLiteral("the link did not open; check the address and the cable"));
}

Handler query(bool (ComPacket::*routine)(int, QByteArray&)) {
    // Wraps a ComPacket member function as a table handler. The arguments go unused, since the
    // query entries allow none.
    return [routine](ComPacket& c, int way, const QStringList&, const Output& io) {
        QByteArray ret;
        opened((c.*routine)(way, ret));
        return queryStatus(ret, io);
    };
}

Handler intSetting(bool (ComPacket::*routine)(int, QByteArray&, int), const char* what) {
    // what is captured as a bare pointer and used as long as the table lives, so it must be a
    // string literal or something equally lasting.
    return [routine, what](ComPacket& c, int way, const QStringList& a, const Output& io) {
        // The number is parsed before the link is used, so a bad one sends nothing.
        const int n = number(a.at(0), what);
        QByteArray ret;
        opened((c.*routine)(way, ret, n));
        return settingStatus(ret, io);
    };
}

TNetInfo netInfo(const QStringList& a, int first) {
    TNetInfo n;
    // Reads the five words from first on: 0 for set-eth0-config, 2 for set-wlan-config, where SSID
    // and PASSWORD come before them. The caller must have made sure they exist. Only DHCP is
    // parsed; the addresses are passed on as text.
    n.dhcp = number(a.at(first), "DHCP");
    n.ip = a.at(first + 1);
    n.mask = a.at(first + 2);
    n.gateway = a.at(first + 3);
    n.dns = a.at(first + 4);
    return n;
}

using FileSum = Options::FileSum;

FileSum sumFile(QFile& file, const QString& path) {
    QByteArray chunk(kSumChunkSize, Qt::Uninitialized);
    FileSum s;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            throw UsageError{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
        // Zero bytes mark the end of the file, so an empty file gives size 0 and sum 0.
        if (n == 0) return s;
        // The sum so far goes in as the start value and only the n bytes just read are counted, so
        // the last, shorter chunk adds nothing left over in the buffer.
        s.sum = byteSum(reinterpret_cast<const uint8_t*>(chunk.constData()), size_t(n), s.sum);
        s.size += n;
        // Checked after each chunk, so a huge file is dropped soon after the limit and not read to
        // its end. The limit is 2147483647 bytes: a file of exactly 2 GiB is one byte too large.
        // update relies on it when it narrows the size to 32 bits.
        if (s.size > kMaxFirmwareSize)
            throw UsageError{
                QStringLiteral("%1 is 2 GiB or larger; the device takes smaller files").arg(path)};
    }
}

// Read twice (to sum it, then to send it), so only a regular file will do.
void openFirmware(QFile& file, const QString& path) {
    const FileOpening opening = openRegularFile(file, path);
    if (!opening.opened()) throw UsageError{opening.message.english()};
}

// Streams the file from its position to the device, chunk by chunk, with a progress line.
// Returns how many bytes the link took.
qint64 sendFile(ComPacket& c, int way, QFile& file, const QString& name, const Output& io,
                QByteArray& ret) {
    ProgressLine line(io.err);
    line.start("sending", name);
    qint64 sent = 0;
    // sent keeps the last count reported, and stays 0 if the link reports no progress at all.
    c.setProgress([&](qint64 done, qint64 total) {
        sent = done;
        line.show(done, total);
        if (io.progress) io.progress(done, total);
    });
    // The hook refers to this frame; it must not outlive it, whichever way we leave.
    const std::unique_ptr<ComPacket, void (*)(ComPacket*)> unhook(
        &c, [](ComPacket* p) { p->setProgress({}); });
    // If this throws, unhook still clears the hook. It is declared after line and sent and so is
    // destroyed before them, while what the hook refers to still exists.
    opened(c.update_sendfile(way, ret, file));
    return sent;
}

// now is either the size found on disk or the number of bytes sent, depending on which of them the
// caller compared.
[[noreturn]] void fileChanged(const QString& path, qint64 announced, qint64 now) {
    throw Error(QStringLiteral("%1 changed while it was being sent (%2 bytes announced, %3 "
                               "sent or found); the device did not get it as announced: send it "
                               "again once the file is complete")
                    .arg(path)
                    .arg(announced)
                    .arg(now));
}

// Announces the file with its size and sum, then streams it: the file is read twice (sum,
// send) and never held in memory. A fleet run hands the sum it took once for all devices.
int update(ComPacket& c, int way, const Options& o, const Output& io) {
    const QString& path = o.args.at(0);
    QFile file;
    openFirmware(file, path);
    // A sum handed in by a fleet run saves reading the file once more for each device.
    const FileSum announced = o.firmwareSum ? *o.firmwareSum : sumFile(file, path);
    // A sum handed in may be older than this opening of the file; the comparison catches a file
    // that has changed its size since.
    if (file.size() != announced.size) fileChanged(path, announced.size, file.size());
    const QString name = QFileInfo(path).fileName();

    QByteArray ret;
    // The size fits because sumFile stops at INT32_MAX. The sum keeps its 32 bits but may turn
    // negative: 0xFFFFFFFF goes out as -1.
    opened(c.set_update(way, ret, name, int32_t(announced.size), int32_t(announced.sum)));
    const int status = settingStatus(ret, io);
    // Anything but an accepted announcement ends here, before a byte of the file is sent.
    if (status != kReplied) return status;

    // Summing left the position at the end of the file; without going back, the transfer would
    // find nothing to read.
    if (!file.seek(0))
        throw Error(QStringLiteral("cannot read %1 again: %2").arg(path, file.errorString()));
    // Checked again because the file may have changed while the device was answering the
    // announcement.
    if (file.size() != announced.size) fileChanged(path, announced.size, file.size());
    // ret still holds the reply to the announcement, which must not be judged as the reply to the
    // transfer.
    ret.clear();
    const qint64 sent = sendFile(c, way, file, name, io, ret);
    // Fewer bytes from an unchanged file: the device answered before taking them all.
    if (sent != announced.size && file.size() != announced.size)
        fileChanged(path, announced.size, sent);
    // The first reply answered the announcement, this one the transfer, and it alone decides the
    // status from here on.
    return settingStatus(ret, io);
}

const std::map<QString, Command>& commandTable() {
    // Built on the first call and constant from then on. C++ makes that first construction happen
    // once even when several threads arrive together.
    static const std::map<QString, Command> table = {
        {QStringLiteral("get-system-info"), {0, 0, query(&ComPacket::get_system_info)}},
        {QStringLiteral("get-network-info"), {0, 0, query(&ComPacket::get_network_info)}},
        {QStringLiteral("get-wlan-ap"), {0, 0, query(&ComPacket::get_wlan_ap)}},
        {QStringLiteral("reboot"),
         {0, 0,
          [](ComPacket& c, int way, const QStringList&, const Output&) {
              QByteArray ret;
              // The reply is not looked at: once the link has opened, the command counts as done,
              // whether or not the device answers.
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
              // All four numbers are parsed before the call, so one bad word leaves the ports
              // unset.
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
              // A copy, so that --utf8 can be taken off the front and the indexes below are the
              // same with and without it.
              QStringList a = all;
              const bool utf8 = !a.isEmpty() && a.front() == u"--utf8";
              if (utf8) a.removeFirst();
              // The table lets 7 or 8 words through, which is not exact: 8 words without --utf8,
              // or 7 with it, are refused here. This comes before the password is read, so a wrong
              // count asks for none.
              if (a.size() != 7)
                  throw UsageError{QStringLiteral(
                      "set-wlan-config takes [--utf8] SSID PASSWORD DHCP IP MASK GATEWAY DNS")};
              const QString ssid = utf8 ? ToUTF8Encode(a.at(0)) : a.at(0);
              const QString password =
                  a.at(1) == u"-" ? readSecretLine(stdin, io.err, QStringLiteral("Wi-Fi password"))
                                  : a.at(1);
              QByteArray ret;
              opened(c.set_wlan_config(way, ret, utf8, ssid, password, netInfo(a, 2)));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("set-remote"),
         {8, 8,
          [](ComPacket& c, int way, const QStringList& a, const Output& io) {
              // Keys given as - are read in argument order, before anything is sent.
              const auto key = [&](int i, const char* label) {
                  return a.at(i) == u"-" ? readSecretLine(stdin, io.err, QLatin1String(label))
                                         : a.at(i);
              };
              const QString sysKey = key(1, "SYS_APPKEY");
              const QString ybKey = key(5, "YB_APPKEY");
              // The order is that of the arguments in the usage text, with positions 1 and 5
              // replaced by the keys as read.
              const RemoteParams p{a[0], sysKey, a[2], a[3], a[4], ybKey, a[6], a[7]};
              QByteArray ret;
              opened(c.set_remote(way, ret, p));
              return settingStatus(ret, io);
          }}},
        {QStringLiteral("update"), {1, 1, nullptr}},  // takes the whole command line
    };
    return table;
}

}  // namespace

bool isDeviceCommand(const QString& command) {
    // update counts as well, since it has an entry in the table even though its handler is empty.
    return commandTable().count(command) > 0;
}

int runDeviceCommand(ComPacket& com, int way, const Options& o, const Output& io) {
    const auto it = commandTable().find(o.command);
    if (it == commandTable().end())
        throw UsageError{QStringLiteral("unknown command %1").arg(o.command)};
    const Command& cmd = it->second;
    // This must come before any handler or update runs, as they take their arguments by index.
    if (o.args.size() < cmd.minArgs || o.args.size() > cmd.maxArgs)
        throw UsageError{
            QStringLiteral("%1 takes %2 argument(s); see --help").arg(o.command).arg(cmd.minArgs)};
    if (o.command == u"update" && way != kWayUsb && way != kWayNet)
        throw UsageError{QStringLiteral("update works over the network or USB link only")};
    // Has to branch off before cmd.run, which is empty for this command.
    if (o.command == u"update") return update(com, way, o, io);
    return cmd.run(com, way, o.args, io);
}

FileSum sumFirmware(const QString& path) {
    QFile file;
    openFirmware(file, path);
    // Opens and sums the file just as update does, so the result can stand in for update's own sum
    // as Options::firmwareSum.
    return sumFile(file, path);
}

namespace {

struct DiscoverArgs {
    int seconds = kDefaultDiscoverSeconds;
    bool addressesOnly = false;  // a list --hosts @- can read
};

DiscoverArgs discoverArgs(const QStringList& args) {
    DiscoverArgs d;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == u"--addresses-only") {
            d.addressesOnly = true;
            continue;
        }
        // Refuses an unknown word, and also --seconds as the last word with no number after it.
        if (args.at(i) != u"--seconds" || i + 1 >= args.size())
            throw UsageError{QStringLiteral("discover takes [--seconds N] [--addresses-only]")};
        bool whole = false;
        const qint64 seconds = args.at(++i).trimmed().toLongLong(&whole, 10);
        if (!whole || seconds <= 0 || seconds > kMaxDiscoverSeconds)
            throw UsageError{QStringLiteral("--seconds takes 1 to %1 (one day), not %2")
                                 .arg(kMaxDiscoverSeconds)
                                 .arg(args.at(i))};
        // The range check above makes the cast exact. Given more than once, --seconds takes its
        // last value.
        d.seconds = int(seconds);
    }
    return d;
}

// --port was checked with the command line; config.ini keeps any number.
quint16 discoverPort(const Options& o, const Config& c) {
    // The cast loses nothing, because parseOptions refuses a port above kMaxPort.
    if (o.port > 0) return quint16(o.port);
    // A bad number in the file is thrown as ConfigError and names the file and key, since no
    // change to the command line would correct that entry.
    if (!isPortNumber(c.discoveryPort))
        throw ConfigError{QStringLiteral("discovery_port %1 in %2 is no port number (1 to %3); "
                                         "correct discovery_port in that file")
                              .arg(c.discoveryPort)
                              .arg(configFileOf(o))
                              .arg(kMaxPort)};
    return quint16(c.discoveryPort);
}

}  // namespace

int runDiscover(const Options& o, const Config& c, const Output& io) {
    const DiscoverArgs args = discoverArgs(o.args);
    const quint16 port = discoverPort(o, c);
    DiscoveryListener listener;
    listener.setCodePage(CodePage(c.codepage));
    const Message error = listener.start(port);
    // An empty message means that the listener is running.
    if (!error.isEmpty()) {
        std::fprintf(io.err, "lumo-cli: %s\n", qPrintable(error.english()));
        return kLinkFailed;
    }
    // The set answers quickly whether an address was already printed; the list beside it keeps the
    // order, which a QSet does not.
    QSet<QString> printed;
    QStringList heard;  // in the order first heard
    QObject::connect(&listener, &DiscoveryListener::deviceAnnounced,
                     [&](const QString& address, const QString& name) {
                         // Only the first announcement of an address counts. Later ones are
                         // dropped, even if they carry another name.
                         if (printed.contains(address)) return;
                         printed.insert(address);
                         heard << address;
                         // The tab between address and name stays a tab at a terminal too.
                         // A line end in a name would add a line for a server never heard.
                         const QByteArray line =
                             args.addressesOnly
                                 ? address.toUtf8() + '\n'
                                 : address.toUtf8() + '\t' + oneLineOn(io.out, name.toUtf8()) + '\n';
                         std::fwrite(line.constData(), 1, size_t(line.size()), io.out);
                         // Flushed line by line, so that a program reading from a pipe gets each
                         // server as it is heard.
                         std::fflush(io.out);
                     });
    // The longest run is 86400 * 1000 = 86400000 ms, well below the int limit of 2147483647. The
    // application object must exist before this function is called.
    QTimer::singleShot(args.seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    // Blocks until the timer calls quit; announcements are handled while this loop runs.
    QCoreApplication::exec();
    if (heard.isEmpty()) return kNoReply;  // a run that heard nobody leaves the last list
    // Failing to keep the list is reported but does not change the status, as the addresses have
    // already been printed.
    const QString notKept = keepDiscoveredHosts(heard);
    if (!notKept.isEmpty())
        std::fprintf(io.err, "lumo-cli: the addresses heard are not kept for completion: %s\n",
                     qPrintable(notKept));
    return kReplied;
}

}  // namespace lumo::cli
