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

void tell(int& told, const QString& what) {
    if (told++ < kToldViolations) std::fprintf(stderr, "soak: %s\n", qPrintable(what));
}

// A reply held back past the limit is still on its way: over MQTT nothing ties it to its
// command, so the next command waits until it has gone out rather than take it for its own.
void letLateReplyPass(const Fault& f, qint64 elapsedMs) {
    const QDeadlineTimer gone(std::max<qint64>(0, f.ms - elapsedMs) + 100);
    while (!gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(gone.remainingTime()));
}

double progressOf(const Budget& b, qint64 run, const QElapsedTimer& clock) {
    double p = 0;
    if (b.commands > 0) p = std::max(p, double(run) / double(b.commands));
    if (b.ms > 0) p = std::max(p, double(clock.elapsed()) / double(b.ms));
    return p;
}

}  // namespace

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
    std::uniform_int_distribution<size_t> pickCommand(0, commands.size() - 1);
    std::uniform_int_distribution<int> odds(0, kFaultChangeOdds - 1);
    Ledger ledger;
    Tally t;
    Fault fault;
    int told = 0;
    bool warm = false;
    QElapsedTimer clock;
    clock.start();
    for (double progress = 0; progress < 1; progress = progressOf(budget, t.run, clock)) {
        if (!warm && progress >= kWarmUp) {
            warm = true;
            t.rssStartKiB = residentKiB();
        }
        if (odds(rng) == 0) {
            fault = drawFault(rng, link.readLimitMs);
            link.sim->request(fault.request());
        }
        const bool reachable = link.disturb ? link.disturb(rng, progress) : true;
        if (reachable && link.poll) link.poll();
        const SoakCommand& command = commands[pickCommand(rng)];

        QElapsedTimer took;
        took.start();
        const Attempt a = command.run(*link.com, link.way, rng, ledger);
        const qint64 ms = took.elapsed();
        ++t.run;

        const QString what =
            QStringLiteral("%1 with \"%2\"")
                .arg(QLatin1String(command.name), QString::fromLatin1(fault.request()));
        if (a.success) {
            ++t.successes;
            const bool judged = command.kind != CommandClass::Reboot;  // its reply is not kept
            if (judged && (!reachable ||
                           !answersCorrectly(fault, link.carrier, command.kind, a.replyBytes))) {
                ++t.wrongSuccesses;
                tell(told, QStringLiteral("%1 %2 was reported as a success").arg(link.name, what));
            }
        } else if (a.clearFailure) {
            ++t.clearFailures;
        } else {
            ++t.unclearFailures;
            tell(told, QStringLiteral("%1 %2 failed without a clear reason: %3")
                           .arg(link.name, what, a.why));
        }
        const int perExchange = link.openLimitMs + link.readLimitMs + extraWaitMs(fault);
        const qint64 limit = qint64(command.exchanges) * perExchange +
                             (command.kind == CommandClass::Firmware ? kFinalReplyPauseMs : 0) +
                             budget.marginMs;
        if (ms > limit) {
            ++t.overLimitWaits;
            tell(told, QStringLiteral("%1 %2 took %3 ms, its limit is %4 ms")
                           .arg(link.name, what)
                           .arg(ms)
                           .arg(limit));
        }
        if (fault.kind == FaultKind::DelayLong && link.carrier == Carrier::Mqtt)
            letLateReplyPass(fault, ms);
    }
    t.seconds = clock.elapsed() / 1000.0;
    t.rssEndKiB = residentKiB();
    if (!warm) t.rssStartKiB = t.rssEndKiB;
    t.memoryGrew =
        budget.memoryBoundKiB >= 0 && t.rssEndKiB - t.rssStartKiB > budget.memoryBoundKiB;
    if (t.memoryGrew)
        tell(told, QStringLiteral("%1: memory grew from %2 KiB to %3 KiB")
                       .arg(link.name)
                       .arg(t.rssStartKiB)
                       .arg(t.rssEndKiB));

    QString error;
    const auto state = link.sim->state(&error);
    if (!state) {
        t.simEnded = true;
        tell(told, QStringLiteral("%1: cannot read the device's state: %2").arg(link.name, error));
        return t;
    }
    const QStringList lost =
        ledger.lost([&](const QString& key) { return heldValue(*state, key); });
    t.lostSettings = lost.size();
    for (const QString& l : lost)
        tell(told, QStringLiteral("%1: setting lost: %2").arg(link.name, l));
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
