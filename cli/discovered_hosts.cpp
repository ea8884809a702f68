#include "discovered_hosts.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumo::cli {

namespace {

// Qt 6.4 takes a relative XDG_CACHE_HOME as it stands; the XDG rule, which the completion script
// follows, ignores it.
QString cacheHome() {
    const QString qt = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir::isAbsolutePath(qt) ? qt : QDir::homePath() + QStringLiteral("/.cache");
}

QString discoveredHostsPath() {
    return cacheHome() + QStringLiteral("/lumo-config/discovered-hosts");
}

}  // namespace

QString keepDiscoveredHosts(const QStringList& addresses) {
    const QString path = discoveredHostsPath();
    if (!QDir().mkpath(QFileInfo(path).path())) return {};
    QSaveFile file(path);
    QByteArray text;
    for (const QString& a : addresses) text += a.toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}  // namespace lumo::cli
