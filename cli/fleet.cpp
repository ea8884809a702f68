/*
 * Runs one command on a list of devices and gathers the outcomes as lines or as one JSON document.
 * runFleet first settles, on the calling thread, what is shared or needs standard input: the
 * targets, secrets, consent, and the firmware sum or download. It then gives a Runner a Plan,
 * whose makeLink builds the link for a target, and callbacks for a device that ran, one that
 * failed with an error, and whether to go on. Each device writes to its own Captures, and finish
 * turns these into its DeviceResult. The report, the summary and the exit status are made from
 * those results once the run is over.
 */
#include "fleet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "backup.h"
#include "compacket.h"
#include "errors.h"
#include "failure_report.h"
#include "fleet_progress.h"
#include "fleet_runner.h"
#include "mqtt_module.h"
#include "net_link.h"
#include "prefetched_update.h"
#include "progress_line.h"
#include "regular_file.h"
#include "secret_input.h"
#include "terminal_text.h"
#include "update_online.h"

namespace lumo::cli {

namespace {

// A list of thousands of addresses is a few hundred KiB; anything far past it is no list.
constexpr qint64 kMaxListBytes = 16 * 1024 * 1024;

// A value not named here, such as the -1 of a device the run did not reach, falls to the default
// and reads as not-started.
const char* statusWord(int status) {
    switch (status) {
        case kReplied:
            return "ok";
        case kNoReply:
            return "no-reply";
        case kUsage:
            return "usage-error";
        case kLinkFailed:
            return "link-failed";
        case kRefused:
            return "refused";
        case kNoVerdict:
            return "no-verdict";
        default:
            return "not-started";
    }
}

// The list an option names: the text itself, @FILE, or @- for standard input.
QString listText(const QString& option, const QString& given) {
    if (!given.startsWith(u'@')) return given;
    const QString path = given.mid(1);
    QByteArray bytes;
    if (path == u"-") {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
            bytes.append(chunk, qsizetype(n));
            // Checked after each chunk, so endless input is stopped at most 4096 bytes past the
            // limit. The shift in the message turns bytes into MiB: 16777216 >> 20 is 16.
            if (bytes.size() > kMaxListBytes)
                throw UsageError{QStringLiteral("the list on standard input for %1 is larger "
                                                "than %2 MiB")
                                     .arg(option)
                                     .arg(kMaxListBytes >> 20)};
        }
        return QString::fromUtf8(bytes);
    }
    const FileOpening opening = readSmallFile(path, kMaxListBytes, bytes);
    if (!opening.opened()) throw UsageError{opening.message.english()};
    return QString::fromUtf8(bytes);
}

struct NetTarget {
    QString host;
    int port = 0;  // 0: the command port of config.ini
};

// ADDRESS or ADDRESS:PORT, as a --hosts entry gives it.
NetTarget netTarget(const QString& entry) {
    // Splits at the last colon: "printer-a:9100" gives host "printer-a" and port 9100, and plain
    // "printer-a" gives port 0. ":9100" is refused for its empty host, and "printer-a:" because an
    // empty text is no number.
    const qsizetype colon = entry.lastIndexOf(u':');
    if (colon < 0) return {entry, 0};
    bool ok = false;
    const int port = entry.mid(colon + 1).toInt(&ok, 10);
    if (!ok || !isPortNumber(port) || colon == 0)
        throw UsageError{
            QStringLiteral("\"%1\" in --hosts is no ADDRESS or ADDRESS:PORT (port 1 to %2)")
                .arg(entry)
                .arg(kMaxPort)};
    return {entry.left(colon), port};
}

// Checks each entry before returning, so one bad address or identifier stops the run before any
// device is contacted.
QStringList fleetTargets(const Options& o) {
    const bool hosts = !o.hosts.isEmpty();
    const QString option = hosts ? QStringLiteral("--hosts") : QStringLiteral("--ids");
    const QStringList targets = fleet::parseTargets(listText(option, hosts ? o.hosts : o.ids));
    if (targets.isEmpty()) throw UsageError{QStringLiteral("%1 names no device").arg(option)};
    for (const QString& t : targets) {
        if (hosts) {
            // Called for its exception alone; the link factory in planFor parses the entry again.
            netTarget(t);
            continue;
        }
        const Message bad = mqttModule().checkIdentifier(t);
        if (!bad.isEmpty()) throw UsageError{bad.english()};
    }
    return targets;
}

// The arguments a command reads from standard input when given as "-".
QList<int> secretArguments(const Options& o) {
    // Holds indexes into o.args, in ascending order. A leading --utf8 moves the Wi-Fi password
    // from index 1 to 2. value() gives an empty string for an index past the end, so a command
    // with too few arguments adds nothing here.
    QList<int> at;
    if (o.command == u"set-wlan-config") {
        const int password = !o.args.isEmpty() && o.args.front() == u"--utf8" ? 2 : 1;
        if (o.args.value(password) == u"-") at << password;
    } else if (o.command == u"set-remote") {
        for (const int key : {1, 5})
            if (o.args.value(key) == u"-") at << key;
    }
    return at;
}

// A secret given as "-" is read once, here, for every device: workers never read standard
// input. It cannot share standard input with the list of devices.
void readSecretsOnce(Options& o, const Output& io) {
    const QList<int> at = secretArguments(o);
    if (at.isEmpty()) return;
    if (o.hosts == u"@-" || o.ids == u"@-")
        throw UsageError{QStringLiteral(
            "a secret read from standard input (-) cannot be combined with a device list read "
            "from it (@-); put the list in a file and give @FILE")};
    for (const int i : at) {
        const QString label = o.command == u"set-wlan-config" ? QStringLiteral("Wi-Fi password")
                              : i == 1                        ? QStringLiteral("SYS_APPKEY")
                                                              : QStringLiteral("YB_APPKEY");
        // The secret takes the place of the "-" in the shared options, from which each device's
        // options are copied. When both keys of set-remote are "-", SYS_APPKEY is read before
        // YB_APPKEY.
        o.args[i] = readSecretLine(stdin, io.err, label);
    }
}

// update-online asks once for the whole fleet; nobody to ask means no, as for one device.
bool confirmOnlineUpdate(Options& o, int devices, const Output& io) {
    if (o.command != kUpdateOnlineCommand) return true;
    if (o.args.contains(QStringLiteral("--yes")) || o.args.contains(QStringLiteral("--dry-run")))
        return true;
    // A list read from standard input has used it up, and without a terminal there is nobody to
    // answer, so both count as a no.
    if (o.hosts == u"@-" || !isTerminal(stdin)) return false;
    std::fprintf(io.err,
                 "Send the current firmware from the update server to %d print servers? [y/N] ",
                 devices);
    std::fflush(io.err);
    if (!readYes(stdin)) return false;
    // Records the consent in the options that each device's run receives, so the answer given here
    // holds for the whole fleet.
    o.args << QStringLiteral("--yes");
    return true;
}

// A stream of its own per device, read back once the device is done.
class Capture {
public:
    Capture() : file_(std::tmpfile()) {
        if (!file_)
            throw Error(QStringLiteral("cannot make a temporary file for a device's output; "
                                       "check that the temporary folder is writable"));
    }
    // Closing a std::tmpfile stream also deletes its file. Copying is barred because two owners
    // would close the same stream twice.
    ~Capture() { std::fclose(file_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    FILE* file() const { return file_; }
    QByteArray take() {
        // C requires a flush or a reposition between writing to a stream and reading from it. The
        // rewind also makes the read start at the first byte, so take belongs after the command
        // has finished writing.
        std::fflush(file_);
        std::rewind(file_);
        QByteArray all;
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) all.append(chunk, qsizetype(n));
        return all;
    }

private:
    FILE* file_;
};

// There is one for each target, in the order of the list, filled in before the run starts. A
// device that is never reached therefore still has an entry, with status -1.
struct DeviceResult {
    QString target;
    int status = -1;  // -1: not started
    QByteArray out;   // what the command printed: the reply, or its lines
    QByteArray err;   // its errors, without the program's prefix
};

// The error lines as a device's line shows them: the program's name and the hint to --help
// are said once per run, not per device.
QByteArray errorText(const QByteArray& err) {
    QByteArray kept;
    // "lumo-cli: bad port\nTry lumo-cli --help.\n" becomes "bad port": the prefix is 10 characters
    // long, and the hint and empty lines are dropped. The remaining lines are joined without a
    // newline at the end.
    for (QByteArray line : err.split('\n')) {
        if (line.startsWith("lumo-cli: ")) line = line.mid(10);
        if (line.isEmpty() || line == "Try lumo-cli --help.") continue;
        kept += (kept.isEmpty() ? "" : "\n") + line;
    }
    return kept;
}

// The result is never empty, so printLines writes at least one line per device. Output comes
// before errors and blank lines are dropped; a command that succeeded without a word yields a
// single empty text.
QList<QByteArray> textLines(const DeviceResult& r) {
    QList<QByteArray> lines;
    for (const QByteArray& part : {r.out, r.err})
        for (const QByteArray& line : part.split('\n'))
            if (!line.isEmpty()) lines << line;
    if (lines.isEmpty() && r.status == kNoReply) lines << "the print server gave no reply";
    if (lines.isEmpty() && r.status < 0) lines << "not started";
    if (lines.isEmpty()) lines << QByteArray();
    return lines;
}

// TARGET TAB STATUS TAB TEXT, one line for each line of the device's text.
void printLines(const DeviceResult& r, FILE* out) {
    const QByteArray head = oneLineOn(out, r.target.toUtf8()) + '\t' + statusWord(r.status) + '\t';
    for (const QByteArray& line : textLines(r)) {
        const QByteArray shown = head + oneLineOn(out, line) + '\n';
        std::fwrite(shown.constData(), 1, size_t(shown.size()), out);
    }
    std::fflush(out);
}

// The devices appear in the order of the list, not in the order they finished. A device that was
// not started has no "exit" and counts as failed, so succeeded and failed add up to the number of
// devices: with three ok, one refused and one not started, they are 3 and 2.
QJsonDocument jsonReport(const QString& command, const std::vector<DeviceResult>& results,
                         const CodePage& cp) {
    QJsonArray devices;
    int failed = 0;
    for (const DeviceResult& r : results) {
        QJsonObject d;
        d[QStringLiteral("device")] = r.target;
        d[QStringLiteral("status")] = QLatin1String(statusWord(r.status));
        if (r.status >= 0) d[QStringLiteral("exit")] = r.status;
        // Output is decoded with the configured code page, whereas the error text is taken as
        // UTF-8. One newline at the end is dropped; others stay.
        QByteArray out = r.out;
        if (out.endsWith('\n')) out.chop(1);
        if (!out.isEmpty()) d[QStringLiteral("output")] = cp.decode(out);
        const QByteArray err = r.status == kNoReply && r.err.isEmpty()
                                   ? QByteArray("the print server gave no reply")
                                   : r.err;
        if (!err.isEmpty()) d[QStringLiteral("error")] = QString::fromUtf8(err);
        if (r.status != kReplied) ++failed;
        devices.append(d);
    }
    QJsonObject doc;
    doc[QStringLiteral("command")] = command;
    doc[QStringLiteral("devices")] = devices;
    doc[QStringLiteral("succeeded")] = int(results.size()) - failed;
    doc[QStringLiteral("failed")] = failed;
    return QJsonDocument(doc);
}

// The update information and files, fetched here once for every device.
std::shared_ptr<UpdateSource> fetchOnlineUpdateOnce(const Config& c, const Output& io) {
    // client and line end with this function, and the callbacks hold line by reference, so they
    // may be called only while PrefetchedUpdate is being constructed.
    UpdateClient client(UpdateServerSettings::from(c));
    ProgressLine line(io.err);
    return std::make_shared<fleet::PrefetchedUpdate>(
        client, [&](const QString& name) { line.start("downloading", name); },
        [&](qint64 got, qint64 total) { line.show(got, total); });
}

// The run's last word, on standard error so that standard output stays a line per device:
// how many succeeded, and how many ended in each other way.
void printSummary(const std::vector<DeviceResult>& results, FILE* err) {
    // The map sorts by status number, which fixes the order of the other outcomes. Three ok and
    // two refused out of five print "3 of 5 print servers succeeded; 2 refused".
    std::map<int, int> byStatus;
    for (const DeviceResult& r : results) ++byStatus[r.status];
    const int ok = byStatus.count(kReplied) ? byStatus.at(kReplied) : 0;
    QStringList others;
    for (const auto& [status, count] : byStatus)
        if (status != kReplied) others << QStringLiteral("%1 %2").arg(count).arg(statusWord(status));
    std::fprintf(err, "lumo-cli: %d of %d print servers succeeded%s\n", ok, int(results.size()),
                 others.isEmpty() ? "" : qPrintable(QStringLiteral("; ") + others.join(u", ")));
}

fleet::Plan planFor(const Options& o, const Config& c) {
    fleet::Plan plan;
    plan.codepage = CodePage(c.codepage);
    plan.jobs = o.jobs;
    if (o.ids.isEmpty()) {
        plan.way = kWayNet;
        const NetLink::Settings settings{c.commandPort, c.connectTimeoutMs, c.readTimeoutMs};
        // The factory outlives this function, so it holds the settings by value. It changes a copy
        // for each target, so a port given with one entry does not carry over to the next.
        plan.makeLink = [settings](const QString& target, int, int) {
            const NetTarget t = netTarget(target);
            NetLink::Settings s = settings;
            if (t.port > 0) s.port = t.port;
            return std::make_unique<NetLink>([host = t.host] { return host; }, s);
        };
        return plan;
    }
    plan.way = kWayMqtt;
    const MqttModule* module = &mqttModule();
    // Looked up once, here: the keychain answers on this thread's loop, not on the workers'.
    const QString password = module->lookUpPassword(c);
    plan.makeLink = [module, c, password](const QString& target, int job, int jobs) {
        Config own = c;
        // An MQTT broker drops a connected client when another connects with the same client id,
        // so parallel jobs must not share one.
        own.mqttClientId = fleet::jobClientId(c.mqttClientId, job, jobs);
        return module->linkWithPassword([target] { return target; }, own, password);
    };
    return plan;
}

}  // namespace

bool isFleetCommand(const QString& command) {
    return isDeviceCommand(command) || command == kUpdateOnlineCommand ||
           command == kBackupCommand || command == kRestoreCommand;
}

int runFleet(const Options& given, const Config& c, const Output& io, const DeviceRun& run) {
    if (!isFleetCommand(given.command))
        throw UsageError{QStringLiteral("%1 works on one print server; leave out --hosts and --ids")
                             .arg(given.command)};
    // A copy, because the secrets, the consent, the firmware sum and the fetched update are
    // written into it before the devices take their own copies.
    Options o = given;
    const bool firmware = o.command == u"update" || o.command == kUpdateOnlineCommand;
    if (firmware && !o.ids.isEmpty())
        throw UsageError{QStringLiteral("%1 works over the network or USB link only; give --hosts")
                             .arg(o.command)};
    // The list has to be read first: "@-" reads standard input to its end, and the next two steps
    // check for that before they try to read there themselves.
    const QStringList targets = fleetTargets(o);
    readSecretsOnce(o, io);
    if (!confirmOnlineUpdate(o, int(targets.size()), io)) {
        std::fputs("lumo-cli: no firmware sent: nobody agreed (give --yes to send without "
                   "asking)\n",
                   io.err);
        return kNoReply;
    }
    // The check on the argument count also protects at(0), which must not be called on an empty
    // list.
    if (o.command == u"update" && o.args.size() == 1) o.firmwareSum = sumFirmware(o.args.at(0));
    if (o.command == kUpdateOnlineCommand) o.onlineUpdate = fetchOnlineUpdateOnce(c, io);

    // Sized once and not resized afterwards, so each callback can fill its own slot by index
    // without taking the lock.
    std::vector<DeviceResult> results(size_t(targets.size()));
    for (qsizetype i = 0; i < targets.size(); ++i) results[size_t(i)].target = targets.at(i);
    FleetProgress progress(io.err, int(targets.size()));
    std::mutex mutex;
    int failures = 0;
    // Reads both Captures before taking the lock, so that file reading does not hold up other
    // devices. The lock covers the failure count and the call to progress.finished, so two devices
    // cannot be in that call at once.
    const auto finish = [&](int index, int status, Capture& out, Capture& err) {
        DeviceResult& r = results[size_t(index)];
        r.status = status;
        r.out = out.take();
        r.err = errorText(err.take());
        const std::lock_guard lock(mutex);
        if (status != kReplied) ++failures;
        progress.finished(r.target, status == kReplied, [&] {
            if (!o.json) printLines(r, io.out);
        });
    };

    fleet::Runner runner(planFor(o, c), targets);
    runner.run(
        [&](int index, const QString& target, ComPacket& com, int way) {
            Capture out;
            Capture err;
            // With the lists cleared and the target set as deviceId or host, the command sees the
            // options of a single device. The copy keeps one worker's changes from reaching
            // another.
            Options one = o;
            one.hosts.clear();
            one.ids.clear();
            one.fleetMember = true;
            (way == kWayMqtt ? one.deviceId : one.host) = target;
            Output own{out.file(), err.file(),
                       [&](qint64 done, qint64 total) { progress.transferred(target, done, total); }};
            progress.started(target);
            int status = kLinkFailed;
            try {
                status = run(com, way, one, c, own);
            } catch (...) {
                status = reportFailure(std::current_exception(), err.file());
            }
            finish(index, status, out, err);
        },
        [&](int index, const QString&, std::exception_ptr error) {
            Capture out;
            Capture err;
            // reportFailure runs while the arguments are evaluated, so its text is already in err
            // when finish reads it.
            finish(index, reportFailure(error, err.file()), out, err);
        },
        [&] {
            // Zero sets no limit. With a limit of 2 the answer stays true after the first failure
            // and turns false at the second. The lock is needed because finish changes the count.
            const std::lock_guard lock(mutex);
            return o.stopAfterFailures == 0 || failures < o.stopAfterFailures;
        });
    progress.end();

    // These devices never went through finish, so their lines are printed here; the JSON report
    // finds them in results.
    for (const int i : runner.notStarted())
        if (!o.json) printLines(results[size_t(i)], io.out);
    if (o.json) {
        const QByteArray doc = jsonReport(o.command, results, CodePage(c.codepage)).toJson();
        std::fwrite(doc.constData(), 1, size_t(doc.size()), io.out);
        std::fflush(io.out);
    }
    printSummary(results, io.err);
    // A device that was not started also fails the run, since its status is still -1.
    for (const DeviceResult& r : results)
        if (r.status != kReplied) return kFleetFailed;
    return kReplied;
}

}  // namespace lumo::cli
