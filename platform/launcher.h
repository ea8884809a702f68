#pragma once
// Starts programs and opens web pages for the user, without waiting for them. Windows that
// launch something take a Launcher, so tests can put one in that records what it was asked.
#include <QUrl>

#include "printer_queue.h"

namespace lumo::platform {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Whether program can be started by name.
    virtual bool isInstalled(const QString& program) const = 0;
    // Starts command detached; false when it could not be started.
    virtual bool start(const CommandLine& command) = 0;
    // Opens url in the user's web browser; false when nothing could open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The launcher of the running system.
class SystemLauncher final : public Launcher {
public:
    bool isInstalled(const QString& program) const override;
    bool start(const CommandLine& command) override;
    bool openUrl(const QUrl& url) override;
};

}  // namespace lumo::platform
