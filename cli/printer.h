#pragma once
// lumo-cli add-printer: a CUPS printer queue for a print server, as the printer wizard's
// "Automatically add ports " step makes it, for scripts.
#include <QString>

#include "commands.h"

namespace lumo::cli {

inline const QString kAddPrinterCommand = QStringLiteral("add-printer");

// add-printer NAME ADDRESS [--port N] [--ppd FILE] [--replace]. Checks every value before
// anything runs (UsageError); a queue of that name printing elsewhere is changed only with
// --replace. Prints the queue's device URI on io.out; lets lpadmin's failure through as a
// lumo::Error.
int runAddPrinter(const Options& o, const Output& io);

}  // namespace lumo::cli
