#include "launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace lumo::platform {

bool SystemLauncher::isInstalled(const QString& program) const {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool SystemLauncher::start(const CommandLine& command) {
    // An argument list, never a shell string: each value stays one argument.
    return QProcess::startDetached(command.program, command.arguments);
}

bool SystemLauncher::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace lumo::platform
