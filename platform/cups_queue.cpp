#include "cups_queue.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include "errors.h"
#include "printer_queue.h"

#ifndef _WIN32
#include <chrono>
#include <future>

#include "cups_lookup.h"
#endif

namespace lumo::platform {

namespace {

constexpr int kSliceMs = 15;

struct Finished {
    int exitCode = 0;
    QString output;  // standard output and error as printed
};

// Runs command to its end; throws when it cannot start or outlasts limitMs.
Finished run(const CommandLine& command, const QProcessEnvironment& env, int limitMs,
             const CupsQueue::Idle& idle) {
    const QString program = CupsQueue::findProgram(command.program);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program.isEmpty() ? command.program : program, command.arguments);
    if (!p.waitForStarted())
        throw Error("err_cups_program_start", {command.program, p.errorString()});
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(kSliceMs)) {
        if (clock.elapsed() > limitMs) {
            p.kill();
            p.waitForFinished();
            throw Error("err_cups_program_timeout",
                        {command.program, QString::number(limitMs / 1000)});
        }
        if (idle) idle();
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromLocal8Bit(p.readAll()).trimmed()};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll()).trimmed()};
}

}  // namespace

CupsQueue::CupsQueue(Idle idle, int limitMs) : idle_(std::move(idle)), limitMs_(limitMs) {}

std::optional<QString> CupsQueue::deviceUri(const QString& name) const {
#ifdef _WIN32
    // Read in the C locale: the words lpstat prints around the URI are translated.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const Finished f = run(lpstatDeviceCommand(name), env, limitMs_, idle_);
    const QString uri = f.exitCode == 0 ? deviceUriOf(f.output) : QString();
    if (uri.isEmpty()) return std::nullopt;
    return uri;
#else
    // On a thread of its own, so a window repaints meanwhile; libcups gives up within the
    // limit, and its settings (CUPS_SERVER) are read afresh on every new thread.
    auto lookUp = std::async(std::launch::async,
                             [name, limit = limitMs_] { return cupsDeviceUri(name, limit); });
    while (lookUp.wait_for(std::chrono::milliseconds(kSliceMs)) != std::future_status::ready)
        if (idle_) idle_();
    return lookUp.get();
#endif
}

void CupsQueue::addQueue(const QString& name, const QString& deviceUri,
                         const QString& ppdPath) const {
    // In the user's own language: what lpadmin says is shown as it said it.
    const Finished f = run(lpadminCommand(name, deviceUri, ppdPath),
                           QProcessEnvironment::systemEnvironment(), limitMs_, idle_);
    if (f.exitCode != 0)
        throw Error("err_lpadmin_failed", {name, QString::number(f.exitCode), f.output});
}

QString CupsQueue::server() {
    return qEnvironmentVariable("CUPS_SERVER");
}

QString CupsQueue::findProgram(const QString& program) {
    const QString onPath = QStandardPaths::findExecutable(program);
    if (!onPath.isEmpty()) return onPath;
    return QStandardPaths::findExecutable(
        program,
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
}

}  // namespace lumo::platform
