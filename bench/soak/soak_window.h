#pragma once
// The window's soak: Refresh and Modify presses through the pages of a real main window against
// the faulty simulator, message boxes answered by a responder, in this one process.
#include <QString>
#include <random>

#include "soak_run.h"

namespace lumo::soak {

Tally soakWindow(const QString& simProgram, int limitMs, const Budget& budget, std::mt19937& rng);

}  // namespace lumo::soak
