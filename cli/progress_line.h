#pragma once
// The "\rLABEL NAME: NN%" line of a long transfer on standard error. Only a terminal gets it:
// in a log file or a pipe the carriage returns would pile up as one garbled line.
#include <QByteArray>
#include <QString>
#include <cstdio>

namespace lumo::cli {

class ProgressLine {
public:
    explicit ProgressLine(FILE* err);
    // A line still drawn is ended, however the transfer ended: an error that follows starts a
    // line of its own.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // What the following figures count ("sending", "downloading") and of which file.
    void start(const char* label, const QString& name);
    // Redraws the line when the percentage changes.
    void show(qint64 done, qint64 total);
    // Blanks the drawn line so other output can take its place; the next show() draws it again.
    void clear();

private:
    FILE* err_;
    bool terminal_;
    QByteArray text_;
    int lastPercent_ = -1;
    qsizetype drawnWidth_ = 0;
};

}  // namespace lumo::cli
