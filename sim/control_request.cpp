/*
 * Turns one line of standard input into a ControlRequest or a reason for refusing it, and changes
 * nothing else. parseControlLine checks the length, splits the line into words, then either builds
 * the request for a bare command or hands the words to fault, which looks the name up in kFaults.
 * Each request starts from default values, so it carries its own fault and no trace of an earlier
 * one. Unknown input is escaped by printableLine before an error text quotes it.
 */
#include "control_request.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <functional>

namespace lumo::sim {

namespace {

// One hour, 3,600,000 ms: the most that delay-ms and split-ms accept.
constexpr int kMaxMs = 3600 * 1000;

struct FaultName {
    const char* name;
    int maxArg;  // 0: the fault takes no argument; else its argument runs from 0 to this
    // Runs only after the argument has passed its check, so it stores the number unchecked.
    std::function<void(ControlRequest&, int arg)> apply;
};

// A row here is enough for both the parser and the name list in the error texts. Rows with maxArg
// 0 are passed 0 and ignore it. For split-ms and cut, 0 is a real setting, since their off value
// is -1.
const FaultName kFaults[] = {
    {"delay-ms", kMaxMs, [](ControlRequest& r, int n) { r.faults.delayMs = n; }},
    {"split-ms", kMaxMs, [](ControlRequest& r, int n) { r.faults.splitMs = n; }},
    {"silent", 0, [](ControlRequest& r, int) { r.faults.silent = true; }},
    {"close", 0, [](ControlRequest& r, int) { r.faults.close = true; }},
    {"garbage", 0, [](ControlRequest& r, int) { r.faults.garbage = true; }},
    {"bad-magic", 0, [](ControlRequest& r, int) { r.faults.badMagic = true; }},
    {"bad-crc", 0, [](ControlRequest& r, int) { r.faults.badCrc = true; }},
    {"refuse-settings", 0, [](ControlRequest& r, int) { r.refuseSettings = true; }},
    {"refuse-updates", 0, [](ControlRequest& r, int) { r.refuseUpdates = true; }},
    {"cut", kMaxCutBytes, [](ControlRequest& r, int n) { r.faults.cutAfter = n; }},
};

// Takes a command name where the others take a number.
constexpr const char* kRefuseCommand = "refuse-command";
// Command names are short words; anything else is no command a device knows.
constexpr int kMaxCommandName = 64;

QString faultNames() {
    QStringList names{QStringLiteral("none")};
    for (const FaultName& f : kFaults) names << QString::fromLatin1(f.name);
    names << QString::fromLatin1(kRefuseCommand);
    return names.join(QStringLiteral(", "));
}

ControlParse refused(const QString& why) {
    return {std::nullopt, why};
}

ControlParse fault(const QList<QByteArray>& words) {
    const QString usage =
        QStringLiteral("fault takes NAME [ARG] or none (names: %1)").arg(faultNames());
    if (words.size() < 2) return refused(usage);
    ControlRequest r;
    r.text = words.join(' ');
    // The untouched default request is the answer: every fault off, nothing refused.
    if (words[1] == "none") {
        if (words.size() != 2) return refused(QStringLiteral("fault none takes no argument"));
        return {r, {}};
    }
    if (words[1] == kRefuseCommand) {
        static const QRegularExpression name(
            QStringLiteral("^[A-Za-z0-9_]{1,%1}$").arg(kMaxCommandName));
        // The count is tested first because words[2] exists only when there are three words.
        if (words.size() != 3 || !name.match(QString::fromLatin1(words[2])).hasMatch())
            return refused(QStringLiteral("fault %1 takes one command name (letters, digits and "
                                          "_, at most %2)")
                               .arg(QLatin1String(kRefuseCommand))
                               .arg(kMaxCommandName));
        r.refuseCommand = QString::fromLatin1(words[2]);
        return {r, {}};
    }
    for (const FaultName& f : kFaults) {
        if (words[1] != f.name) continue;
        // Counts "fault" and the name too: "fault delay-ms 300" is 3 words, "fault silent" is 2.
        const int wanted = f.maxArg > 0 ? 3 : 2;
        bool ok = words.size() == wanted;
        int n = 0;
        // A wrong word count skips this block, as words[2] may not exist. toInt refuses trailing
        // letters and overflow but takes a leading plus, so "+5" is turned away separately.
        if (ok && f.maxArg > 0) {
            n = words[2].toInt(&ok, 10);
            ok = ok && n >= 0 && n <= f.maxArg && !words[2].startsWith('+');
        }
        if (!ok)
            return refused(
                f.maxArg > 0
                    ? QStringLiteral("fault %1 takes a whole number from 0 to %2")
                          .arg(QLatin1String(f.name))
                          .arg(f.maxArg)
                    : QStringLiteral("fault %1 takes no argument").arg(QLatin1String(f.name)));
        f.apply(r, n);
        return {r, {}};
    }
    // Both texts go in with one arg call, so a "%2" typed as part of the name is not taken for a
    // placeholder.
    return refused(QStringLiteral("unknown fault \"%1\" (names: %2)")
                       .arg(printableLine(words[1]), faultNames()));
}

}  // namespace

ControlParse parseControlLine(const QByteArray& line) {
    // Measured on the raw line before any trimming, so 257 blanks are refused here too.
    if (line.size() > kMaxControlLine)
        return refused(QStringLiteral("a line of %1 bytes is no request (at most %2)")
                           .arg(line.size())
                           .arg(kMaxControlLine));
    // Runs of white space count as one separator. An empty line still gives one empty word, so
    // first() is valid and the line ends up as an unknown request.
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray& first = words.first();
    const auto plain = [&](ControlRequest::Kind kind) -> ControlParse {
        if (words.size() != 1)
            return refused(QStringLiteral("%1 takes no argument").arg(QLatin1String(first)));
        ControlRequest r;
        r.kind = kind;
        r.text = first;
        return {r, {}};
    };
    if (first == "plug") return plain(ControlRequest::Kind::Plug);
    if (first == "unplug") return plain(ControlRequest::Kind::Unplug);
    if (first == "unplug-after-apply") return plain(ControlRequest::Kind::UnplugAfterApply);
    if (first == "fault") return fault(words);
    // Only the first 64 bytes are quoted, which is at most 256 characters once each is escaped.
    return refused(QStringLiteral("unknown request \"%1\" (plug, unplug, unplug-after-apply, "
                                  "fault NAME [ARG], fault none)")
                       .arg(printableLine(line.left(64))));
}

QString printableLine(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = uchar(c);
        // A newline becomes \x0a. A backslash is printable and stays as it is, so the result is
        // for reading, not for turning back into bytes.
        if (u < 0x20 || u > 0x7e)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0'));
        else
            out += QChar(u);
    }
    return out;
}

}  // namespace lumo::sim
