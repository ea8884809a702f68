#pragma once
// The requests lumo-sim takes on standard input while it runs, one a line: "plug", "unplug",
// "unplug-after-apply", "fault NAME [ARG]" and "fault none". Parsing is pure and takes any
// bytes, so a bad line is refused here with a reason before anything changes.
#include <QByteArray>
#include <QString>
#include <optional>

#include "faults.h"

namespace lumo::sim {

// No request is longer; a longer line is refused whole.
inline constexpr qsizetype kMaxControlLine = 256;
// cut N: more than any frame holds, so every reply can be let through whole.
inline constexpr int kMaxCutBytes = 65536;

struct ControlRequest {
    enum class Kind { Plug, Unplug, UnplugAfterApply, Fault };
    Kind kind = Kind::Fault;
    // Fault: what every reply gets from now on, in place of what was set before.
    Faults faults;
    bool refuseSettings = false;
    bool refuseUpdates = false;
    QString refuseCommand;  // refuse-command NAME: this one setting is refused
    // The request in its plain form, for the "ok" line: "fault delay-ms 300".
    QByteArray text;
};

struct ControlParse {
    std::optional<ControlRequest> request;
    QString error;  // why the line was refused, when request is empty
};

ControlParse parseControlLine(const QByteArray& line);

// The bytes as text on one line: control bytes and bytes above 0x7e as \xNN.
QString printableLine(const QByteArray& bytes);

}  // namespace lumo::sim
