/*
 * Runs the bench programs one after another and turns each usable RESULT line of their standard
 * output into a table row. resultRows() hands each program to runProgram(), which waits for it to
 * end, parses what it printed and asks judgeResult() for the target and mark. A program that is
 * not there or gives no figure still gets one row, under its fallback name.
 */
#include "result_rows.h"

#include <QFileInfo>
#include <QProcess>
#include <cstdio>

#include "table.h"

namespace lumo::bench {

namespace {

constexpr int kProgramLimitMs = 600000;
constexpr double kFloodP99TargetMs = 50;

struct Program {
    const char* name;
    QStringList args;
    const char* row;  // when it prints nothing usable
};

// The target of a RESULT figure, empty for one shown for information.
std::string judgeResult(const QByteArray& name, double value, std::string& mark) {
    // Only this figure has a target: 12.5 is marked pass, while 50 itself is over, since the
    // comparison is strict.
    if (name == "flood_event_loop_p99_ms") {
        mark = value < kFloodP99TargetMs ? "pass" : "over";
        return format("< %.0f ms", kFloodP99TargetMs);
    }
    mark = "info";
    return "-";
}

void runProgram(const QString& binDir, const Program& p) {
    const QString path = binDir + QLatin1Char('/') + QLatin1String(p.name);
    if (!QFileInfo(path).isExecutable()) {
        printRow({p.row, "-", "-", "-", "-", "-", "not built"});
        return;
    }
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(path, p.args);
    // Also false when the program could not be started; there is then no output and the row says
    // failed. After a timeout, lines already received are still shown.
    if (!run.waitForFinished(kProgramLimitMs)) run.kill();
    bool any = false;
    for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 3 || f[0] != "RESULT") continue;
        bool ok = false;
        const double value = f[2].toDouble(&ok);
        if (!ok) continue;
        any = true;
        std::string mark;
        const std::string target = judgeResult(f[1], value, mark);
        const QByteArray unit = f.size() > 3 ? f.mid(3).join(' ') : QByteArray();
        printRow(
            {f[1].toStdString(), (f[2] + ' ' + unit).toStdString(), "-", "-", "-", target, mark});
    }
    if (!any) printRow({p.row, "-", "-", "-", "-", "-", "failed"});
}

}  // namespace

void resultRows(const QString& binDir) {
    runProgram(binDir, {"lumo-flood", {}, "flood_event_loop_p99_ms"});
    runProgram(binDir, {"lumo-soak",
                        {QStringLiteral("--seconds"), QStringLiteral("20"),
                         QStringLiteral("--link"), QStringLiteral("net")},
                        "soak_net_commands_per_second"});
}

}  // namespace lumo::bench
