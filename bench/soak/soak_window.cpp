#include "soak_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

#include "ini.h"
#include "main_window/main_window.h"
#include "paths.h"
#include "sfunc.h"
#include "soak_sim.h"

namespace lumo::soak {

namespace {

// A press may read the page again after its change: a few exchanges at most.
constexpr int kExchangesPerPress = 3;
constexpr int kConnectMs = 20000;

struct Press {
    int page;
    const char* button;  // empty: showing the page is the press (it reads the device)
    bool setting;        // a change whose success says "the command has been sent"
};

// Buttons that open dialogs or start outside programs are left out.
const Press kPresses[] = {
    {Tmain::kHome, "btn_Refresh", false},
    {Tmain::kSystem, "", false},
    {Tmain::kNetwork, "", false},
    {Tmain::kSystem, "btn1", true},
    {Tmain::kSystem, "btn10", true},
    {Tmain::kSystem, "btn12", true},
    {Tmain::kSystem, "btn13", true},
    {Tmain::kSystem, "btn18", true},
    {Tmain::kSystem, "btn19", true},
    {Tmain::kSystem, "btn2", true},
    {Tmain::kSystem, "btn3", true},
    {Tmain::kNetwork, "btn4", true},
    {Tmain::kNetwork, "btn7", false},
    {Tmain::kNetwork, "btn_wlan_enable", true},
    {Tmain::kNetwork, "btn_wlan_disable", true},
};

QString writeConfig(const QTemporaryDir& dir, quint16 port, int limitMs) {
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write config.ini");
    f.write(QStringLiteral("[system]\nlanguage=ENG\n[network]\ncommand_port=%1\n"
                           "connect_timeout_ms=%2\nread_timeout_ms=%2\n")
                .arg(port)
                .arg(limitMs)
                .toUtf8());
    return path;
}

}  // namespace

Tally soakWindow(const QString& simProgram, int limitMs, const Budget& budget, std::mt19937& rng) {
    SoakSim sim(simProgram, {QStringLiteral("--upload-timeout-ms"), QString::number(limitMs)},
                "command-port");
    if (!sim.ok()) throw std::runtime_error("lumo-sim did not start");
    QTemporaryDir dir;
    const QString sent = IniFile::load(dataDir() + QStringLiteral("language/main.ini"))
                             .value(QStringLiteral("ENG"), QStringLiteral("msg023"));
    bool sentShown = false;
    SFunc::setMessageResponder([&](const SFunc::MessageRecord& r) {
        if (r.text == sent) sentShown = true;
        return SFunc::kOk;  // questions are answered yes, so Modify goes ahead
    });
    Tally t;
    {
        // Shown as a user sees it; its first connect goes straight to the simulator.
        Tmain window(Tmain::Options{writeConfig(dir, sim.port(), limitMs), dataDir(), quint16(0),
                                    QStringLiteral("127.0.0.1")});
        window.show();
        const QDeadlineTimer connected(kConnectMs);
        while (!window.isReady() && !connected.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!window.isReady()) throw std::runtime_error("the window did not connect");

        std::uniform_int_distribution<size_t> pickPress(0, std::size(kPresses) - 1);
        Fault fault;
        RunCourse course(QStringLiteral("window"), budget);
        while (course.goesOn(t)) {
            course.maybeChangeFault(rng, sim, limitMs, fault);
            const Press& press = kPresses[pickPress(rng)];
            sentShown = false;
            QElapsedTimer took;
            took.start();
            if (window.currentPage() != press.page || !*press.button) window.showPage(press.page);
            if (*press.button)
                if (auto* b = window.findChild<QPushButton*>(QLatin1String(press.button)))
                    b->click();
            const qint64 ms = took.elapsed();
            ++t.run;
            const QString what =
                QStringLiteral("page %1 %2 with \"%3\"")
                    .arg(press.page)
                    .arg(QLatin1String(press.button), QString::fromLatin1(fault.request()));
            if (press.setting && sentShown) {
                ++t.successes;
                if (!answersCorrectly(fault, Carrier::Net, CommandClass::Setting, 0)) {
                    ++t.wrongSuccesses;
                    course.tell(what + QStringLiteral(" was reported as sent"));
                }
            } else if (press.setting) {
                ++t.clearFailures;  // a box said why, or the page could not ask
            }
            const qint64 limit =
                qint64(kExchangesPerPress) * (2 * limitMs + extraWaitMs(fault)) + budget.marginMs;
            if (ms > limit) {
                ++t.overLimitWaits;
                course.tell(QStringLiteral("%1 took %2 ms, its limit is %3 ms")
                                .arg(what)
                                .arg(ms)
                                .arg(limit));
            }
        }
        // Measured with the window still up: what it holds is what is measured.
        course.finish(t);
    }
    SFunc::setMessageResponder({});
    return t;
}

}  // namespace lumo::soak
