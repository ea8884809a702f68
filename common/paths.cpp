/*
 * Builds each location from the executable's folder; a directory named language there sends both
 * the data folder and config.ini to it. The test runs afresh on each call, so nothing is cached.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumo {

QString applicationDir() {
    // applicationDirPath() needs a living application object; without one the working directory
    // stands in.
    QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

bool isPortableCopy() {
    return QFileInfo(applicationDir() + QStringLiteral("language")).isDir();
}

QString dataDir() {
    if (isPortableCopy()) return applicationDir();
    // Installed: <prefix>/bin/../share/lumo-config/
    return QDir::cleanPath(applicationDir() + QStringLiteral("../share/lumo-config")) + u'/';
}

QString configFilePath() {
    if (isPortableCopy()) return applicationDir() + QStringLiteral("config.ini");
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config/lumo-config");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/config.ini");
}

}  // namespace lumo
