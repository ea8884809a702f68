#include "platform.h"

#include <QSysInfo>

namespace lumo {

namespace {
bool is64BitArchitecture(const QString& arch) {
    return arch.contains(QLatin1String("64")) || arch == QLatin1String("sparcv9");
}

QString systemTag(const QString& kernelType) {
    if (kernelType == QLatin1String("winnt")) return QStringLiteral("WIN");
    if (kernelType == QLatin1String("darwin")) return QStringLiteral("MACOS");
    return kernelType.toUpper();
}
}  // namespace

QString platformName(const QString& kernelType, const QString& cpuArchitecture) {
    return systemTag(kernelType) +
           (is64BitArchitecture(cpuArchitecture) ? QStringLiteral("64") : QStringLiteral("32"));
}

// currentCpuArchitecture() is the system's architecture (a 32-bit program on a 64-bit system
// sees x86_64); buildCpuArchitecture() would be the program's own.
bool nativeIs64Bit() {
    return is64BitArchitecture(QSysInfo::currentCpuArchitecture());
}

QString platformName() {
    return platformName(QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture());
}

}  // namespace lumo
