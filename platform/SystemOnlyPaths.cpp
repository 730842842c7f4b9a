/*
 * Decides from the text of a path alone, without touching the disk, whether it lies in a system
 * area; empty and relative paths never do.
 */
#include "platform/SystemOnlyPaths.h"

#include <QDir>
#include <QStringList>

namespace platform {

namespace {

bool isAtOrUnder(const QString& path, QLatin1String folder)
{
    // The slash is needed so that "/running" does not count as under "/run"; at() stays in range
    // because path is longer than folder here.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

bool isSystemOnlyPath(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    const QString clean = QDir::cleanPath(path);
    if (isAtOrUnder(clean, QLatin1String("/run"))) {
        if (isAtOrUnder(clean, QLatin1String("/run/media")))
            return false;
        // /run/user/UID/gvfs/...: network shares the desktop mounted for the user.
        const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // "/run/user/1000/gvfs" splits into four parts and stays open; "/run/user/1000" has three
        // and does not.
        return !(parts.size() >= 4 && parts.at(1) == QLatin1String("user") && parts.at(3) == QLatin1String("gvfs"));
    }
    for (QLatin1String folder : { QLatin1String("/proc"), QLatin1String("/sys"), QLatin1String("/dev") }) {
        if (isAtOrUnder(clean, folder))
            return true;
    }
    return false;
}

} // namespace platform
