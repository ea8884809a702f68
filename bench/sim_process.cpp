#include "sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace lumo::bench {

namespace {

// How long one wait for output may block before the deadline and the process are checked.
constexpr int kReadSliceMs = 100;

}  // namespace

QByteArray awaitLine(QProcess& sim, const QByteArray& prefix, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith(prefix)) return line;
        } else if (!sim.waitForReadyRead(kReadSliceMs) && sim.state() == QProcess::NotRunning) {
            break;
        }
    }
    return {};
}

QString besideUs(const char* name) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

void sendLine(QProcess& sim, const QByteArray& line) {
    sim.write(line + '\n');
    sim.waitForBytesWritten();
}

}  // namespace lumo::bench
