#pragma once
// Opening a web page in the user's default browser.
#include <QString>

namespace lumo {

// Hands address to the desktop's browser and returns at once; false when nothing took it.
bool openWebPage(const QString& address);

}  // namespace lumo
