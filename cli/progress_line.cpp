/*
 * Redraws one percentage line in place, with lastPercent_ as the state the methods share: -1 means
 * nothing is drawn, and then clear() and the destructor write nothing.
 */
#include "progress_line.h"

#include "secret_input.h"
#include "terminal_text.h"

namespace lumo::cli {

ProgressLine::ProgressLine(FILE* err) : err_(err), terminal_(isTerminal(err)) {}

ProgressLine::~ProgressLine() {
    if (lastPercent_ < 0) return;
    std::fputc('\n', err_);
    std::fflush(err_);
}

void ProgressLine::start(const char* label, const QString& name) {
    clear();
    text_ = QByteArray(label) + ' ' + shownOn(err_, name.toUtf8());
}

void ProgressLine::show(qint64 done, qint64 total) {
    if (!terminal_) return;
    // Rounds down, so 2 of 3 shows 66; an unknown or zero total shows 100.
    const int percent = total > 0 ? int(done * 100 / total) : 100;
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    const QByteArray line = text_ + ": " + QByteArray::number(percent).rightJustified(3) + '%';
    // Counted in characters, not UTF-8 bytes, so clear() does not overshoot for accented names.
    drawnWidth_ = QString::fromUtf8(line).size();
    std::fprintf(err_, "\r%s", line.constData());
    std::fflush(err_);
}

void ProgressLine::clear() {
    if (lastPercent_ < 0) return;
    std::fprintf(err_, "\r%s\r", QByteArray(drawnWidth_, ' ').constData());
    std::fflush(err_);
    lastPercent_ = -1;
}

}  // namespace lumo::cli
