/*
 * Resolves per-user base folders from the environment at each call, with nothing cached, and
 * builds the program's data folder by appending to one of them.
 */
#include "platform/XdgFolders.h"

#include <QDir>

namespace platform {
namespace {

QString baseFolder(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Cleaning drops a trailing slash: "/srv/data/" becomes "/srv/data", and applicationDataFolder
    // then gives "/srv/data/tavrin".
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

} // namespace

QString xdgDataHome()
{
    return baseFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString xdgCacheHome()
{
    return baseFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString applicationDataFolder()
{
    return xdgDataHome() + QStringLiteral("/tavrin");
}

} // namespace platform
