#include "module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include "errors.h"

namespace lumo {

namespace {

// Where the executable lies; a test program may run without an application object.
QString executableDir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

}  // namespace

QFunctionPointer moduleEntry(const char* module, const char* entry, const QString& what) {
    const QString dir = executableDir();
    const QStringList places{dir, QDir::cleanPath(dir + QStringLiteral("/../lib/lumo-config"))};
    QString why;
    for (const QString& place : places) {
        QLibrary library(place + QLatin1Char('/') + QLatin1String(module));
        // Never unloaded: objects and exceptions from the module may outlive any one caller.
        if (!library.load()) {
            if (why.isEmpty()) why = library.errorString();
            continue;
        }
        if (const QFunctionPointer f = library.resolve(entry)) return f;
        why = library.errorString();
    }
    throw Error("err_module_missing",
                {what, QLatin1String(module), places.join(QStringLiteral(", ")), why});
}

}  // namespace lumo
