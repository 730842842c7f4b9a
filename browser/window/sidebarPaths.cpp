#include "browser/window/sidebarPaths.h"

QString sidebarNormalizedPath(const QString& path)
{
    QString normal = path.normalized(QString::NormalizationForm_C);
    while (normal.size() > 1 && normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return normal;
}

bool sidebarPathIsInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = sidebarNormalizedPath(path);
    const QString f = sidebarNormalizedPath(folder);
    if (p == f)
        return true;
    if (f == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/'));
    return p.size() > f.size() && p.startsWith(f) && p.at(f.size()) == QLatin1Char('/');
}

bool sidebarPathsEqual(const QString& a, const QString& b)
{
    // An empty path names nothing, so it equals nothing.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return sidebarNormalizedPath(a) == sidebarNormalizedPath(b);
}
