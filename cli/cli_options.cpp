/*
 * Turns the command line into an Options value and lays that over the settings of config.ini.
 * parseOptions consumes global options up to the first word that is not one, takes that word as
 * the command and leaves the rest untouched for the command's own parser. It then checks the link
 * and the fleet options, which may switch the link to MQTT. effectiveConfig is the later step: it
 * loads the settings file and overrides the fields whose option was given, with zero or an empty
 * string meaning not given. Refused values are thrown as UsageError.
 */
#include "cli_options.h"

#include "paths.h"

namespace lumo::cli {

namespace {

// A thread and a connection each: more would only queue at the devices' own limits.
constexpr int kMaxJobs = 256;

int positiveNumber(const QString& option, const QString& value) {
    bool ok = false;
    // toInt also reports failure for empty text and for numbers beyond an int, so ok covers both.
    // Zero has to be refused because Options uses it for "not given" in port, timeoutMs and
    // stopAfterFailures.
    const int n = value.toInt(&ok, 10);
    if (!ok || n <= 0)
        throw UsageError{
            QStringLiteral("%1 needs a positive number, not \"%2\"").arg(option, value)};
    return n;
}

// --broker HOST[:PORT] over the broker of config.ini.
void applyBroker(const QString& broker, Config& c) {
    const qsizetype colon = broker.lastIndexOf(u':');
    // More than one colon is taken as a bare IPv6 address: "::1" becomes the host as a whole.
    // Here, as with no colon at all, the port from config.ini stays in force.
    if (colon < 0 || broker.count(u':') > 1) {
        c.mqttHost = broker;
        return;
    }
    const QString port = broker.mid(colon + 1);
    // The option's name goes along so that the message speaks of --broker. Nothing after the
    // colon, as in "host:", is refused here too.
    const int n = positiveNumber(QStringLiteral("--broker"), port);
    if (n > kMaxPort)
        throw UsageError{
            QStringLiteral("--broker takes a port of 1 to %1, not %2").arg(kMaxPort).arg(port)};
    // Host and port are set only once the port has passed: "host:1884" gives the host "host" and
    // port 1884, while a refused value leaves c as it was.
    c.mqttHost = broker.left(colon);
    c.mqttPort = n;
}

// A fleet is reached over one link: --hosts over the network, --ids over MQTT.
void checkFleet(Options& o) {
    if (!o.hosts.isEmpty() && !o.ids.isEmpty())
        throw UsageError{QStringLiteral("give --hosts or --ids, not both")};
    if (!o.hosts.isEmpty()) {
        if (!o.host.isEmpty()) throw UsageError{QStringLiteral("give --host or --hosts, not both")};
        // The default link is net, so usb or mqtt can only come from an explicit --link, which
        // then contradicts --hosts.
        if (o.link == u"usb" || o.link == u"mqtt")
            throw UsageError{QStringLiteral("--hosts works over the network link")};
    }
    if (!o.ids.isEmpty()) {
        if (!o.deviceId.isEmpty()) throw UsageError{QStringLiteral("give --id or --ids, not both")};
        if (o.link == u"usb") throw UsageError{QStringLiteral("--ids works over the MQTT link")};
        // --ids implies the MQTT link. An explicit --link net looks the same as the default and is
        // replaced without a message.
        o.link = QStringLiteral("mqtt");
    }
    // Only the upper bound is left to check: the default is 4, and positiveNumber has refused
    // anything below 1.
    if (o.jobs > kMaxJobs)
        throw UsageError{QStringLiteral("--jobs takes 1 to %1, not %2").arg(kMaxJobs).arg(o.jobs)};
    // --jobs is not part of this test, since a given 4 cannot be told from the default. It has no
    // effect on whether a run counts as a fleet.
    const bool fleetOnly = o.json || o.stopAfterFailures > 0;
    if (fleetOnly && !o.fleet())
        throw UsageError{QStringLiteral("--json and --stop-after-failures go with --hosts or --ids")};
}

}  // namespace

Options parseOptions(const QStringList& argv) {
    Options o;
    int i = 0;
    // Captures i by reference and steps it past the value, so the loop goes on with the word after
    // it. The word is taken as it stands, whatever it begins with.
    auto valueOf = [&](const QString& opt) {
        if (i + 1 >= argv.size()) throw UsageError{QStringLiteral("%1 needs a value").arg(opt)};
        return argv.at(++i);
    };
    for (; i < argv.size(); ++i) {
        const QString& a = argv.at(i);
        // The first word without a leading "--" ends the global options. In "--link usb restore F
        // --dry-run" the last word therefore stays in args for the restore parser. A word with a
        // single dash ends them too and becomes the command.
        if (!a.startsWith(u"--") || a == u"--") break;
        // Help leaves by the same throw as a mistake, but with an empty message, which sets the
        // two apart. Words after it are not looked at.
        if (a == u"--help")
            throw UsageError{};
        else if (a == u"--config")
            o.configPath = valueOf(a);
        else if (a == u"--link")
            o.link = valueOf(a);
        else if (a == u"--host")
            o.host = valueOf(a);
        else if (a == u"--port") {
            // The text is kept beside the number so that the range message can quote it as typed.
            const QString value = valueOf(a);
            o.port = positiveNumber(a, value);
            // discoverPort later narrows this number to 16 bits and relies on this limit.
            if (o.port > kMaxPort)
                throw UsageError{
                    QStringLiteral("--port takes 1 to %1, not %2").arg(kMaxPort).arg(value)};
        } else if (a == u"--id")
            o.deviceId = valueOf(a);
        else if (a == u"--broker")
            o.broker = valueOf(a);
        else if (a == u"--timeout-ms")
            o.timeoutMs = positiveNumber(a, valueOf(a));
        else if (a == u"--raw")
            o.raw = true;
        else if (a == u"--hosts")
            o.hosts = valueOf(a);
        else if (a == u"--ids")
            o.ids = valueOf(a);
        else if (a == u"--jobs")
            o.jobs = positiveNumber(a, valueOf(a));
        else if (a == u"--json")
            o.json = true;
        else if (a == u"--stop-after-failures")
            o.stopAfterFailures = positiveNumber(a, valueOf(a));
        else
            throw UsageError{QStringLiteral("unknown option %1").arg(a)};
    }
    // One "--" is skipped, so the word after it is the command even if it begins with "--" itself.
    if (i < argv.size() && argv.at(i) == u"--") ++i;
    if (i >= argv.size()) throw UsageError{QStringLiteral("no command given")};
    o.command = argv.at(i);
    // When the command is the last word, mid starts past the end and gives an empty list.
    o.args = argv.mid(i + 1);
    // This has to come before checkFleet, which tests for usb and mqtt alone and takes whatever is
    // left to be net.
    if (o.link != u"net" && o.link != u"usb" && o.link != u"mqtt")
        throw UsageError{QStringLiteral("--link takes net, usb or mqtt, not \"%1\"").arg(o.link)};
    // The combinations are checked after the loop because options may come in any order: --ids may
    // stand before or after --id.
    checkFleet(o);
    return o;
}

QString configFileOf(const Options& o) {
    // discoverPort names this path in its error message, so it must stay the same choice of file
    // that effectiveConfig loads.
    return o.configPath.isEmpty() ? configFilePath() : o.configPath;
}

Config effectiveConfig(const Options& o) {
    Config c = Config::load(configFileOf(o));
    // Options::port is 0 unless --port was given, and positiveNumber lets no 0 through, so the
    // value in config.ini survives exactly when the option is missing.
    if (o.port > 0) c.commandPort = o.port;
    // One option sets five limits: connecting and reading over the network, reading over USB, and
    // opening and reading over MQTT. With --timeout-ms 2000 each of them is 2000, whatever
    // config.ini held for it.
    if (o.timeoutMs > 0) {
        c.connectTimeoutMs = c.readTimeoutMs = c.usbReadTimeoutMs = o.timeoutMs;
        c.mqttOpenTimeoutMs = c.mqttReadTimeoutMs = o.timeoutMs;
    }
    // The broker text is taken apart here and not in parseOptions, because without a port it
    // depends on the loaded settings. A bad --broker is therefore thrown from this function, after
    // the file has been read.
    if (!o.broker.isEmpty()) applyBroker(o.broker, c);
    return c;
}

QString usageText() {
    // The numbers in this text are written by hand and must follow the code: 256 is kMaxJobs, 4
    // the default of Options::jobs, 5 and 86400 the discover limits in commands.cpp, and the exit
    // statuses are those of enum Status. A command added to the table in commands.cpp needs its
    // line here as well.
    return QStringLiteral(
        "Usage: lumo-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
        "Sends one command to a print server and prints its reply on standard output.\n"
        "\n"
        "Options (they override config.ini):\n"
        "  --config FILE        settings file (default: the tool's config.ini)\n"
        "  --link net|usb|mqtt  link to use (default net)\n"
        "  --host ADDRESS       print server address for the network link\n"
        "  --port N             command port (default 5000; for discover: the port listened on)\n"
        "  --id DEVICE_ID       device identifier for the MQTT link\n"
        "  --broker HOST[:PORT] MQTT broker\n"
        "  --timeout-ms N       connect and read limit in milliseconds (default 5000)\n"
        "  --raw                print replies as received; at a terminal they are otherwise\n"
        "                       indented for reading (bytes, member order and numbers kept)\n"
        "  --help               this text (--version: the program's version)\n"
        "\n"
        "Many print servers at once (every device command, update, update-online):\n"
        "  --hosts LIST|@FILE   addresses (ADDRESS or ADDRESS:PORT) separated by commas, or one\n"
        "                       a line in FILE (@- reads standard input); # starts a comment\n"
        "  --ids LIST|@FILE     device identifiers behind the MQTT broker, the same way\n"
        "  --jobs N             devices worked on at the same time (default 4, at most 256)\n"
        "  --json               one JSON document listing every device, instead of lines\n"
        "  --stop-after-failures N  start no further device after N have failed\n"
        "  Prints a line per device as each finishes: device TAB status TAB reply or error;\n"
        "  status is ok, no-reply, usage-error, link-failed, refused, no-verdict or not-started.\n"
        "  A secret given as - is read once for all devices (not with a list on @-).\n"
        "\n"
        "Queries:\n"
        "  get-system-info | get-network-info | get-wlan-ap\n"
        "Settings:\n"
        "  set-system-name NAME            set-printmode N (0 real-time, 1 file)\n"
        "  set-reboot N (0 off, 1-7 days)  set-recvtimeout N\n"
        "  set-heartbeat N (0/1)           set-mdns N (0/1)\n"
        "  set-eth0-mac MAC                set-usb-port P0 P1 P2 P3\n"
        "  set-eth0-config DHCP IP MASK GATEWAY DNS   (DHCP: 0 fixed, 1 dynamic)\n"
        "  set-wlan-config [--utf8] SSID PASSWORD DHCP IP MASK GATEWAY DNS\n"
        "      --utf8 sends the SSID as hexadecimal UTF-8; PASSWORD - reads it from standard "
        "input\n"
        "  set-wlan-enable N (0/1)\n"
        "  set-remote SYS_APPID SYS_APPKEY SYS_DVSNO SYS_URL YB_APPID YB_APPKEY YB_DVSNO YB_URL\n"
        "      a key given as - is read from standard input, one line each, SYS_APPKEY first\n"
        "Device:\n"
        "  reboot                          restart the print server\n"
        "  update FILE                     announce FILE, then send it (network or USB link)\n"
        "  update-online [--dry-run] [--yes]\n"
        "      get the current firmware from the update server of [update] in config.ini and\n"
        "      send it (network or USB link); one line per step on standard output.\n"
        "      --dry-run downloads and checks every file and sends none. Without --yes it asks\n"
        "      at a terminal first, and sends nothing when standard input is no terminal.\n"
        "Backup and restore:\n"
        "  backup [--with-secrets] [--output PATH]\n"
        "      the device's settings and identity as JSON on standard output, or into PATH\n"
        "      (over --hosts or --ids: PATH is a folder, one LABEL.json per device). The two\n"
        "      application keys only --with-secrets; the file is then readable by you only.\n"
        "  restore FILE [--dry-run] [--with-identity] [--wifi-ssid SSID --wifi-password-file F]\n"
        "      print each setting that differs from FILE, then set them (--dry-run: stop\n"
        "      there) with the network addressing last, read the device again and print each\n"
        "      setting that did not take. The name, the eth0 MAC, the fixed addresses and the\n"
        "      device numbers stay the unit's own without --with-identity. Wi-Fi addressing\n"
        "      is set only with a network and its password (file F: one line).\n"
        "      Exit status: 0 everything took, 4 refused or did not take, 5 no verdict,\n"
        "      1 no reply, 3 the link failed (the most serious); 2 a damaged FILE (nothing sent).\n"
        "MQTT broker password (kept in the keychain, or in config.ini readable by you only):\n"
        "  mqtt-password set               read it from standard input and keep it\n"
        "  mqtt-password clear             forget it\n"
        "Printer queue (CUPS, on the server CUPS_SERVER names, else this machine's):\n"
        "  add-printer NAME ADDRESS [--port N] [--ppd FILE] [--replace]\n"
        "      make queue NAME print to socket://ADDRESS:N (N default 9100), with the driver\n"
        "      FILE when given, and print its device URI. A queue NAME that prints elsewhere\n"
        "      is changed only with --replace (else exit 2); a server that cannot list its\n"
        "      queues, or lpadmin failing, gives exit 3.\n"
        "Discovery:\n"
        "  discover [--seconds N] [--addresses-only]\n"
        "      list print servers announcing themselves for N seconds (default 5, at most\n"
        "      86400): one line per server, address TAB name; with --addresses-only the address\n"
        "      alone, a list for --hosts @-\n"
        "\n"
        "At a terminal, control bytes of a reply or a name are shown as \\xNN, --raw or not.\n"
        "discover keeps the addresses it heard in $XDG_CACHE_HOME/lumo-config/discovered-hosts\n"
        "(default ~/.cache/...), where bash completion of --host and --hosts finds them.\n"
        "\n"
        "Exit status: 0 a reply came (a setting or update: its \"result\" was not 0), 1 no "
        "reply,\n"
        "2 usage error (or a bad value in config.ini), 3 the link failed or the file changed "
        "while\n"
        "being sent (reason on standard error), 4 the device refused, 5 a setting or update "
        "was\n"
        "answered without a verdict (no JSON object with \"result\").\n"
        "6 (--hosts or --ids) at least one device did not succeed.\n"
        "update-online: 0 every file sent and taken (or checked, or none to update), 1 declined,\n"
        "3 the update server or the link failed (a file skipped, a count unlike the list),\n"
        "4 the device refused a file.\n");
}

}  // namespace lumo::cli
