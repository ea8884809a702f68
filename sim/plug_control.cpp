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

constexpr qsizetype kMaxLine = 256;  // no request is longer; more is noise, dropped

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

    // A background job of a terminal reading it would be stopped; ignored, the read fails instead.
    ::signal(SIGTTIN, SIG_IGN);
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, &PlugControl::readInput);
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

void PlugControl::readInput() {
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
        line_.append(bytes, n);
        return takeLines();
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // At its end (or not ours to read) standard input would be readable for ever: stop looking.
    input_->setEnabled(false);
    if (n < 0)
        emit trouble(QStringLiteral("cannot read standard input (%1); SIGUSR1 still unplugs "
                                    "and plugs")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void PlugControl::takeLines() {
    for (qsizetype end; (end = line_.indexOf('\n')) >= 0;) {
        const QByteArray request = line_.left(end).trimmed();
        line_.remove(0, end + 1);
        if (request == "unplug")
            emit unplug();
        else if (request == "plug")
            emit plug();
        else if (request == "unplug-after-apply")
            emit unplugAfterApply();
        else if (!request.isEmpty())
            emit trouble(QStringLiteral("unknown request \"%1\" on standard input (plug, "
                                        "unplug or unplug-after-apply)")
                             .arg(QString::fromLatin1(request.left(kMaxLine))));
    }
    if (line_.size() > kMaxLine) line_.clear();
}

}  // namespace lumo::sim
