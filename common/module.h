#pragma once
// Parts built as modules beside the programs (the MQTT link with its keychain, the CUPS look-up):
// each is loaded on first use, so a program that never needs a part never maps its libraries.
// A module is looked for beside the executable, then in the installation's lib/lumo-config.
#include <QFunctionPointer>
#include <QString>

// Marks a module's entry function as the one symbol it exports.
#define LUMO_MODULE_ENTRY extern "C" Q_DECL_EXPORT

namespace lumo {

// The function entry of module (a file name without prefix or suffix, such as "lumo-mqtt"),
// loaded once and kept for the life of the process. what names the part in the error.
// Throws Error naming the file and why it could not be loaded.
QFunctionPointer moduleEntry(const char* module, const char* entry, const QString& what);

}  // namespace lumo
