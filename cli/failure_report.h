#pragma once
// What a command that threw tells its user, and the exit status that goes with it: one place
// for a single device and for every device of a fleet run.
#include <cstdio>
#include <exception>

namespace lumo::cli {

// Prints the reason to err ("lumo-cli: ...") and returns the exit status. A UsageError without
// a message (--help) is not handled here: the caller prints the usage text.
int reportFailure(std::exception_ptr error, FILE* err);

}  // namespace lumo::cli
