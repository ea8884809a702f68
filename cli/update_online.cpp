#include "update_online.h"

#include <memory>

#include "compacket.h"
#include "online_update.h"
#include "progress_line.h"
#include "secret_input.h"

namespace lumo::cli {

namespace {

struct UpdateOnlineArgs {
    bool dryRun = false;
    bool yes = false;
};

// A yes/no answer is a word; a longer line is no answer we take.
constexpr int kMaxAnswerLength = 16;

UpdateOnlineArgs parseArgs(const QStringList& args) {
    UpdateOnlineArgs a;
    for (const QString& arg : args) {
        if (arg == u"--dry-run")
            a.dryRun = true;
        else if (arg == u"--yes")
            a.yes = true;
        else
            throw UsageError{
                QStringLiteral("update-online takes [--dry-run] [--yes], not \"%1\"").arg(arg)};
    }
    return a;
}

// Nobody to ask (a script, a service) means no: firmware goes out only when someone agreed,
// at the terminal or with --yes.
bool confirmFiles(const QStringList& names, bool yes, const Output& io) {
    if (yes) return true;
    if (!isTerminal(stdin)) return false;
    const QString question = Message("upd_question", {names.join(QStringLiteral(", "))}).english();
    std::fprintf(io.err, "%s [y/N] ", qPrintable(question));
    std::fflush(io.err);
    return readYes(stdin);
}

void printLine(const Message& line, ProgressLine& progress, const Output& io) {
    progress.clear();
    std::fprintf(io.out, "%s\n", qPrintable(line.english()));
    std::fflush(io.out);
}

// 0: every file listed was sent and taken (dry run: downloaded and found good) and the server's
// count agreed with its list.
int statusOf(const OnlineUpdateSummary& s) {
    using End = OnlineUpdateSummary::End;
    if (s.end == End::Declined) return kNoReply;
    if (s.refused > 0) return kRefused;
    if (s.failed > 0 || s.countDiffers) return kLinkFailed;
    switch (s.end) {
        case End::NothingToDo:
        case End::Finished:
        case End::DryRun:
            return kReplied;
        case End::Declined:
            return kNoReply;
        case End::Unusable:
        case End::Cancelled:  // nothing cancels a command-line run; counted as a failure
            return kLinkFailed;
    }
    return kLinkFailed;
}

}  // namespace

// Reads one line from in; y or yes in any case agrees, anything else (the end included) not.
bool readYes(FILE* in) {
    QByteArray line;
    int c = 0;
    while ((c = std::getc(in)) != EOF && c != '\n')
        if (line.size() <= kMaxAnswerLength) line.append(char(c));
    const QByteArray answer = line.trimmed().toLower();
    return answer == "y" || answer == "yes";
}

int runUpdateOnline(ComPacket& com, int way, const Options& o, const Config& c, const Output& io) {
    const UpdateOnlineArgs args = parseArgs(o.args);
    if (way != kWayUsb && way != kWayNet)
        throw UsageError{QStringLiteral("update-online works over the network or USB link only")};

    UpdateClient client(UpdateServerSettings::from(c));
    ProgressLine progress(io.err);
    com.setProgress([&](qint64 sent, qint64 total) { progress.show(sent, total); });
    // The hook refers to this frame; it must not outlive it, whichever way we leave.
    const std::unique_ptr<ComPacket, void (*)(ComPacket*)> unhook(
        &com, [](ComPacket* p) { p->setProgress({}); });

    OnlineUpdateHooks hooks;
    hooks.log = [&](const Message& line) { printLine(line, progress, io); };
    hooks.confirm = [&](const QStringList& names) { return confirmFiles(names, args.yes, io); };
    hooks.isReady = [] { return true; };  // the command opens its link itself
    hooks.downloadProgress = [&](qint64 got, qint64 total) { progress.show(got, total); };
    hooks.stage = [&](const QString& name, bool downloading) {
        progress.start(downloading ? "downloading" : "sending", name);
    };
    UpdateSource& source = o.onlineUpdate ? *o.onlineUpdate : client;
    return statusOf(OnlineUpdate(com, way, source, std::move(hooks)).run(args.dryRun));
}

}  // namespace lumo::cli
