#pragma once
// Starts lumo-sim as a real process on a free port and stops it again. Tests share this so
// every one of them talks to the same simulator the users run.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace lumo::test {

class SimProcess {
public:
    // LUMO_SIM is set by CMake to the built simulator. prepare may set up the process further
    // before it starts (limits for the child, say).
    explicit SimProcess(const QStringList& options = {},
                        const std::function<void(QProcess&)>& prepare = {}) {
        proc_.setProgram(QStringLiteral(LUMO_SIM));
        proc_.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + options);
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        if (prepare) prepare(proc_);
        proc_.start();
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && proc_.state() != QProcess::NotRunning) {
            if (proc_.canReadLine()) {
                const QByteArray line = proc_.readLine().trimmed();
                if (line.startsWith("command-port ")) {
                    port_ = line.mid(13).toInt();
                    break;
                }
                continue;
            }
            proc_.waitForReadyRead(100);
        }
    }
    ~SimProcess() {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    QByteArray errors() { return proc_.readAllStandardError(); }
    // The next line lumo-sim prints that starts with prefix (a further ready line, a change it
    // reports), lines before it passed over; empty when none came within ms.
    QByteArray waitForLine(const QByteArray& prefix, int ms = 20000) {
        const QDeadlineTimer deadline(ms);
        for (;;) {
            while (proc_.canReadLine()) {
                const QByteArray line = proc_.readLine().trimmed();
                if (line.startsWith(prefix)) return line;
            }
            if (deadline.hasExpired() || proc_.state() == QProcess::NotRunning) return {};
            proc_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
    }
    // Lines printed after the ready line (announce side and the like).
    QProcess& process() { return proc_; }

private:
    QProcess proc_;
    int port_ = 0;
};

}  // namespace lumo::test
