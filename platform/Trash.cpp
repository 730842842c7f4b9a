#include "platform/Trash.h"

#include "platform/Bookmark.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QStorageInfo>

#include <unistd.h>

namespace platform {

QString homeTrashFilesPath()
{
    return Bookmark::standardizedPath(xdgDataHome() + QStringLiteral("/Trash/files"));
}

bool pathIsInsideFolder(const QString& path, const QString& folder)
{
    const QString p = Bookmark::standardizedPath(path);
    const QString f = Bookmark::standardizedPath(folder);
    if (p.isEmpty() || f.isEmpty())
        return false;
    if (p == f)
        return true;
    if (f == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/'));
    return p.startsWith(f) && p.at(f.size()) == QLatin1Char('/');
}

namespace {

bool strictlyInside(const QString& path, const QString& folder)
{
    return pathIsInsideFolder(path, folder) && Bookmark::standardizedPath(path) != Bookmark::standardizedPath(folder);
}

} // namespace

bool isInTrashWithVolumeRoots(const QString& path, const QStringList& volumeRoots)
{
    if (path.isEmpty())
        return false;
    if (strictlyInside(path, homeTrashFilesPath()))
        return true;
    const QString uid = QString::number(::getuid());
    for (const QString& root : volumeRoots) {
        const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (strictlyInside(path, base + QStringLiteral(".Trash-") + uid + QStringLiteral("/files"))
            || strictlyInside(path, base + QStringLiteral(".Trash/") + uid + QStringLiteral("/files")))
            return true;
    }
    return false;
}

bool isInTrash(const QString& path)
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        roots.append(volume.rootPath());
    return isInTrashWithVolumeRoots(path, roots);
}

} // namespace platform
