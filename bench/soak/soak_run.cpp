/*
 * Runs a soak as a loop: perhaps change the simulator's fault, disturb the link, run one randomly
 * picked command, then sort its outcome into the Tally. RunCourse keeps what does not depend on
 * the commands: progress through the budget, the memory figures and how many violations have been
 * told. The Ledger goes along with every command and is held against the simulator's saved state
 * only after the loop. goesOn has to come before each round, because it also sets the progress and
 * takes the warm-up memory figure; finish comes once, after the last round.
 */
#include "soak_run.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "compacket.h"
#include "soak_commands.h"
#include "soak_sim.h"

namespace lumo::soak {

namespace {

// Each violation is told in full this many times per link; the tally counts them all.
constexpr int kToldViolations = 5;
// The fault changes before about one command in this many.
constexpr int kFaultChangeOdds = 3;
// Warm-up: the share of the run after which memory is first measured.
constexpr double kWarmUp = 0.1;
constexpr int kLateReplyMarginMs = 100;

// A reply held back past the limit is still on its way: over MQTT nothing ties it to its
// command, so the next command waits until it has surely gone out rather than take it for its
// own. Counted from the end of the command, which came after its request was sent.
void letLateReplyPass(const Fault& f) {
    const QDeadlineTimer gone(f.ms + kLateReplyMarginMs);
    // Events are processed rather than slept through, so what arrives during the wait is handled
    // before the next command starts.
    while (!gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(gone.remainingTime()));
}

}  // namespace

RunCourse::RunCourse(QString link, const Budget& budget) : link_(std::move(link)), budget_(budget) {
    clock_.start();
}

bool RunCourse::goesOn(Tally& t) {
    // The limit nearest its end decides: 200 of 1000 commands after 30000 of 60000 ms give
    // max(0.2, 0.5) = 0.5. A limit of 0 is left out; with both at 0, p stays 0 and the loop does
    // not end by itself.
    double p = 0;
    if (budget_.commands > 0) p = std::max(p, double(t.run) / double(budget_.commands));
    if (budget_.ms > 0) p = std::max(p, double(clock_.elapsed()) / double(budget_.ms));
    // Taken once, at the first check past the warm-up share, so that memory claimed on first use
    // does not count as growth.
    if (!warm_ && p >= kWarmUp) {
        warm_ = true;
        t.rssStartKiB = residentKiB();
    }
    t.progress = p;
    return p < 1;
}

void RunCourse::maybeChangeFault(std::mt19937& rng, SoakSim& sim, int limitMs, Fault& fault) {
    // Draws 0, 1 or 2 and goes on only at 0, so a drawn fault stays for three commands on average.
    if (std::uniform_int_distribution<int>(0, kFaultChangeOdds - 1)(rng) != 0) return;
    fault = drawFault(rng, limitMs);
    // Returns only once the simulator has confirmed the fault, so the caller judges the next
    // command by the fault in force.
    sim.request(fault.request());
}

void RunCourse::tell(const QString& what) {
    if (told_++ < kToldViolations)
        std::fprintf(stderr, "soak %s: %s\n", qPrintable(link_), qPrintable(what));
}

void RunCourse::finish(Tally& t) {
    t.seconds = clock_.elapsed() / 1000.0;
    t.rssEndKiB = residentKiB();
    // The goesOn call that ends a loop takes the figure itself if none was taken; this covers a
    // caller that finishes earlier, whose growth then comes out as 0.
    if (!warm_) t.rssStartKiB = t.rssEndKiB;
    // Growth equal to the bound still passes: with 8192 KiB allowed, 50000 to 58192 is accepted
    // and 58193 is not.
    t.memoryGrew =
        budget_.memoryBoundKiB >= 0 && t.rssEndKiB - t.rssStartKiB > budget_.memoryBoundKiB;
    if (t.memoryGrew)
        tell(QStringLiteral("memory grew from %1 KiB to %2 KiB")
                 .arg(t.rssStartKiB)
                 .arg(t.rssEndKiB));
}

qint64 residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

Tally runSoak(LinkRun& link, const Budget& budget, std::mt19937& rng) {
    const std::vector<SoakCommand> commands = soakCommands(link.carrier != Carrier::Mqtt);
    // Both ends are inclusive, hence the - 1. The list must not be empty, or the subtraction wraps
    // round to a huge index.
    std::uniform_int_distribution<size_t> pickCommand(0, commands.size() - 1);
    Ledger ledger;
    Tally t;
    Fault fault;
    RunCourse course(link.name, budget);
    while (course.goesOn(t)) {
        course.maybeChangeFault(rng, *link.sim, link.readLimitMs, fault);
        const bool reachable = link.disturb ? link.disturb(rng, t.progress) : true;
        // An unreachable device skips only the poll. The command still runs, and a success it
        // reports is then counted as wrong.
        if (reachable && link.poll) link.poll();
        const SoakCommand& command = commands[pickCommand(rng)];

        // Started after the disturbance and the poll, so only the command's own time is held
        // against its limit.
        QElapsedTimer took;
        took.start();
        const Attempt a = command.run(*link.com, link.way, rng, ledger);
        const qint64 ms = took.elapsed();
        ++t.run;

        const QString what =
            QStringLiteral("%1 with \"%2\"")
                .arg(QLatin1String(command.name), QString::fromLatin1(fault.request()));
        if (a.success) {
            // A wrong success is counted here too, so successes, clear and unclear failures add up
            // to run.
            ++t.successes;
            const bool judged = command.kind != CommandClass::Reboot;  // its reply is not kept
            if (judged && (!reachable ||
                           !answersCorrectly(fault, link.carrier, command.kind, a.replyBytes))) {
                ++t.wrongSuccesses;
                course.tell(what + QStringLiteral(" was reported as a success"));
            }
        } else if (a.clearFailure) {
            ++t.clearFailures;
        } else {
            ++t.unclearFailures;
            course.tell(what + QStringLiteral(" failed without a clear reason: ") + a.why);
        }
        // An exchange may use up both the open and the read limit. With 300 ms each, no extra
        // wait, two exchanges and a margin of 1000 ms, the limit is 2 * 600 + 1000 = 2200 ms.
        const int perExchange = link.openLimitMs + link.readLimitMs + extraWaitMs(fault);
        const qint64 limit = qint64(command.exchanges) * perExchange +
                             (command.kind == CommandClass::Firmware ? kFinalReplyPauseMs : 0) +
                             budget.marginMs;
        if (ms > limit) {
            ++t.overLimitWaits;
            course.tell(
                QStringLiteral("%1 took %2 ms, its limit is %3 ms").arg(what).arg(ms).arg(limit));
        }
        if (fault.kind == FaultKind::DelayLong && link.carrier == Carrier::Mqtt)
            letLateReplyPass(fault);
    }
    // Comes before the state is loaded, so that neither the time nor the memory this takes is
    // counted.
    course.finish(t);

    QString error;
    const auto state = link.sim->state(&error);
    // Without a state no setting can be checked: lostSettings stays 0, and simEnded alone makes
    // the run count as violated.
    if (!state) {
        t.simEnded = true;
        course.tell(QStringLiteral("cannot read the device's state: ") + error);
        return t;
    }
    const QStringList lost =
        ledger.lost([&](const QString& key) { return heldValue(*state, key); });
    t.lostSettings = lost.size();
    for (const QString& l : lost) course.tell(QStringLiteral("setting lost: ") + l);
    return t;
}

void printTally(const QString& link, const Tally& t) {
    const double rate = t.seconds > 0 ? double(t.run) / t.seconds : 0;
    std::printf(
        "soak %s: commands %lld, successes %lld, clear failures %lld, wrong successes %lld, "
        "over-limit waits %lld, lost settings %lld, unclear failures %lld, rss start %lld KiB, "
        "rss end %lld KiB, commands_per_second %.1f\n",
        qPrintable(link), t.run, t.successes, t.clearFailures, t.wrongSuccesses, t.overLimitWaits,
        t.lostSettings, t.unclearFailures, t.rssStartKiB, t.rssEndKiB, rate);
    std::printf("RESULT soak_%s_commands_per_second %.1f cmd/s\n", qPrintable(link), rate);
    std::fflush(stdout);
}

}  // namespace lumo::soak
