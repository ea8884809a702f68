#pragma once
// The command line of lumo-cli: global options, then one command and its arguments.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "config.h"

namespace lumo {
class UpdateSource;
}

namespace lumo::cli {

// Exit statuses scripts rely on.
enum Status {
    kReplied = 0,     // a reply came (setting/firmware: its "result" was not 0)
    kNoReply = 1,     // the device gave no reply
    kUsage = 2,       // the command line is wrong
    kLinkFailed = 3,  // the link failed; the reason is on standard error
    kRefused = 4,     // the device refused ("result" 0)
    kNoVerdict = 5,   // a setting or firmware reply without a verdict (no "result")
    kFleetFailed = 6, // a run over --hosts/--ids where at least one device did not succeed
};

struct Options {
    QString configPath;  // empty: the usual config.ini
    QString link = QStringLiteral("net");
    QString host;
    int port = 0;  // 0: from config.ini
    QString deviceId;
    QString broker;
    int timeoutMs = 0;  // 0: from config.ini
    bool raw = false;   // replies as received, not indented at a terminal
    // Fleet runs: the --hosts or --ids list as given (a list, or @FILE / @- for a file).
    QString hosts;
    QString ids;
    int jobs = 4;
    bool json = false;
    int stopAfterFailures = 0;  // 0: never stop starting devices
    // One device of a fleet run: host or deviceId names it, and per-device output (a backup's
    // --output) is a folder rather than a file.
    bool fleetMember = false;
    // A fleet run sums the firmware file once; each device's update announces that.
    struct FileSum {
        qint64 size = 0;
        uint32_t sum = 0;
    };
    std::optional<FileSum> firmwareSum;
    // A fleet run fetches the online update once; each device's update-online replays it.
    std::shared_ptr<UpdateSource> onlineUpdate;
    bool fleet() const { return !hosts.isEmpty() || !ids.isEmpty(); }
    QString command;
    QStringList args;
};

// Parses argv (without the program name). Throws UsageError with the message to print.
Options parseOptions(const QStringList& argv);
// Applies the options over the values of config.ini.
Config effectiveConfig(const Options& o);
// The config.ini the options point at.
QString configFileOf(const Options& o);
QString usageText();

struct UsageError {
    QString message;
};

// A value in config.ini that cannot be used; the message names the file and the key to fix.
struct ConfigError {
    QString message;
};

}  // namespace lumo::cli
