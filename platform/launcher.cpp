#include "launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumo::platform {

bool SystemLauncher::isInstalled(const QString& program) const {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool SystemLauncher::start(const CommandLine& command) {
    // An argument list, never a shell string: each value stays one argument.
    QProcess p;
    p.setProgram(command.program);
    p.setArguments(command.arguments);
#ifdef Q_OS_WIN
    // The port script runs in the console script host: hidden, as the shell's hidden start
    // would run it. Windowed programs are not affected.
    p.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    return p.startDetached();
}

bool SystemLauncher::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace lumo::platform
