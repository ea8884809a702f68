// lumo-soak: the fault soak. Drives the real core (ComPacket and the links) against a lumo-sim
// child whose fault it changes at random between commands, over each link in turn, and judges
// every outcome: a success the simulator did not answer correctly, a wait past the link's limit,
// a setting reported taken that the device does not hold, or memory that keeps growing is a
// violation (exit status 1).
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "compacket.h"
#include "event_dispatcher.h"
#include "local_wait.h"
#include "mosquitto_broker.h"
#include "mqtt_link.h"
#include "net_link.h"
#include "null_link.h"
#include "soak_run.h"
#include "soak_sim.h"
#include "usb/usb_link.h"
#ifdef LUMO_SOAK_WINDOW
#include <QApplication>

#include "soak_window.h"
#else
#include <QCoreApplication>
#endif

using namespace lumo;
using namespace lumo::soak;

namespace {

constexpr int kExitViolation = 1;
constexpr int kExitUsage = 2;
constexpr int kDefaultLimitMs = 400;
constexpr qint64 kDefaultNetCommands = 10000;
constexpr qint64 kDefaultOtherCommands = 2000;
constexpr int kUsbPlugOdds = 25;         // about one command in this many changes the cable
constexpr int kBrokerDownCommands = 20;  // commands sent while the broker is away
constexpr char kDeviceId[] = "SOAK-1";

// In seconds, commands and marginMs a 0 means not given, and budgetFor() then falls back to its
// defaults; parse() accepts nothing below 1 for these three.
struct Options {
    QStringList links;
    qint64 seconds = 0;
    qint64 commands = 0;
    unsigned seed = 0;
    int limitMs = kDefaultLimitMs;
    int marginMs = 0;
    bool checkMemory = true;
};

// The run of one link: its share of --seconds, or --commands, or its default count.
Budget budgetFor(const Options& o, const QString& link) {
    Budget b;
    // Time wins over a count when both are given. With --seconds 20 and three links, each gets 20
    // * 1000 / 3 = 6666 ms, and the command count is left as Budget initialises it.
    if (o.seconds > 0)
        b.ms = o.seconds * 1000 / o.links.size();
    else
        b.commands = o.commands > 0   ? o.commands
                     : link == u"net" ? kDefaultNetCommands
                                      : kDefaultOtherCommands;
    // At the default limit of 400 ms the margin is 500; at 2000 ms it is 2000.
    b.marginMs = o.marginMs > 0 ? o.marginMs : std::max(500, o.limitMs);
#ifdef LUMO_SANITIZE
    b.memoryBoundKiB = -1;  // the sanitizers hold freed memory back on purpose
#endif
    // A negative bound stands for no bound; memory is still reported.
    if (!o.checkMemory) b.memoryBoundKiB = -1;
    return b;
}

// Each of the soak functions here builds a simulator, one real link and a ComPacket whose three
// slots are USB, net and MQTT in that order. The slot filled must match the kWay constant given to
// LinkRun, and the other slots hold a NullLink. LinkRun takes pointers to these locals, so
// runSoak() has to finish before the function returns.
Tally soakNet(const Options& o, std::mt19937& rng) {
    SoakSim sim(QStringLiteral(LUMO_SIM),
                {QStringLiteral("--upload-timeout-ms"), QString::number(o.limitMs)},
                "command-port");
    if (!sim.ok()) throw std::runtime_error("lumo-sim did not start");
    NetLink net([] { return QStringLiteral("127.0.0.1"); },
                NetLink::Settings{sim.port(), o.limitMs, o.limitMs});
    NullLink none;
    ComPacket com({&none, &net, &none});
    com.setPause(&LocalWait::pause);
    LinkRun run{
        QStringLiteral("net"), Carrier::Net, &com, kWayNet, &sim, o.limitMs, o.limitMs, {}, {}};
    return runSoak(run, budgetFor(o, run.name), rng);
}

Tally soakUsb(const Options& o, std::mt19937& rng) {
    // Declared first so that it is destroyed last: the directory is removed only once the link and
    // the simulator that use it are gone.
    QTemporaryDir dir;
    SoakSim sim(QStringLiteral(LUMO_SIM),
                {QStringLiteral("--usb"), dir.path(), QStringLiteral("--upload-timeout-ms"),
                 QString::number(o.limitMs)},
                "usb");
    if (!sim.ok()) throw std::runtime_error("lumo-sim did not serve USB");
    Config c;
    c.sysfsRoot = dir.filePath(QStringLiteral("sys"));
    c.devRoot = dir.filePath(QStringLiteral("dev"));
    c.usbReadTimeoutMs = o.limitMs;
    const std::unique_ptr<UsbLink> usb = UsbLink::fromConfig(c);
    NullLink none;
    ComPacket com({usb.get(), &none, &none});
    com.setPause(&LocalWait::pause);
    bool plugged = true;
    // The first limit is 0 here, where net and MQTT pass theirs for opening; Config is given only
    // a read timeout.
    LinkRun run{QStringLiteral("usb"), Carrier::Usb, &com, kWayUsb, &sim, 0, o.limitMs, {}, {}};
    run.disturb = [&](std::mt19937& r, double) {
        // A draw from 0 to 24 hits 0 once in 25 on average, and each hit flips the cable state.
        // Drawing from the run's own generator ties the plug changes to the seed. The return value
        // tells the run whether the cable is in.
        if (std::uniform_int_distribution<int>(0, kUsbPlugOdds - 1)(r) == 0) {
            plugged = !plugged;
            sim.request(plugged ? "plug" : "unplug");
        }
        return plugged;
    };
    // Only the USB run has a poll step; net and MQTT leave it empty.
    run.poll = [&] { usb->FindPrinter(); };
    return runSoak(run, budgetFor(o, run.name), rng);
}

Tally soakMqtt(const Options& o, std::mt19937& rng) {
    test::MosquittoBroker broker;
    // The broker has to be up before the simulator, which is given its port and password file and
    // connects to it.
    if (!broker.start()) throw std::runtime_error("cannot start mosquitto (package mosquitto)");
    SoakSim sim(QStringLiteral(LUMO_SIM),
                {QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                 QStringLiteral("--id"), QLatin1String(kDeviceId),
                 QStringLiteral("--mqtt-password-file"), broker.passwordFile()},
                "mqtt");
    if (!sim.ok()) throw std::runtime_error("lumo-sim did not reach the broker");
    MqttLink::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.user = QString::fromLatin1(broker.user());
    settings.password = QString::fromLatin1(broker.password());
    // An MQTT broker drops a connected client when another arrives with the same client id, so
    // this one must stay unique on the broker.
    settings.clientId = QStringLiteral("lumo-soak");
    settings.openTimeoutMs = o.limitMs;
    settings.readTimeoutMs = o.limitMs;
    MqttLink mqtt([] { return QLatin1String(kDeviceId); }, settings);
    NullLink none;
    ComPacket com({&none, &none, &mqtt});
    com.setPause(&LocalWait::pause);
    // Once, half-way: the broker goes away for a few commands and comes back on its port.
    int downFor = -1;
    LinkRun run{
        QStringLiteral("mqtt"), Carrier::Mqtt, &com, kWayMqtt, &sim, o.limitMs, o.limitMs, {}, {}};
    run.disturb = [&](std::mt19937&, double progress) {
        broker.forgetLog();  // it logs every connection: held, that would count as our memory
        // downFor is -1 before the outage, counts down from 20 during it and stays at 0
        // afterwards, so the outage happens once. The call that stops the broker and the 19 after
        // it return false; the twentieth after it brings the count to 0, restarts the broker and
        // returns true.
        if (downFor < 0 && progress >= 0.5) {
            broker.stop();
            downFor = kBrokerDownCommands;
        } else if (downFor > 0 && --downFor == 0) {
            if (!broker.restart()) throw std::runtime_error("mosquitto did not start again");
        }
        return downFor <= 0;
    };
    return runSoak(run, budgetFor(o, run.name), rng);
}

Options parse(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Fault soak: commands of every kind through the core against a lumo-sim whose fault "
        "changes at random, over each link; exit status 1 on any violation."));
    p.addHelpOption();
    const QCommandLineOption seconds(
        QStringLiteral("seconds"),
        QStringLiteral("Run for N seconds in all, shared among the links."), QStringLiteral("N"));
    const QCommandLineOption commands(
        QStringLiteral("commands"),
        QStringLiteral("Run N commands over each link (default 10000 over net, 2000 elsewhere)."),
        QStringLiteral("N"));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("net, usb, mqtt, window or all (default all)."),
                                  QStringLiteral("LINK"), QStringLiteral("all"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the random choices (default: from the "
                                                 "clock); printed, so a run can be replayed."),
                                  QStringLiteral("N"));
    const QCommandLineOption limit(QStringLiteral("limit-ms"),
                                   QStringLiteral("The links' open and read limits (default 400)."),
                                   QStringLiteral("MS"));
    const QCommandLineOption margin(
        QStringLiteral("margin-ms"),
        QStringLiteral(
            "How far a wait may pass its limits (default the larger of 500 and the limit)."),
        QStringLiteral("MS"));
    const QCommandLineOption noMemory(QStringLiteral("no-memory-check"),
                                      QStringLiteral("Report memory but do not bound it."));
    p.addOptions({seconds, commands, link, seed, limit, margin, noMemory});
    // Ends the process itself for --help and for unknown options, so only bad values reach the
    // exceptions below.
    p.process(args);
    // Both bounds are inclusive. Text that is not wholly a number, such as 12x or an empty value,
    // fails just like a number out of range.
    const auto number = [&p](const QCommandLineOption& opt, qint64 lo, qint64 hi) -> qint64 {
        bool ok = false;
        const qint64 n = p.value(opt).toLongLong(&ok);
        if (!ok || n < lo || n > hi)
            throw std::invalid_argument(QStringLiteral("--%1 needs a number from %2 to %3")
                                            .arg(opt.names().first())
                                            .arg(lo)
                                            .arg(hi)
                                            .toStdString());
        return n;
    };
    Options o;
    if (p.isSet(seconds)) o.seconds = number(seconds, 1, 365LL * 86400);
    if (p.isSet(commands)) o.commands = number(commands, 1, 1LL << 40);
    // 0 is a valid seed, so the option's presence is tested and not its value. The upper bound is
    // the largest 32-bit number, which keeps the conversion to unsigned lossless.
    if (p.isSet(seed))
        o.seed = unsigned(number(seed, 0, 0xffffffffLL));
    else
        o.seed = unsigned(std::random_device{}());
    if (p.isSet(limit)) o.limitMs = int(number(limit, 50, 60000));
    if (p.isSet(margin)) o.marginMs = int(number(margin, 1, 600000));
    o.checkMemory = !p.isSet(noMemory);
    // main() picks the soak function by comparing these names and reports no unknown one, so each
    // name accepted here needs a branch there.
    QStringList known{QStringLiteral("net"), QStringLiteral("usb"), QStringLiteral("mqtt")};
#ifdef LUMO_SOAK_WINDOW
    known << QStringLiteral("window");
#endif
    const QString chosen = p.value(link);
    if (chosen == u"all")
        o.links = known;
    else if (known.contains(chosen))
        o.links = {chosen};
    else
        throw std::invalid_argument(QStringLiteral("--link takes %1 or all, not \"%2\"")
                                        .arg(known.join(u", "), chosen)
                                        .toStdString());
    return o;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef LUMO_SOAK_WINDOW
    // The window is driven, never looked at: no screen needed unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    // Must come before the application object, because Qt sets up the main thread's event
    // dispatcher while constructing it.
    useQtEventDispatcher();
    QCoreApplication app(argc, argv);
#endif
    Options o;
    try {
        o = parse(app.arguments());
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "lumo-soak: %s\n", e.what());
        return kExitUsage;
    }
    std::printf("soak seed %u (replay with --seed %u)\n", o.seed, o.seed);
    // Flushed at once so the seed is not lost in the buffer if the run crashes or is killed while
    // output goes to a pipe or file.
    std::fflush(stdout);
    int status = 0;
    for (const QString& link : o.links) {
        // Every link starts from the same seed, so the random choices of one link do not depend on
        // which links ran before it, and it can be replayed alone.
        std::mt19937 rng(o.seed);
        try {
            Tally t;
            if (link == u"net")
                t = soakNet(o, rng);
            else if (link == u"usb")
                t = soakUsb(o, rng);
            else if (link == u"mqtt")
                t = soakMqtt(o, rng);
#ifdef LUMO_SOAK_WINDOW
            else
                t = soakWindow(QStringLiteral(LUMO_SIM), o.limitMs, budgetFor(o, link), rng);
#endif
            printTally(link, t);
            if (t.violated()) status = kExitViolation;
        } catch (const std::exception& e) {
            // A link that cannot run counts as a violation, yet the links after it are still
            // tried.
            std::fprintf(stderr, "soak %s: %s\n", qPrintable(link), e.what());
            status = kExitViolation;
        }
    }
    return status;
}
