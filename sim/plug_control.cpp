#include "plug_control.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumo::sim {

namespace {

// The handler may only write to a pipe; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const int saved = errno;
    const auto byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// SIGUSR1 toggles; the others end lumo-sim in order, so its tree does not outlive it.
constexpr int kWatched[] = {SIGUSR1, SIGINT, SIGTERM, SIGHUP};

}  // namespace

PlugControl::PlugControl(QObject* parent) : QObject(parent) {}

PlugControl::~PlugControl() {
    if (signals_)
        for (const int number : kWatched) ::signal(number, SIG_DFL);
}

bool PlugControl::start(QString* error) {
    if (signalPipe[0] < 0) {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            *error = QStringLiteral("cannot make a pipe for signals: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int number : kWatched) ::sigaction(number, &action, nullptr);
    signals_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(signals_.get(), &QSocketNotifier::activated, this, &PlugControl::signalled);
    return true;
}

void PlugControl::signalled() {
    char bytes[64];
    ssize_t n = 0;
    while ((n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == SIGUSR1)
                emit toggle();
            else
                emit quit();
        }
}

}  // namespace lumo::sim
