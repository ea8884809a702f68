#include "control_input.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "control_request.h"

namespace lumo::sim {

ControlInput::ControlInput(QObject* parent) : QObject(parent) {}

ControlInput::~ControlInput() = default;

void ControlInput::start() {
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1) return;  // started without one: nothing to read
    // A background job of a terminal reading it would be stopped; ignored, the read fails instead.
    ::signal(SIGTTIN, SIG_IGN);
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, &ControlInput::readInput);
}

void ControlInput::readInput() {
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
        pending_.append(bytes, n);
        return takeLines();
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // At its end (or not ours to read) standard input would be readable for ever: stop looking.
    input_->setEnabled(false);
    if (n < 0)
        emit trouble(QStringLiteral("cannot read standard input (%1); it takes no requests")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void ControlInput::takeLines() {
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
        const QByteArray request = pending_.left(end);
        pending_.remove(0, end + 1);
        if (std::exchange(skipping_, false)) continue;
        if (!request.trimmed().isEmpty()) emit line(request);
    }
    // Memory stays bounded whatever comes: the start of an overlong line is refused at once.
    if (pending_.size() > kMaxControlLine && !skipping_) {
        skipping_ = true;
        emit line(pending_.left(kMaxControlLine + 1));
    }
    if (skipping_) pending_.clear();
}

}  // namespace lumo::sim
