/*
 * Keeps one status line on a terminal, redrawn in place from the finished counts and a map of
 * running devices with their percentages. started, transferred and end take the mutex first, and
 * the helpers named Locked rely on it being held.
 */
#include "fleet_progress.h"

#include "secret_input.h"
#include "terminal_text.h"

namespace lumo::cli {

namespace {

// Kept short of a narrow terminal's width, so the carriage return always goes back to its start.
constexpr qsizetype kMaxLineWidth = 78;

}  // namespace

FleetProgress::FleetProgress(FILE* err, int devices)
    : err_(err), terminal_(isTerminal(err)), devices_(devices) {}

FleetProgress::~FleetProgress() {
    // Harmless after an earlier end(), since clearing does nothing at width 0.
    end();
}

void FleetProgress::started(const QString& device) {
    const std::lock_guard lock(mutex_);
    // -1 means no percentage yet, so drawLocked shows the name alone.
    running_[device] = -1;
    drawLocked();
}

void FleetProgress::transferred(const QString& device, qint64 done, qint64 total) {
    // 512 of 2048 gives 25; a total of zero gives 100 instead of a division by zero.
    const int percent = total > 0 ? int(done * 100 / total) : 100;
    const std::lock_guard lock(mutex_);
    int& shown = running_[device];
    if (shown == percent) return;
    shown = percent;
    drawLocked();
}

void FleetProgress::end() {
    const std::lock_guard lock(mutex_);
    clearLocked();
}

void FleetProgress::drawLocked() {
    if (!terminal_) return;
    QString line = QStringLiteral("%1 of %2 done").arg(done_).arg(devices_);
    if (failed_ > 0) line += QStringLiteral(", %1 failed").arg(failed_);
    for (const auto& [device, percent] : running_) {
        line += QStringLiteral(" | ") + device;
        if (percent >= 0) line += QStringLiteral(" %1%").arg(percent);
    }
    if (line.size() > kMaxLineWidth) line = line.left(kMaxLineWidth - 3) + QStringLiteral("...");
    const QByteArray shown = oneLineOn(err_, line.toUtf8());
    // Blanks the old line first, or a shorter new one would leave its tail visible.
    clearLocked();
    std::fprintf(err_, "\r%s", shown.constData());
    std::fflush(err_);
    drawnWidth_ = line.size();
}

void FleetProgress::clearLocked() {
    if (!terminal_ || drawnWidth_ == 0) return;
    std::fprintf(err_, "\r%s\r", QByteArray(drawnWidth_, ' ').constData());
    std::fflush(err_);
    drawnWidth_ = 0;
}

}  // namespace lumo::cli
