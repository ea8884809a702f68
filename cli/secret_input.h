#pragma once
// Reading a secret (a password, an application key) from standard input so that it never
// shows in the process list: with echo off and a prompt when the input is a terminal, as a
// plain line otherwise (a pipe or a file).
#include <QString>
#include <cstdio>

namespace lumo::cli {

// Whether the stream is connected to a terminal.
bool isTerminal(FILE* stream);

// Reads one line (without its line end) from in. At a terminal: prompts "LABEL: " on prompts,
// turns echo off while the line is typed (restored on every way out, signals included) and
// ends the prompt line afterwards. Throws UsageError when the input ends before a line or the
// line is longer than a secret can be.
QString readSecretLine(FILE* in, FILE* prompts, const QString& label);

}  // namespace lumo::cli
