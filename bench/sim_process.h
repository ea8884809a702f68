#pragma once
// Talking to a lumo-sim child: the lines it prints on standard output and the requests it
// takes on standard input.
#include <QByteArray>
#include <QProcess>

namespace lumo::bench {

// Skips lines until one starts with prefix and returns it (trimmed); empty when the simulator
// ends or prints no such line within timeoutMs.
QByteArray awaitLine(QProcess& sim, const QByteArray& prefix, int timeoutMs);

// A program built beside the running one (lumo-sim, lumo-cli, the baselines).
QString besideUs(const char* name);

// Writes line and its newline to the simulator's standard input.
void sendLine(QProcess& sim, const QByteArray& line);

}  // namespace lumo::bench
