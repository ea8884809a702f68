#include "usb_client.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include "errors.h"
#include "paths.h"

namespace lumo {

QString windowsUsbClient(bool native64) {
    return native64 ? QStringLiteral("vhui64.exe") : QStringLiteral("vhui32.exe");
}

QString defaultUsbClient() {
#ifdef _WIN32
    // The system's architecture, not the build's: a 32-bit build on 64-bit Windows wants the
    // 64-bit client.
    return windowsUsbClient(QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")));
#else
    return {};
#endif
}

QString resolveUsbClient(const QString& value, const QString& programDir, const QString& fallback) {
    const QString name = value.isEmpty() ? fallback : value;
    if (name.isEmpty()) throw Error("err_usb_client_unset", {});
    // The working folder plays no part: a relative name is the program folder's.
    const QString path = QDir::cleanPath(QDir(programDir).absoluteFilePath(name));
    if (!QFileInfo(path).isFile())
        throw Error("err_usb_client_missing", {QDir::toNativeSeparators(path)});
    return path;
}

void startUsbClient(const QString& value) {
    const QString path = resolveUsbClient(value, applicationDir());
    QProcess process;
    process.setProgram(path);
    if (!process.startDetached())
        throw Error("err_usb_client_start",
                    {QDir::toNativeSeparators(path), process.errorString()});
}

}  // namespace lumo
