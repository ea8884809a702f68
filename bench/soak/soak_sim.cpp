/*
 * Starts lumo-sim as a child process, writes requests to its standard input and reads ready lines
 * and answers from its output. The constructor blocks until the port line and the wanted ready
 * line have come or timed out, and ok() tells which. Requests go one at a time, while state()
 * reads the file named at the start and does not ask the child.
 */
#include "soak_sim.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <csignal>
#include <stdexcept>

#include "sim_process.h"

namespace lumo::soak {

namespace {

constexpr int kStartMs = 20000;
constexpr int kAnswerMs = 10000;

}  // namespace

SoakSim::SoakSim(const QString& program, const QStringList& extra, const QByteArray& readyLine)
    : stateFile_(dir_.filePath(QStringLiteral("state.json"))) {
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    // A soak stopped from outside (a time-out, ^C) takes its simulator along.
    proc_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    proc_.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                     QStringLiteral("--state"), stateFile_} +
                             extra);
    const QByteArray portLine = bench::awaitLine(proc_, "command-port ", kStartMs);
    // "command-port " is 13 characters long, so "command-port 40123" gives 40123. An empty line
    // gives 0, which ok() reports as a failed start.
    port_ = quint16(portLine.mid(13).toUInt());
    // The port line has already been read above; waiting for it a second time would only run into
    // the time limit.
    ready_ = readyLine == "command-port" ||
             !bench::awaitLine(proc_, readyLine + ' ', kStartMs).isEmpty();
}

SoakSim::~SoakSim() {
    proc_.terminate();  // in order: the USB side takes its tree away
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

void SoakSim::request(const QByteArray& line) {
    bench::sendLine(proc_, line);
    // Every request gets one answer line; other lines (usb plugged, ...) pass by.
    const QDeadlineTimer deadline(kAnswerMs);
    while (!deadline.hasExpired()) {
        // Lines already buffered are taken before waiting, because waitForReadyRead reports only
        // new data. The short waits let the loop notice a child that has ended.
        if (proc_.canReadLine()) {
            const QByteArray answer = proc_.readLine().trimmed();
            if (answer == "ok " + line) return;
            if (answer.startsWith("error "))
                throw std::runtime_error("lumo-sim refused \"" + line.toStdString() +
                                         "\": " + answer.toStdString());
        } else if (!proc_.waitForReadyRead(100) && proc_.state() == QProcess::NotRunning) {
            break;
        }
    }
    throw std::runtime_error("lumo-sim did not answer \"" + line.toStdString() + "\"");
}

std::optional<sim::DeviceState> SoakSim::state(QString* error) const {
    return sim::StateFile(stateFile_).load(error);
}

QByteArray SoakSim::errors() {
    return proc_.readAllStandardError();
}

}  // namespace lumo::soak
