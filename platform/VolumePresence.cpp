/*
 * Tells whether the volume behind a path is mounted now. The presence test works on strings alone:
 * its caller passes the mount roots and the mounted volumes, the latter in the form
 * mountedVolumePaths gathers from the kernel's table and the GVfs folder. Both sides of a
 * comparison go through normalizedPath first, so spelling differences do not count.
 */
#include "platform/VolumePresence.h"

#include "platform/Volumes.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

QString normalizedPath(const QString& path)
{
    QString normal = path.normalized(QString::NormalizationForm_C);
    while (normal.size() > 1 && normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return normal;
}

bool pathIsInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = normalizedPath(path);
    const QString f = normalizedPath(folder);
    if (p == f)
        return true;
    if (f == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/'));
    // The size test comes first so that at() stays in range. For /a/bc and folder /a/b the
    // character at index 4 is 'c', not a slash, so the answer is false.
    return p.size() > f.size() && p.startsWith(f) && p.at(f.size()) == QLatin1Char('/');
}

bool volumeOfPathIsPresent(const QString& path, const QStringList& mountRoots, const QStringList& mountedVolumes)
{
    const QString normal = normalizedPath(path);
    for (const QString& root : mountRoots) {
        const QString normalRoot = normalizedPath(root);
        if (!pathIsInside(normal, normalRoot) || normal == normalRoot)
            continue;
        const QString rest = normal.mid(normalRoot == QLatin1String("/") ? 1 : normalRoot.size() + 1);
        // With root /media/ann, the path /media/ann/USB/x leaves "USB/x" and names /media/ann/USB.
        // Root "/" adds no prefix, which avoids a double slash.
        const QString volume = (normalRoot == QLatin1String("/") ? QString() : normalRoot) + QLatin1Char('/')
            + rest.section(QLatin1Char('/'), 0, 0);
        for (const QString& mounted : mountedVolumes) {
            if (!mounted.isEmpty() && normalizedPath(mounted) == volume)
                return true;
        }
        // The first root that holds the path decides; later roots are not tried.
        return false;
    }
    return true;
}

QStringList mountedVolumePaths()
{
    QByteArray text;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        text = Volumes::readMountInfo(fd);
        ::close(fd);
    }
    const QList<MountEntry> table = Volumes::parseMountInfo(text);
    QList<MountEntry> shares;
    const QString gvfs = Volumes::defaultGvfsFolder();
    if (!gvfs.isEmpty()) {
        const QStringList names = QDir(gvfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        shares = Volumes::gvfsShareEntries(gvfs, names, table);
    }
    QStringList paths;
    for (const MountEntry& entry : Volumes::listedVolumes(table, shares))
        paths.append(entry.mountPoint);
    return paths;
}

} // namespace platform
