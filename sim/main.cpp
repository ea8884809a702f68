// lumo-sim: a simulated print server for demos, training and integration tests.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <cstdio>
#include <optional>

#include "announcer.h"
#include "command_handler.h"
#include "control_request.h"
#include "device_state.h"
#include "event_dispatcher.h"
#include "faults.h"
#include "firmware_receiver.h"
#include "mqtt_side.h"
#include "tcp_command_server.h"
#include "update_server.h"
#ifdef LUMO_SIM_CONTROL
#include "control_input.h"
#endif
#ifdef LUMO_SIM_USB
#include "plug_control.h"
#include "usb_side.h"
#endif

using namespace lumo::sim;

namespace {

// Status for a socket, state file or USB folder that can't be used. The status below it covers
// refused options, a state file that does not load and a failed broker login. Scripts tell the
// cases apart by these numbers, and the help text names them too.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr quint16 kDefaultCommandPort = 5000;
constexpr double kDefaultAnnouncePeriod = 2.0;
// Bounds the read of the password file's first line, so a large file without line breaks is not
// pulled into memory whole.
constexpr qint64 kMaxPasswordFileLine = 4096;
constexpr int kMaxPadReply = 1 << 20;       // far past any reply limit a test wants to cross
constexpr quint16 kDefaultHttpPort = 6081;  // the tool's [update] port
// 1 TiB. The cast comes before the shift because shifting a plain int by 40 would overflow it; the
// next constant does the same.
constexpr qint64 kMaxStallAfter = qint64(1) << 40;
constexpr qint64 kMaxAnnouncedSize = qint64(1) << 50;  // 1 PiB: far past what a client takes

// What the command line asked for, with the value of an absent option as each default. An unset
// optional or an empty text means that side or feature stays off. main keeps one instance for the
// whole run, and its faults member is the object that requests on standard input overwrite later.
struct Options {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = kDefaultCommandPort;
    QString stateFile;
    std::optional<QString> name;
    Faults faults;
    HandlerOptions handler;
    std::optional<std::pair<QHostAddress, quint16>> announce;
    // The period is stated in seconds and kept in milliseconds, so 2.0 becomes 2000.
    int announcePeriodMs = int(kDefaultAnnouncePeriod * 1000);
    int uploadTimeoutMs = FirmwareReceiver::kDefaultReadLimitMs;
    bool refuseTransfers = false;
    bool logCommands = false;
    QString usbDir;  // empty: no USB side
    std::optional<MqttOptions> mqtt;
    std::optional<UpdateServerOptions> update;
    quint16 httpPort = kDefaultHttpPort;
};

// Thrown by the option helpers and caught in main around parseOptions alone, where it becomes a
// message on standard error and exit status 2. Code that runs after parsing reports through fail()
// instead, as nothing there would catch this.
struct UsageError {
    QString message;
};

// --log-commands: one line per command, control bytes as \xNN so it stays one line.
void logCommand(const QString& cmd) {
    // Escapes work on the UTF-8 bytes, so a line feed inside a name becomes \x0a and a tab \x09,
    // while the bytes of a non-ASCII letter pass through unchanged.
    QByteArray line = "command ";
    line.reserve(line.size() + cmd.size());
    for (const char c : cmd.toUtf8()) {
        // char may be signed. Without the cast a UTF-8 byte such as 0xC3 would be negative, count
        // as below 0x20 and be escaped.
        const auto u = uchar(c);
        if (u < 0x20 || u == 0x7f)
            line += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            line += c;
    }
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output is buffered in blocks when it is a pipe, so without the flush a program
    // waiting for this line could wait until much later output filled the buffer.
    std::fflush(stdout);
}

// One literal joined from many, with the USB and control parts compiled in under the same switches
// as their code, so the help describes just what this build can do. It is converted with
// fromLatin1, so plain ASCII must be kept: a UTF-8 letter would come out as two wrong characters.
const char* kDescription =
    "A simulated network print server: answers the device commands on its TCP command port,\n"
    "keeps its settings (optionally in a state file), takes firmware uploads and can announce\n"
    "itself for discovery. Fault switches make every reply misbehave in a chosen way.\n"
    "\n"
    "Ready lines on standard output, one per side once it is ready:\n"
    "  command-port N       the command port listens (with --port 0, the port it picked)\n"
    "  announce ADDR:PORT   the announcement socket is open and sending to ADDR:PORT\n"
#ifdef LUMO_SIM_USB
    "  usb DIR              the USB tree under DIR is written and its terminal answers\n"
#endif
    "  mqtt HOST:PORT       subscribed at the MQTT broker HOST:PORT\n"
    "  update-server N      the update server listens on HTTP port N\n"
#ifdef LUMO_SIM_USB
    "\n"
    "USB side (--usb DIR): the device node DIR/dev/usb/lp0 links to a pseudo-terminal (raw\n"
    "mode) and DIR/sys/bus/usb/devices/1-1 shows a printer interface of vendor 0525, product\n"
    "a4a8, so a tool with [usb] sysfs_root=DIR/sys and dev_root=DIR/dev finds it. Same state,\n"
    "commands and fault switches as the command port; --close hangs the terminal up (the\n"
    "node then leads to a fresh one). SIGUSR1 unplugs or plugs it again; so do the lines\n"
    "\"unplug\" and \"plug\" on standard input. Each change prints \"usb unplugged\" or\n"
    "\"usb plugged\" (before the line's \"ok\"). The line \"unplug-after-apply\" carries out\n"
    "the next command over USB, then unplugs instead of replying. SIGINT, SIGTERM and SIGHUP\n"
    "end lumo-sim and take the tree away.\n"
#endif
#ifdef LUMO_SIM_CONTROL
    "\n"
    "Standard input takes requests while lumo-sim runs, one a line; each is answered by one\n"
    "line on standard output, \"ok REQUEST\" once carried out or \"error WHY\" when refused\n"
    "(nothing changes then):\n"
    "  fault NAME [ARG]     from the next reply on, this one fault in place of all before it:\n"
    "                       delay-ms N, split-ms N, silent, close, garbage, bad-magic,\n"
    "                       bad-crc, refuse-settings, refuse-updates, cut N,\n"
    "                       refuse-command NAME (that setting only, as --log-commands names it)\n"
    "  fault none           correct replies again (the faults above all cleared)\n"
#ifdef LUMO_SIM_USB
    "  plug, unplug         the USB side's cable\n"
    "  unplug-after-apply   see the USB side below\n"
#endif
    "--cut N (or fault cut N) ends each reply after its first N bytes, the frame header's 8\n"
    "included: the connection then closes (TCP), the terminal hangs up (USB), or the MQTT\n"
    "message carries only the first N bytes of the body.\n"
#endif
    "\n"
    "MQTT side (--mqtt HOST:PORT --id D): logs in to the broker as client \"lumo-sim-D\" (MQTT\n"
    "3.1.1, clean session, keep-alive 40 s) with --mqtt-user (default \"lumo\") and the first\n"
    "line of --mqtt-password-file, takes each message on topic D as one bare JSON command and\n"
    "publishes the bare JSON reply on \"D@return\" (QoS 0, not retained). Same state, commands\n"
    "and fault switches as the command port, except those of frames and connections\n"
    "(--bad-magic, --bad-crc, --split-ms, --close), which do not apply. A broker that refuses\n"
    "the login, or cannot be reached within 10 s, ends lumo-sim with exit status 2; a broker\n"
    "lost later is reconnected. --mqtt-double-reply and --mqtt-pad-reply are test switches for\n"
    "a tool's reply reader.\n"
    "\n"
    "Update server (--update-server --firmware DIR): plain HTTP on --http-port (default 6081)\n"
    "at --address. POST /getupdateinfo.php with the body json={...} (any JSON object) answers\n"
    "{\"count\":N,\"files\":[{\"name\",\"size\",\"url\",\"crc\"},...]} for the regular, visible\n"
    "files of DIR in name order, read afresh at every request: size and crc (the 32-bit byte\n"
    "sum, signed) as decimal texts, url the file under /firmware/ on this server as the client\n"
    "addressed it. GET /firmware/NAME streams the file; a name not in DIR answers 404, a body\n"
    "that is not the json= form 400. Each request prints one line, control bytes as \\xNN:\n"
    "  http POST PATH content-type=TYPE body=BODY\n"
    "  http GET PATH\n"
    "A POST body is logged by its first 256 bytes and its length. A request whose head announces\n"
    "a body over 64 KiB, or a body without Content-Length (chunked), is answered 413 and its\n"
    "connection closed right after the head (line \"http METHOD PATH refused: ...\"). What "
    "remains:\n"
    "Qt's HTTP server holds a body of up to 64 KiB whole, twice, before it answers, and each\n"
    "open connection may hold what the system delivered in one read.\n"
    "The command port's fault switches leave it alone; --wrong-size, --wrong-crc,\n"
    "--announce-size, --http-error, --info-http-error, --not-json, --url-prefix and\n"
    "--stall-after are its own.\n"
    "\n"
    "The state file is JSON, saved after every accepted setting and firmware upload; a file\n"
    "that is not a valid state is refused (exit status 2) rather than overwritten. It holds\n"
    "the Wi-Fi password and is written readable by its owner only.\n"
    "\n"
    "Exit status: 0 normal end, 1 a socket, the state file or the USB folder could not be used,\n"
    "2 usage error, or the MQTT broker refused the login or could not be reached.";

// Callers pass min 0 where the port is one to listen on, since 0 lets the system pick, and min 1
// where it is a port to reach. The option name is used for the message alone.
quint16 portValue(const QString& text, const QString& option, int min) {
    bool ok = false;
    const int n = text.toInt(&ok);
    // A failed toInt gives 0, which a min of 0 would accept, so ok has to be tested as well. In
    // the message the user's text is filled in last: a %1 inside it is then not taken for a
    // placeholder by a later arg().
    if (!ok || n < min || n > 65535)
        throw UsageError{QStringLiteral("--%1 needs a port number from %2 to 65535, not \"%3\"")
                             .arg(option)
                             .arg(min)
                             .arg(text)};
    return quint16(n);
}

// Accepts min up to 3,600,000, one hour. The upload timeout passes 1 as min because a limit of 0
// would leave no time for an upload's first byte.
int millis(const QString& text, const QString& option, int min = 0) {
    constexpr int kMaxMs = 3600 * 1000;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < min || n > kMaxMs)
        throw UsageError{QStringLiteral("--%1 needs milliseconds from %2 to %3, not \"%4\"")
                             .arg(option)
                             .arg(min)
                             .arg(kMaxMs)
                             .arg(text)};
    return n;
}

// Zero is a valid count here: --cut 0 asks for a reply that ends before its first byte. The upper
// bound comes from the caller.
int count(const QString& text, const QString& option, int max) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0 || n > max)
        throw UsageError{QStringLiteral("--%1 needs a count from 0 to %2, not \"%3\"")
                             .arg(option)
                             .arg(max)
                             .arg(text)};
    return n;
}

// Takes the text by value because the brackets of an IPv6 address are cut off in place: "[::1]"
// has 5 characters, and mid(1, 3) leaves "::1". setAddress parses literal addresses and does no
// name lookup, so a host name ends in the usage error.
QHostAddress hostAddress(QString text, const QString& option) {
    if (text.startsWith(u'[') && text.endsWith(u']')) text = text.mid(1, text.size() - 2);
    QHostAddress a;
    if (!a.setAddress(text))
        throw UsageError{QStringLiteral("--%1 needs an IP address (not a host name), not \"%2\"")
                             .arg(option, text)};
    return a;
}

std::pair<QHostAddress, quint16> endpoint(const QString& text, const QString& option) {
    // The last colon separates the port, as an IPv6 address has colons of its own: "[::1]:5001"
    // splits at index 5 into "[::1]" and "5001". The test below refuses both a missing colon (-1)
    // and an empty address (0).
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        throw UsageError{QStringLiteral("--%1 needs ADDR:PORT, not \"%2\"").arg(option, text)};
    return {hostAddress(text.left(colon), option), portValue(text.mid(colon + 1), option, 1)};
}

// The first line, without its line end. Never echoed: it is a secret.
QByteArray passwordFrom(const QString& path) {
    // The error message carries the path and the system's reason, and nothing of the content. The
    // file is opened without text translation, so both kinds of line end are handled below.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UsageError{QStringLiteral("--mqtt-password-file: cannot read \"%1\": %2")
                             .arg(path, f.errorString())};
    // "secret" followed by CR and LF loses first the LF, then the CR. Spaces stay, as they may
    // belong to the password.
    QByteArray line = f.readLine(kMaxPasswordFileLine);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    // An empty first line is accepted and gives an empty password.
    return line;
}

// Topic wildcards and the terminator would make the command topic match more or less than D.
QString deviceId(const QString& id) {
    // Whether --id was given is checked by the caller; this judges the content, so an --id with an
    // empty value is refused here.
    if (id.isEmpty() || id.contains(u'+') || id.contains(u'#') || id.contains(QChar(0)))
        throw UsageError{
            QStringLiteral("--id needs a device identifier without + or #, not \"%1\"").arg(id)};
    return id;
}

// Builds the MQTT settings, or nothing when --mqtt is absent. The parser must already have parsed
// the arguments. Every refusal is a UsageError, so a returned value has a host, a port from 1 up,
// a usable identifier and a user name.
std::optional<MqttOptions> mqttOptions(const QCommandLineParser& p) {
    // Options are looked up by the long names registered in parseOptions. Qt answers an
    // unregistered name with a warning and "not set", so a misspelt name here would quietly
    // disable its option.
    const auto set = [&p](const char* name) { return p.isSet(QString::fromLatin1(name)); };
    const auto value = [&p](const char* name) { return p.value(QString::fromLatin1(name)); };
    if (!set("mqtt")) {
        // An option that has no effect without --mqtt is an error rather than ignored. A new MQTT
        // option has to join this list to be covered.
        for (const char* other :
             {"id", "mqtt-user", "mqtt-password-file", "mqtt-double-reply", "mqtt-pad-reply"})
            if (set(other))
                throw UsageError{QStringLiteral("--%1 needs --mqtt").arg(QLatin1String(other))};
        return std::nullopt;
    }
    if (!set("id")) throw UsageError{QStringLiteral("--mqtt needs --id DEVICE_ID")};
    MqttOptions m;
    const QString broker = value("mqtt");
    const qsizetype colon = broker.lastIndexOf(u':');
    // Without a colon the index is -1, and left(-1) would return the whole text. Raising it to 0
    // leaves the host empty instead, so "broker" gets the HOST:PORT message below and not one
    // about a bad port.
    m.host = broker.left(std::max<qsizetype>(colon, 0));
    // The host stays text, unlike in endpoint(), so names are allowed here. Brackets are removed
    // for the connection, and serveMqtt puts them back when it prints an IPv6 host.
    if (m.host.startsWith(u'[') && m.host.endsWith(u']')) m.host = m.host.mid(1, m.host.size() - 2);
    if (m.host.isEmpty())
        throw UsageError{QStringLiteral("--mqtt needs HOST:PORT, not \"%1\"").arg(broker)};
    m.port = portValue(broker.mid(colon + 1), QStringLiteral("mqtt"), 1);
    m.deviceId = deviceId(value("id"));
    // Unless the option is given, the default from MqttOptions stays. The emptiness test after it
    // catches an option given with an empty value.
    if (set("mqtt-user")) m.user = value("mqtt-user");
    if (m.user.isEmpty()) throw UsageError{QStringLiteral("--mqtt-user needs a name")};
    if (set("mqtt-password-file")) m.password = passwordFrom(value("mqtt-password-file"));
    m.doubleReply = set("mqtt-double-reply");
    if (set("mqtt-pad-reply")) {
        bool ok = false;
        // The number is written straight into the result and judged afterwards; a refused one is
        // dropped with m when the exception leaves. Zero is refused because an option that asks
        // for padding should pad something.
        m.padReply = value("mqtt-pad-reply").toInt(&ok);
        if (!ok || m.padReply < 1 || m.padReply > kMaxPadReply)
            throw UsageError{
                QStringLiteral("--mqtt-pad-reply needs a count from 1 to %1, not \"%2\"")
                    .arg(kMaxPadReply)
                    .arg(value("mqtt-pad-reply"))};
    }
    return m;
}

// Limited to the error classes 4xx and 5xx, because the two options that use it exist to make a
// request fail.
int httpStatus(const QString& text, const QString& option) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 400 || n > 599)
        throw UsageError{
            QStringLiteral("--%1 needs an HTTP error status from 400 to 599, not \"%2\"")
                .arg(option, text)};
    return n;
}

// Merges repeated options and comma lists into one set: "a.bin,b.bin" and then "b.bin" give two
// names. Names are not trimmed, since a file name may begin or end with a space. Whether such a
// file exists is not checked here.
QSet<QString> fileNames(const QStringList& lists) {
    QSet<QString> names;
    for (const QString& list : lists)
        for (const QString& name : list.split(u',', Qt::SkipEmptyParts)) names.insert(name);
    return names;
}

// NAME=N pairs: the size to announce for NAME instead of its length.
QMap<QString, qint64> announcedSizes(const QStringList& values) {
    // A later pair for the same name replaces the earlier one. The values are not split at commas,
    // so a name containing a comma can be given here.
    QMap<QString, qint64> sizes;
    for (const QString& v : values) {
        // The last equals sign splits the pair, so the name may contain others: "a=b.bin=10"
        // announces 10 for "a=b.bin".
        const qsizetype eq = v.lastIndexOf(u'=');
        bool ok = false;
        // With no equals sign, or nothing before it, toLongLong is not called and ok stays false,
        // which sends both cases to the usage error.
        const qint64 n = eq > 0 ? v.mid(eq + 1).toLongLong(&ok) : -1;
        if (!ok || n < 0 || n > kMaxAnnouncedSize)
            throw UsageError{QStringLiteral("--announce-size needs NAME=N with N from 0 to %1, "
                                            "not \"%2\"")
                                 .arg(kMaxAnnouncedSize)
                                 .arg(v)};
        sizes.insert(v.left(eq), n);
    }
    return sizes;
}

// The update server's counterpart of mqttOptions: nothing without --update-server, otherwise
// checked settings or a UsageError. The HTTP port is not part of the result; parseOptions reads it
// separately.
std::optional<UpdateServerOptions> updateOptions(const QCommandLineParser& p) {
    const auto set = [&p](const char* name) { return p.isSet(QString::fromLatin1(name)); };
    const auto value = [&p](const char* name) { return p.value(QString::fromLatin1(name)); };
    if (!set("update-server")) {
        // Includes http-port although its value is read elsewhere, so that a port given without
        // the server is refused too. New options of this server belong in this list as well.
        for (const char* other :
             {"http-port", "firmware", "wrong-size", "wrong-crc", "http-error", "info-http-error",
              "not-json", "url-prefix", "stall-after", "announce-size"})
            if (set(other))
                throw UsageError{
                    QStringLiteral("--%1 needs --update-server").arg(QLatin1String(other))};
        return std::nullopt;
    }
    if (!set("firmware")) throw UsageError{QStringLiteral("--update-server needs --firmware DIR")};
    UpdateServerOptions u;
    u.firmwareDir = value("firmware");
    // Checked at the start so that a mistyped folder ends the program at once, rather than showing
    // up later as a server that offers nothing.
    if (u.firmwareDir.isEmpty() || !QFileInfo(u.firmwareDir).isDir())
        throw UsageError{
            QStringLiteral("--firmware needs an existing folder, not \"%1\"").arg(u.firmwareDir)};
    u.wrongSize = fileNames(p.values(QStringLiteral("wrong-size")));
    u.wrongCrc = fileNames(p.values(QStringLiteral("wrong-crc")));
    u.announcedSize = announcedSizes(p.values(QStringLiteral("announce-size")));
    if (set("http-error")) u.downloadStatus = httpStatus(value("http-error"), "http-error");
    if (set("info-http-error"))
        u.infoStatus = httpStatus(value("info-http-error"), "info-http-error");
    u.notJson = set("not-json");
    // Both settle the answer to the same request, one as status 200 with a body that is not JSON,
    // the other as an error status, so they cannot hold together.
    if (u.notJson && u.infoStatus)
        throw UsageError{QStringLiteral("--not-json and --info-http-error exclude each other")};
    if (set("url-prefix")) {
        // The prefix goes in front of each file name, so an empty one would leave bare names where
        // download addresses belong.
        u.urlPrefix = value("url-prefix");
        if (u.urlPrefix->isEmpty()) throw UsageError{QStringLiteral("--url-prefix needs a text")};
    }
    if (set("stall-after")) {
        bool ok = false;
        // Zero is allowed and means headers with no body byte after them. The value is 64-bit
        // because the limit of 2^40 is beyond an int.
        u.stallAfter = value("stall-after").toLongLong(&ok);
        if (!ok || u.stallAfter < 0 || u.stallAfter > kMaxStallAfter)
            throw UsageError{QStringLiteral("--stall-after needs a byte count from 0 to %1, not "
                                            "\"%2\"")
                                 .arg(kMaxStallAfter)
                                 .arg(value("stall-after"))};
    }
    return u;
}

// Declares the options, registers them, parses, then reads and cross-checks the values. The parser
// is passed in because main still needs it afterwards for --help and --version. Those two are
// looked at after this returns, so a bad value next to --help gives the usage error and not the
// help.
Options parseOptions(QCommandLineParser& p, const QStringList& args) {
    // The defaults named in these help texts are typed by hand. Whoever changes a constant such as
    // kDefaultCommandPort or kDefaultAnnouncePeriod has to change the text as well.
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Address to listen on (default 127.0.0.1, this "
                                                    "machine only; 0.0.0.0 serves the network)."),
                                     QStringLiteral("ADDR"));
    const QCommandLineOption port(
        QStringLiteral("port"), QStringLiteral("Command port (default 5000; 0 picks a free one)."),
        QStringLiteral("N"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Load the device state from FILE when it exists; "
                                                  "save it there after every change."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("Device name at start (default \"Print Server\"; "
                                                 "overrides the state file)."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
                                   QStringLiteral("Fault: answer N ms after each request."),
                                   QStringLiteral("N"));
    const QCommandLineOption split(
        QStringLiteral("split-ms"),
        QStringLiteral("Fault: send each reply in two pieces N ms apart (header and half the "
                       "body, then the rest)."),
        QStringLiteral("N"));
    // No value name is given, so this is a plain switch: isSet() says all there is to know, and
    // parse() refuses "--silent=1".
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("Fault: never answer; keep the connection."));
    const QCommandLineOption close(QStringLiteral("close"),
                                   QStringLiteral("Fault: close the connection instead of "
                                                  "answering."));
    const QCommandLineOption cut(
        QStringLiteral("cut"),
        QStringLiteral("Fault: end each reply after its first N bytes, then end the connection "
                       "(the MQTT message is the first N bytes of the body)."),
        QStringLiteral("N"));
    const QCommandLineOption badMagic(QStringLiteral("bad-magic"),
                                      QStringLiteral("Fault: reply frames with a wrong magic."));
    const QCommandLineOption badCrc(QStringLiteral("bad-crc"),
                                    QStringLiteral("Fault: reply frames with a wrong checksum."));
    const QCommandLineOption garbage(QStringLiteral("garbage"),
                                     QStringLiteral("Fault: reply bodies that are not JSON."));
    const QCommandLineOption refuseUpdates(QStringLiteral("refuse-updates"),
                                           QStringLiteral("Fault: refuse every firmware upload."));
    const QCommandLineOption refuseUpdateOf(
        QStringLiteral("refuse-update-of"),
        QStringLiteral("Fault: refuse the firmware announcements of these file names only. May "
                       "be repeated."),
        QStringLiteral("NAME[,NAME]"));
    const QCommandLineOption refuseTransfers(
        QStringLiteral("refuse-transfers"),
        QStringLiteral("Fault: take every firmware announcement, then refuse the file once all "
                       "of it has come."));
    const QCommandLineOption refuseSettings(
        QStringLiteral("refuse-settings"),
        QStringLiteral("Fault: refuse every setting and the reboot; nothing changes."));
    const QCommandLineOption refuseCommand(
        QStringLiteral("refuse-command"),
        QStringLiteral("Fault: refuse these settings (or the reboot) only, named as "
                       "--log-commands prints them (e.g. set_printmode); the others are taken. "
                       "May be repeated."),
        QStringLiteral("NAME[,NAME]"));
    const QCommandLineOption logCommands(
        QStringLiteral("log-commands"),
        QStringLiteral("Print \"command NAME\" on standard output for every command received, "
                       "before it is answered (NAME empty when the request names none)."));
    const QCommandLineOption omit(
        QStringLiteral("omit"),
        QStringLiteral("Fault: leave these members out of every reply document; dotted paths "
                       "reach inside objects (e.g. name,wlan.enable). May be repeated."),
        QStringLiteral("MEMBER[,MEMBER]"));
    const QCommandLineOption uploadTimeout(
        QStringLiteral("upload-timeout-ms"),
        QStringLiteral("Give up a firmware upload when no byte of it came for N ms since its "
                       "announcement or its last byte (default 5000, the tool's reply wait); "
                       "later connections are commands again."),
        QStringLiteral("N"));
    const QCommandLineOption announce(
        QStringLiteral("announce"),
        QStringLiteral("Send discovery announcements to ADDR:PORT (e.g. 255.255.255.255:5001)."),
        QStringLiteral("ADDR:PORT"));
    const QCommandLineOption every(QStringLiteral("announce-every"),
                                   QStringLiteral("Seconds between announcements (default 2)."),
                                   QStringLiteral("SECONDS"));
#ifdef LUMO_SIM_USB
    const QCommandLineOption usb(
        QStringLiteral("usb"),
        QStringLiteral("Serve the USB side too: write its sysfs and /dev tree under DIR "
                       "(created if missing) with the device node on a pseudo-terminal."),
        QStringLiteral("DIR"));
#endif
    const QCommandLineOption mqtt(
        QStringLiteral("mqtt"),
        QStringLiteral("Serve the MQTT side too, through the broker at HOST:PORT (needs --id)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption id(
        QStringLiteral("id"),
        QStringLiteral("Device identifier: the topic commands come on (replies go to ID@return)."),
        QStringLiteral("ID"));
    const QCommandLineOption mqttUser(QStringLiteral("mqtt-user"),
                                      QStringLiteral("User name at the broker (default lumo)."),
                                      QStringLiteral("USER"));
    const QCommandLineOption mqttPasswordFile(
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("Read the broker password from the first line of FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption mqttDouble(
        QStringLiteral("mqtt-double-reply"),
        QStringLiteral("Test: publish a decoy {\"result\":\"decoy\"} right before each reply."));
    const QCommandLineOption mqttPad(
        QStringLiteral("mqtt-pad-reply"),
        QStringLiteral("Test: pad every MQTT reply with a last member \"pad\" of N spaces."),
        QStringLiteral("N"));
    const QCommandLineOption updateServer(
        QStringLiteral("update-server"),
        QStringLiteral("Serve online updates over HTTP too: the files of --firmware."));
    const QCommandLineOption httpPort(
        QStringLiteral("http-port"),
        QStringLiteral("Update server port (default 6081; 0 picks a free one)."),
        QStringLiteral("N"));
    const QCommandLineOption firmware(
        QStringLiteral("firmware"),
        QStringLiteral("Folder whose files the update server offers (an existing folder)."),
        QStringLiteral("DIR"));
    const QCommandLineOption wrongSize(
        QStringLiteral("wrong-size"),
        QStringLiteral("Fault: announce these files one byte longer than they are. May be "
                       "repeated."),
        QStringLiteral("NAME[,NAME]"));
    const QCommandLineOption wrongCrc(
        QStringLiteral("wrong-crc"),
        QStringLiteral("Fault: announce these files with a byte sum one too high. May be "
                       "repeated."),
        QStringLiteral("NAME[,NAME]"));
    const QCommandLineOption announceSize(
        QStringLiteral("announce-size"),
        QStringLiteral("Fault: announce file NAME with the size N (bytes) instead of its length; "
                       "its download still sends the file as it is. May be repeated."),
        QStringLiteral("NAME=N"));
    const QCommandLineOption httpError(
        QStringLiteral("http-error"),
        QStringLiteral("Fault: answer every download with this HTTP status (400 to 599)."),
        QStringLiteral("STATUS"));
    const QCommandLineOption infoHttpError(
        QStringLiteral("info-http-error"),
        QStringLiteral("Fault: answer the update information request with this HTTP status "
                       "(400 to 599)."),
        QStringLiteral("STATUS"));
    const QCommandLineOption notJson(
        QStringLiteral("not-json"),
        QStringLiteral("Fault: answer the update information request with 200 and a body that "
                       "is no JSON."));
    const QCommandLineOption urlPrefix(
        QStringLiteral("url-prefix"),
        QStringLiteral("Announce download addresses as PREFIX followed by the percent-encoded "
                       "file name (e.g. file:///srv/fw/ or another server's)."),
        QStringLiteral("PREFIX"));
    const QCommandLineOption stallAfter(
        QStringLiteral("stall-after"),
        QStringLiteral("Fault: downloads send their headers and the first BYTES bytes, then "
                       "nothing more; the connection stays open."),
        QStringLiteral("BYTES"));

    // From here on the options are registered. help and version are added by Qt under fixed names,
    // which main asks for by text.
    p.setApplicationDescription(QString::fromLatin1(kDescription));
    p.addHelpOption();
    p.addVersionOption();
    // An option declared above but missing from these lists is unknown to parse(), and using it
    // ends in a usage error.
    p.addOptions({address,        port,         state,         name,           delay,
                  split,          silent,       close,         badMagic,       badCrc,
                  garbage,        cut,          refuseUpdates, refuseUpdateOf, refuseTransfers,
                  refuseSettings, logCommands,  omit,          uploadTimeout,  announce,
                  every,          refuseCommand});
#ifdef LUMO_SIM_USB
    // Registered under the same switch as its declaration. A build without the USB side refuses
    // --usb as unknown instead of ignoring it.
    p.addOption(usb);
#endif
    p.addOptions({mqtt, id, mqttUser, mqttPasswordFile, mqttDouble, mqttPad});
    p.addOptions({updateServer, httpPort, firmware, wrongSize, wrongCrc, announceSize, httpError,
                  infoHttpError, notJson, urlPrefix, stallAfter});
    // parse() reports errors by its return value, while process() would print and exit by itself.
    // This way messages and exit status go through main like every other usage error.
    if (!p.parse(args)) throw UsageError{p.errorText()};
    if (!p.positionalArguments().isEmpty())
        throw UsageError{
            QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first())};

    // Values are read only when their option is set, so the defaults of Options remain otherwise.
    // The name in each error message comes from the option object itself and so cannot differ from
    // what the user typed as the long name.
    Options o;
    if (p.isSet(address)) o.address = hostAddress(p.value(address), address.names().first());
    if (p.isSet(port)) o.port = portValue(p.value(port), port.names().first(), 0);
    // An absent option yields an empty text, which main takes as "no state file".
    o.stateFile = p.value(state);
    // Taken unchecked: main judges the name once the state is loaded, because the check needs the
    // whole state.
    if (p.isSet(name)) o.name = p.value(name);
    if (p.isSet(delay)) o.faults.delayMs = millis(p.value(delay), delay.names().first());
    if (p.isSet(split)) o.faults.splitMs = millis(p.value(split), split.names().first());
    o.faults.silent = p.isSet(silent);
    o.faults.close = p.isSet(close);
    o.faults.badMagic = p.isSet(badMagic);
    o.faults.badCrc = p.isSet(badCrc);
    o.faults.garbage = p.isSet(garbage);
    if (p.isSet(cut)) o.faults.cutAfter = count(p.value(cut), cut.names().first(), kMaxCutBytes);
    // One keeps the connection without an answer and the other ends it, so a reply cannot do both.
    if (o.faults.silent && o.faults.close)
        throw UsageError{QStringLiteral("--silent and --close exclude each other")};
    o.handler.refuseUpdates = p.isSet(refuseUpdates);
    // Announced file names are kept exactly as written, whereas the command and member names below
    // are trimmed: "name, wlan.enable" gives --omit the members "name" and "wlan.enable".
    for (const QString& list : p.values(refuseUpdateOf))
        o.handler.refuseUpdatesOf += list.split(u',', Qt::SkipEmptyParts);
    o.handler.refuseSettings = p.isSet(refuseSettings);
    for (const QString& list : p.values(refuseCommand))
        for (const QString& cmd : list.split(u',', Qt::SkipEmptyParts))
            o.handler.refuseCommands.append(cmd.trimmed());
    o.refuseTransfers = p.isSet(refuseTransfers);
    o.logCommands = p.isSet(logCommands);
    for (const QString& list : p.values(omit))
        for (const QString& member : list.split(u',', Qt::SkipEmptyParts))
            o.handler.omit.append(member.trimmed());
    if (p.isSet(uploadTimeout))
        o.uploadTimeoutMs = millis(p.value(uploadTimeout), uploadTimeout.names().first(), 1);
    if (p.isSet(announce)) o.announce = endpoint(p.value(announce), announce.names().first());
    if (p.isSet(every)) {
        if (!o.announce) throw UsageError{QStringLiteral("--announce-every needs --announce")};
        bool ok = false;
        const double s = p.value(every).toDouble(&ok);
        if (!ok || s < 0.01 || s > 86400)
            throw UsageError{
                QStringLiteral("--announce-every needs seconds from 0.01 to 86400, not \"%1\"")
                    .arg(p.value(every))};
        // 2.5 seconds become 2500 ms, and the upper limit of 86400 becomes 86,400,000, which still
        // fits an int. The maximum keeps the timer period at 1 ms or more even if the lower limit
        // above is reduced.
        o.announcePeriodMs = std::max(1, int(s * 1000));
    }
#ifdef LUMO_SIM_USB
    if (p.isSet(usb)) {
        o.usbDir = p.value(usb);
        if (o.usbDir.isEmpty()) throw UsageError{QStringLiteral("--usb needs a folder")};
    }
#endif
    o.mqtt = mqttOptions(p);
    o.update = updateOptions(p);
    // Read after updateOptions, which has by then refused --http-port without --update-server.
    // Port 0 is allowed here because the ready line prints the port actually taken.
    if (p.isSet(httpPort)) o.httpPort = portValue(p.value(httpPort), httpPort.names().first(), 0);
    return o;
}

// Lines on standard output are what a driving program waits for, so each is flushed at once.
// Messages for people go to standard error through fail().
void readyLine(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// The bytes as they came, not re-encoded: the log shows exactly what a client sent.
void logLine(const QByteArray& line) {
    // Written by length, so a zero byte in the data does not cut the line short.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Prints the message and hands the status back, so a caller can write "return fail(...)". It does
// not end the program: callers that pass 0 and drop the result merely report trouble and carry on.
int fail(const QString& message, int status) {
    std::fprintf(stderr, "lumo-sim: %s\n", qPrintable(message));
    return status;
}

#ifdef LUMO_SIM_USB
// Plugs the USB side, prints its ready line, then lets SIGUSR1 and standard input unplug and
// plug it; every later change prints a line of its own.
bool serveUsb(std::optional<UsbSide>& usb, PlugControl& control, const Options& options,
              CommandHandler& handler, FirmwareReceiver& firmware) {
    // Built inside main's optional, so the side lives on after this function returns and its
    // connections stay valid. It gets the same handler and firmware receiver as the command port,
    // so both transports work on one device.
    usb.emplace(options.usbDir, handler, firmware, options.faults);
    QString error;
    // The plug is tried only if the control started, so a failure there leaves no tree behind. The
    // error is printed here, and main just returns the status.
    if (!control.start(&error) || !usb->plug(&error)) {
        fail(error, 0);
        return false;
    }
    // Printed before pluggedChanged is connected, so the first plug shows as the ready line and
    // not also as "usb plugged".
    readyLine(QStringLiteral("usb %1").arg(options.usbDir));
    UsbSide* side = &*usb;
    QObject::connect(side, &UsbSide::pluggedChanged, [](bool plugged) {
        readyLine(plugged ? QStringLiteral("usb plugged") : QStringLiteral("usb unplugged"));
    });
    QObject::connect(side, &UsbSide::trouble, [](const QString& message) { fail(message, 0); });
    // Quitting makes app.exec() return, so main ends normally and the USB side is destroyed with
    // its other locals. A direct exit would skip that.
    QObject::connect(&control, &PlugControl::quit, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    // The side is the context object, so the connection ends with it. If plugging fails, the
    // reason is printed and the program keeps running unplugged; the next toggle tries again.
    QObject::connect(&control, &PlugControl::toggle, side, [side] {
        if (side->plugged())
            side->unplug();
        else if (QString why; !side->plug(&why))
            fail(why + QStringLiteral("; the USB side stays unplugged"), 0);
    });
    return true;
}
#endif

// What standard input may change while lumo-sim runs.
struct Live {
    // References to objects that main owns, so writing through them changes the running program.
    // They have to outlive this struct, which holds because main declares it after both.
    Faults& faults;
    CommandHandler& handler;
#ifdef LUMO_SIM_USB
    // Null when --usb was not given; carryOut then refuses the requests that need a cable.
    UsbSide* usb = nullptr;
#endif
};

// Carries out one request; an empty answer, or why nothing changed.
QString carryOut(const ControlRequest& r, Live& live) {
    if (r.kind == ControlRequest::Kind::Fault) {
        // The whole set is replaced, not merged: "fault delay-ms 100" followed by "fault silent"
        // leaves silence without the delay. The assignment goes into main's options.faults, the
        // object handed to the servers.
        live.faults = r.faults;
        // Refusals are the handler's business, so they are set separately from the faults but in
        // the same step. An empty name must become an empty list, as a list holding one empty text
        // would still have an entry.
        live.handler.setRefusals(
            r.refuseSettings, r.refuseUpdates,
            r.refuseCommand.isEmpty() ? QStringList() : QStringList{r.refuseCommand});
        return {};
    }
#ifdef LUMO_SIM_USB
    if (live.usb) {
        QString why;
        switch (r.kind) {
            case ControlRequest::Kind::Plug:
                if (!live.usb->plug(&why))
                    return why + QStringLiteral("; the USB side stays unplugged");
                return {};
            case ControlRequest::Kind::Unplug:
                live.usb->unplug();
                return {};
            case ControlRequest::Kind::UnplugAfterApply:
                // This just arms the unplug and is answered with "ok" at once; the cable goes with
                // the next command over USB.
                live.usb->unplugAfterNextCommand();
                return {};
            // Handled before the switch. The case is listed so that the switch covers every kind
            // and a compiler can warn when a new one is added.
            case ControlRequest::Kind::Fault:
                break;
        }
    }
#endif
    // Reached by the cable requests when no USB side runs, or when this build has none.
    return QStringLiteral("%1 needs the USB side (--usb DIR)").arg(QString::fromLatin1(r.text));
}

#ifdef LUMO_SIM_CONTROL
// Every line gets one answer line, so whoever drives lumo-sim can wait for it.
void takeControl(ControlInput& input, Live& live) {
    // The lambda keeps a reference to live, so live must outlast the input. main declares it
    // first, and it is therefore destroyed last.
    QObject::connect(&input, &ControlInput::line, [&live](const QByteArray& line) {
        const ControlParse parsed = parseControlLine(line);
        const QString why = parsed.request ? carryOut(*parsed.request, live) : parsed.error;
        // An empty reason stands for success, and only then is the request read. This relies on
        // parseControlLine giving a non-empty error whenever it gives no request; otherwise an
        // empty optional would be dereferenced.
        readyLine(why.isEmpty() ? QStringLiteral("ok ") + QString::fromLatin1(parsed.request->text)
                                : QStringLiteral("error ") + why);
    });
    QObject::connect(&input, &ControlInput::trouble,
                     [](const QString& message) { fail(message, 0); });
    // Started after both connections are made, so that no line or trouble message can arrive
    // unheard.
    input.start();
}
#endif

// The ready line comes once subscribed; a refused login or an unreachable broker ends lumo-sim.
void serveMqtt(std::optional<MqttSide>& side, const MqttOptions& options, CommandHandler& handler,
               const Faults& faults) {
    side.emplace(options, handler, faults);
    // An IPv6 host gets its brackets back, so "::1" with port 1883 prints as "[::1]:1883" and the
    // port stays recognisable.
    const QString where =
        QStringLiteral("%1:%2")
            .arg(options.host.contains(u':') ? QStringLiteral("[%1]").arg(options.host)
                                             : options.host)
            .arg(options.port);
    // The text is captured by copy because this function has returned long before the broker
    // confirms the subscription.
    QObject::connect(&*side, &MqttSide::ready,
                     [where] { readyLine(QStringLiteral("mqtt ") + where); });
    QObject::connect(&*side, &MqttSide::trouble, [](const QString& message) { fail(message, 0); });
    // Queued: an exit asked for before the event loop runs would be lost.
    QObject::connect(
        &*side, &MqttSide::failed, QCoreApplication::instance(),
        [](const QString& message) { QCoreApplication::exit(fail(message, kExitUsage)); },
        Qt::QueuedConnection);
    // Comes last, once all signals have a receiver. Success and failure both arrive later as
    // signals, so there is no result to return.
    side->start();
}

// Prints the ready line once listening, then a line per request.
bool serveUpdates(std::optional<UpdateServer>& server, const Options& options, QString* error) {
    // Needs options.update to be set, which main checks before the call. The server is built in
    // main's optional and so outlives this function.
    server.emplace(*options.update);
    // Connected before start() so that the very first request is logged too.
    QObject::connect(&*server, &UpdateServer::requestLogged, &logLine);
    if (!server->start(options.address, options.httpPort, error)) return false;
    // Prints the port the server reports, not the requested one, which may have been 0.
    readyLine(QStringLiteral("update-server %1").arg(server->port()));
    return true;
}

}  // namespace

// Parses the options, loads the state, then brings up the sides one by one: command port,
// announcer, USB, standard input, update server, MQTT. Each start-up failure returns before the
// later sides exist. After that everything runs in the event loop of this thread, on one state,
// one handler and one firmware receiver.
int main(int argc, char* argv[]) {
    // Has to precede the application object, because Qt settles the main thread's event dispatcher
    // when that object is constructed.
    lumo::useQtEventDispatcher();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    Options options;
    try {
        options = parseOptions(parser, app.arguments());
    } catch (const UsageError& e) {
        return fail(e.message + QStringLiteral("\nTry 'lumo-sim --help'."), kExitUsage);
    }
    // The help text can be built only now that parseOptions has registered the options. Both names
    // are tested because Qt's help option brings help-all along.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("lumo-sim %s\n", PROJECT_VERSION);
        return 0;
    }

    // The receiver, handler and servers below use these locals through references and lambdas.
    // Locals are destroyed in reverse order, so state, file and error must stay declared ahead of
    // them.
    DeviceState state;
    std::optional<StateFile> file;
    QString error;
    if (!options.stateFile.isEmpty()) {
        file.emplace(options.stateFile);
        // A file that does not load ends the program here, before the first save further down
        // could overwrite it.
        auto loaded = file->load(&error);
        if (!loaded) return fail(error, kExitUsage);
        state = *loaded;
    }
    if (options.name) {
        // The new name is tried on a copy and taken over once it has passed. repliesFit looks at
        // the whole device because the length of the name is not all that decides the size of a
        // reply.
        DeviceState named = state;
        named.name = *options.name;
        if (named.name.isEmpty() || named.name.size() > kMaxNameLength || !repliesFit(named))
            return fail(QStringLiteral("--name needs 1 to %1 characters").arg(kMaxNameLength),
                        kExitUsage);
        state = named;
    }

    // The file always shows what the device holds, from the start on.
    auto save = [&] {
        // Does nothing without a state file. A failed save while running is just reported: the
        // device keeps its new settings in memory, and the next change tries to write again.
        if (file && !file->save(state, &error)) fail(error, 0);
    };
    // This also proves that the file can be written. An unwritable place stops the start with
    // status 1 instead of surfacing at the first changed setting.
    if (file && !file->save(state, &error)) return fail(error, kExitFailure);

    // The callback runs once per finished upload. It stores the record before saving, so the file
    // shows the latest upload.
    FirmwareReceiver firmware(
        [&](const UpdateRecord& record) {
            state.lastUpdate = record;
            save();
        },
        options.uploadTimeoutMs);
    firmware.setRefuseTransfers(options.refuseTransfers);
    // The hash is seen only in the state file; without one it would only slow uploads down.
    firmware.setHashing(!options.stateFile.isEmpty());
    CommandHandler handler(state, firmware, options.handler, save);
    // Set before the server listens, so that the first command is logged as well.
    if (options.logCommands) handler.setReceived(&logCommand);
    // Shares the receiver with the USB side, so an upload announced over one connection may be
    // picked up by another transport after the first has gone.
    TcpCommandServer server(handler, firmware, options.faults);
    QObject::connect(&server, &TcpCommandServer::trouble,
                     [](const QString& message) { fail(message, 0); });
    // Later ready lines come after this one, so a program that sees any of them can already reach
    // the command port.
    if (!server.listen(options.address, options.port, &error)) return fail(error, kExitFailure);
    readyLine(QStringLiteral("command-port %1").arg(server.port()));

    std::optional<Announcer> announcer;
    if (options.announce) {
        const auto& [address, port] = *options.announce;
        announcer.emplace(state, address, port, options.announcePeriodMs);
        // Started once the port listens, so no announcement invites a client to a port that is
        // still closed.
        if (!announcer->start(&error, options.address)) return fail(error, kExitFailure);
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(address.toString())
                                 : address.toString();
        readyLine(QStringLiteral("announce %1:%2").arg(host).arg(port));
    }
#ifdef LUMO_SIM_USB
    std::optional<UsbSide> usb;
    PlugControl plugControl;
    // Tests the folder first, so serveUsb runs only when asked. It has printed its own error by
    // the time it returns false, hence the bare status.
    if (!options.usbDir.isEmpty() && !serveUsb(usb, plugControl, options, handler, firmware))
        return kExitFailure;
#endif
    // Binds to options.faults itself. Binding to a copy would leave "fault" requests answered with
    // "ok" but without effect.
    Live live{options.faults, handler};
#ifdef LUMO_SIM_USB
    if (usb) live.usb = &*usb;
#endif
#ifdef LUMO_SIM_CONTROL
    ControlInput control;
    takeControl(control, live);
#endif
    std::optional<UpdateServer> update;
    if (options.update && !serveUpdates(update, options, &error)) return fail(error, kExitFailure);
    std::optional<MqttSide> mqtt;
    // There is no result to test: a refused login or an unreachable broker is signalled from the
    // event loop and ends the program through QCoreApplication::exit.
    if (options.mqtt) serveMqtt(mqtt, *options.mqtt, handler, options.faults);
    // Returns 0 after a normal quit, or the status given to exit(), which is 2 when the MQTT side
    // failed.
    return app.exec();
}
