/*
 * Saves a device's configuration as a JSON backup and puts such a file back onto a device. Both
 * commands parse their own arguments first; a restore also reads its files before it touches the
 * device, so bad input ends the run with nothing sent. The device is then read, and a restore
 * compares that reading with the file, prints the differences and applies them unless it is a dry
 * run. Bad arguments and input files are thrown as UsageError and local write trouble as Error,
 * while link and device trouble found in a reading or a restore's outcome becomes an exit status.
 */
#include "backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

#include "../protocol/backup.h"
#include "compacket.h"
#include "errors.h"
#include "regular_file.h"
#include "terminal_text.h"

namespace lumo::cli {

namespace {

// A backup is a few kilobytes; anything far larger is no backup of ours.
constexpr qint64 kMaxBackupBytes = 1 << 20;
// A password is one short line; a larger file is something else.
constexpr qint64 kMaxPasswordFileBytes = 1 << 20;

struct BackupArgs {
    bool withSecrets = false;
    QString output;
};

struct RestoreArgs {
    QString file;
    bool dryRun = false;
    bool withIdentity = false;
    QString wifiSsid, wifiPasswordFile;
};

const QString kBackupUsage = QStringLiteral("backup takes [--with-secrets] [--output PATH]");
const QString kRestoreUsage = QStringLiteral(
    "restore takes FILE [--dry-run] [--with-identity] [--wifi-ssid SSID "
    "--wifi-password-file FILE]");

// The value after args[i], which moves past it.
QString valueAfter(const QStringList& args, int& i, const QString& usage) {
    // i is the caller's own loop index. Stepping it here keeps the value from being taken for an
    // option on the next turn of the loop.
    if (i + 1 >= args.size())
        throw UsageError{QStringLiteral("%1 needs a value; %2").arg(args.at(i), usage)};
    return args.at(++i);
}

BackupArgs parseBackupArgs(const QStringList& args) {
    BackupArgs a;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--with-secrets")
            a.withSecrets = true;
        else if (args[i] == u"--output")
            a.output = valueAfter(args, i, kBackupUsage);
        else
            throw UsageError{QStringLiteral("%1, not \"%2\"").arg(kBackupUsage, args[i])};
    }
    // An empty output means standard output to runBackup, so --output "" has to be caught here, or
    // it would count as if the option had not been given.
    if (args.contains(QStringLiteral("--output")) && a.output.isEmpty())
        throw UsageError{QStringLiteral("--output needs a path")};
    return a;
}

RestoreArgs parseRestoreArgs(const QStringList& args) {
    RestoreArgs a;
    for (int i = 0; i < args.size(); ++i) {
        // A bare word is the backup file, and just the first one: with a.file set, a second bare
        // word is refused like an unknown option.
        const QString& arg = args[i];
        if (arg == u"--dry-run")
            a.dryRun = true;
        else if (arg == u"--with-identity")
            a.withIdentity = true;
        else if (arg == u"--wifi-ssid")
            a.wifiSsid = valueAfter(args, i, kRestoreUsage);
        else if (arg == u"--wifi-password-file")
            a.wifiPasswordFile = valueAfter(args, i, kRestoreUsage);
        else if (arg.startsWith(u"--") || !a.file.isEmpty())
            throw UsageError{QStringLiteral("%1, not \"%2\"").arg(kRestoreUsage, arg)};
        else
            a.file = arg;
    }
    if (a.file.isEmpty()) throw UsageError{kRestoreUsage};
    // On two bools, != is true when exactly one of them holds, so neither or both pass. runRestore
    // relies on this and looks at the SSID alone.
    if (a.wifiSsid.isEmpty() != a.wifiPasswordFile.isEmpty())
        throw UsageError{QStringLiteral(
            "--wifi-ssid and --wifi-password-file go together: the device reports neither")};
    return a;
}

void printLine(FILE* stream, const QString& line) {
    // The line end is added after oneLineOn has treated the text, so it stays a real line end
    // whatever the stream is.
    const QByteArray shown = oneLineOn(stream, line.toUtf8()) + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), stream);
    std::fflush(stream);
}

// The device could not be read: why on io.err, and the status that says so.
int readFailed(const DeviceReading& r, const QString& label, const Output& io) {
    printLine(io.err, QStringLiteral("lumo-cli: %1: %2").arg(label, r.error));
    // Callers come here with any outcome but Read, whose case just completes the switch. A link
    // that did not open and a reading that cannot be used share kLinkFailed.
    switch (r.outcome) {
        case DeviceReading::Outcome::NoReply:
            return kNoReply;
        case DeviceReading::Outcome::Read:
            return kReplied;
        case DeviceReading::Outcome::NotOpened:
        case DeviceReading::Outcome::Unusable:
            break;
    }
    return kLinkFailed;
}

// Written whole under a temporary name in the same folder and renamed over path, so no reader
// ever sees half a backup. The temporary file is created readable by its owner only, so keys
// are never readable by others, not even while an older file is being replaced.
void writeFileWhole(const QString& path, const QByteArray& bytes, bool ownerOnly) {
    const QFileInfo info(path);
    // The folder must be the target's own, since a rename does not work across file systems. For
    // out/a.json the template is .a.json.XXXXXX in the folder out, with the X part replaced by Qt.
    QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                       QStringLiteral(".XXXXXX"));
    // This lambda throws on every call, so each failed check below ends the function. Auto-removal
    // is still on at those points, and tmp's destructor deletes the partial file.
    const auto fail = [&](const QString& why) {
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, why));
    };
    if (!tmp.open()) fail(tmp.errorString());
    // QTemporaryFile starts out readable by its owner only. Without keys the mode is widened to
    // 0644, before any content is in the file.
    if (!ownerOnly && !tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther))
        fail(tmp.errorString());
    // write may only fill a buffer, so a full disk can show up as late as the flush. Both must
    // succeed before the rename replaces an older backup.
    if (tmp.write(bytes) != bytes.size() || !tmp.flush()) fail(tmp.errorString());
    tmp.close();
    std::error_code ec;
    // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(tmp.fileName()).toStdString()),
                            std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) fail(QString::fromStdString(ec.message()));
    // The file now lives under path, so the destructor has nothing left to delete under the
    // temporary name.
    tmp.setAutoRemove(false);
}

// The one line of a password file, without its line end.
QString readPasswordFile(const QString& path) {
    QByteArray bytes;
    const FileOpening opening = readSmallFile(path, kMaxPasswordFileBytes, bytes);
    if (!opening.opened()) throw UsageError{opening.message.english()};
    // One line end goes, "\n" or "\r\n", and the order matters: "abc\r\n" loses the '\n' first and
    // then the '\r'. Spaces stay part of the password.
    if (bytes.endsWith('\n')) bytes.chop(1);
    if (bytes.endsWith('\r')) bytes.chop(1);
    if (bytes.contains('\n') || bytes.contains('\r'))
        throw UsageError{QStringLiteral("%1 must hold the Wi-Fi password on one line").arg(path)};
    return QString::fromUtf8(bytes);
}

BackupDocument readBackupFile(const QString& path) {
    QByteArray bytes;
    const FileOpening opening = readSmallFile(path, kMaxBackupBytes, bytes);
    if (!opening.opened()) throw UsageError{opening.message.english()};
    const BackupParse parsed = parseBackup(bytes);
    // The message may promise that nothing was sent because runRestore calls this before its first
    // use of the link.
    if (!parsed.document)
        throw UsageError{
            QStringLiteral("%1 is refused, nothing was sent: %2").arg(path, parsed.error)};
    return *parsed.document;
}

// The most serious first: a failed link, silence, no verdict, a refusal.
int seriousness(int status) {
    // The exit statuses are not numbered by gravity: kNoReply is 1 but ranks 3, kRefused is 4 but
    // ranks 1. They must be compared through this ranking.
    switch (status) {
        case kLinkFailed:
            return 4;
        case kNoReply:
            return 3;
        case kNoVerdict:
            return 2;
        case kRefused:
            return 1;
        default:
            return 0;
    }
}

int worse(int a, int b) {
    // On equal rank a is kept, so the status collected so far stands.
    return seriousness(b) > seriousness(a) ? b : a;
}

int statusOf(const AppliedSetting& a) {
    // A failed link decides the status whatever the verdict holds.
    if (a.linkFailed) return kLinkFailed;
    switch (a.verdict) {
        case Verdict::Accepted:
            return kReplied;
        case Verdict::Refused:
            return kRefused;
        case Verdict::NoVerdict:
            return kNoVerdict;
        case Verdict::NoReply:
            return kNoReply;
    }
    return kNoReply;
}

QString outcomeText(const AppliedSetting& a) {
    // A problem text replaces the wording of the verdict in the printed line; the exit status
    // still comes from statusOf.
    if (!a.problem.isEmpty()) return a.problem;
    switch (a.verdict) {
        case Verdict::Accepted:
            return QStringLiteral("accepted");
        case Verdict::Refused:
            return QStringLiteral("refused");
        case Verdict::NoVerdict:
            return QStringLiteral("answered without a verdict; it may not have been made");
        case Verdict::NoReply:
            return QStringLiteral("no reply");
    }
    return {};
}

// Prints each setting's outcome and what did not take; the exit status of it all.
int report(const RestoreOutcome& r, const QString& label, const Output& io) {
    // kReplied ranks lowest, so the first trouble replaces it. Settings that end accepted, refused
    // and without reply take status from 0 to 4 to 1.
    int status = kReplied;
    for (const AppliedSetting& a : r.applied) {
        printLine(io.out, QStringLiteral("%1: %2: %3").arg(label, a.change.label, outcomeText(a)));
        status = worse(status, statusOf(a));
    }
    for (const SettingChange& c : r.notTaken) {
        printLine(io.out, QStringLiteral("%1: did not take: %2: reads %3, wanted %4")
                              .arg(label, c.label, c.before, c.after));
        // A setting that reads back differently counts as refused, even if the device had accepted
        // it.
        status = worse(status, kRefused);
    }
    if (!r.readBack) {
        printLine(io.err, QStringLiteral("lumo-cli: %1: %2").arg(label, r.readBackError));
        status = worse(status, r.readBackLinkFailed ? kLinkFailed : kNoReply);
    }
    return status;
}

}  // namespace

bool isBackupCommand(const QString& command) {
    return command == kBackupCommand || command == kRestoreCommand;
}

QString deviceLabel(const Options& o) {
    if (o.link == u"usb") return QStringLiteral("usb");
    if (o.link == u"mqtt") return o.deviceId;
    return o.host;
}

int runBackup(ComPacket& com, int way, const Options& o, const Output& io) {
    const BackupArgs a = parseBackupArgs(o.args);
    // Several documents on one standard output could not be told apart, so a fleet member needs a
    // folder.
    if (o.fleetMember && a.output.isEmpty())
        throw UsageError{QStringLiteral(
            "backup of several devices needs --output FOLDER (one LABEL.json each)")};
    const QString label = deviceLabel(o);
    const DeviceReading r = readDevice(com, way, label, a.withSecrets);
    if (r.outcome != DeviceReading::Outcome::Read) return readFailed(r, label, io);
    const QByteArray text = writeBackup(r.document);
    // The document goes out as its own bytes, not through printLine, and no message joins it, so
    // redirected output holds the backup alone.
    if (a.output.isEmpty()) {
        std::fwrite(text.constData(), 1, size_t(text.size()), io.out);
        std::fflush(io.out);
        return kReplied;
    }
    QString path = a.output;
    if (o.fleetMember) {
        // mkpath also succeeds when the folder is already there, so each device of a fleet can
        // call it.
        if (!QDir().mkpath(a.output))
            throw Error(QStringLiteral("cannot make the folder %1").arg(a.output));
        path = QDir(a.output).filePath(backupFileName(label));
    }
    writeFileWhole(path, text, a.withSecrets);
    printLine(io.out, QStringLiteral("%1: backup written to %2").arg(label, path));
    return kReplied;
}

int runRestore(ComPacket& com, int way, const Options& o, const Output& io) {
    const RestoreArgs a = parseRestoreArgs(o.args);
    const BackupDocument wanted = readBackupFile(a.file);
    // The password file is read here, ahead of the device, so that an unusable one stops the run
    // early.
    RestoreChoices choices;
    choices.withIdentity = a.withIdentity;
    if (!a.wifiSsid.isEmpty())
        choices.wifi = WifiCredentials{a.wifiSsid, readPasswordFile(a.wifiPasswordFile)};

    const QString label = deviceLabel(o);
    // With its keys: set_remote carries them, and a backup without keys keeps the unit's own.
    const DeviceReading current = readDevice(com, way, label, true);
    if (current.outcome != DeviceReading::Outcome::Read) return readFailed(current, label, io);
    // differences gets the same reading, document and choices as applyRestore below, so the list
    // printed is based on what the restore works from.
    const std::vector<SettingChange> changes = differences(current.document, wanted, choices);
    if (changes.empty()) {
        printLine(io.out, QStringLiteral("%1: nothing to change").arg(label));
        return kReplied;
    }
    for (const SettingChange& c : changes)
        printLine(io.out,
                  QStringLiteral("%1: %2: %3 -> %4").arg(label, c.label, c.before, c.after));
    // A dry run has read the device and printed the changes by now; leaving here keeps it from
    // setting anything.
    if (a.dryRun) return kReplied;
    return report(applyRestore(com, way, current.document, wanted, choices), label, io);
}

}  // namespace lumo::cli
