#pragma once
// Rows from the bench programs built beside this one (the discovery flood, the fault soak):
// each prints "RESULT NAME VALUE UNIT" lines; a program that was not built gets a row saying so.
#include <QString>

namespace lumo::bench {

void resultRows(const QString& binDir);

}  // namespace lumo::bench
