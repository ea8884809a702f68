#pragma once
// What the platform panel shows: the operating system and its native bitness, not the build's,
// so a 64-bit build on a 64-bit system and a 32-bit build on it both report 64.
#include <QString>

namespace lumo {

// True when the operating system runs on a 64-bit processor architecture.
bool nativeIs64Bit();
// "WIN64", "WIN32", "LINUX64", "MACOS64", ...
QString platformName();
// The same from the parts QSysInfo reports, for systems this machine is not.
QString platformName(const QString& kernelType, const QString& cpuArchitecture);

}  // namespace lumo
