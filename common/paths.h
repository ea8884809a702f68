#pragma once
// Where the programs find their files: beside the executable in a portable copy (a language
// folder stands there, as in the build tree), else the installation's data folder and the
// user's configuration folder.
#include <QString>

namespace lumo {

// The folder of the running executable, ending with a separator.
QString applicationDir();
bool isPortableCopy();
// Folder holding language/ and css/, ending with a separator.
QString dataDir();
// config.ini of this user (portable: beside the executable).
QString configFilePath();

}  // namespace lumo
