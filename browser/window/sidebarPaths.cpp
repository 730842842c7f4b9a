#include "browser/window/sidebarPaths.h"

#include "platform/VolumePresence.h"

QString sidebarNormalizedPath(const QString& path)
{
    return platform::normalizedPath(path);
}

bool sidebarPathIsInside(const QString& path, const QString& folder)
{
    return platform::pathIsInside(path, folder);
}

bool sidebarPathsEqual(const QString& a, const QString& b)
{
    // An empty path names nothing, so it equals nothing.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return sidebarNormalizedPath(a) == sidebarNormalizedPath(b);
}
