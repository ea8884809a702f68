#pragma once
// Memory figures of a process from /proc, for the tests that bound what a peer can make the
// tool or the simulator hold.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace lumo::test {

// A field of /proc/PID/status ("VmRSS", "VmHWM") in KiB, of this process when pid is 0; -1 when
// it cannot be read.
inline qint64 statusKiB(const QByteArray& field, qint64 pid = 0) {
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace lumo::test
