#include "platform/Trash.h"

#include "platform/Bookmark.h"
#include "platform/RenameNoReplace.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <cerrno>

#include <sys/stat.h>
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

namespace {

// An info record is a few lines; anything larger is not one.
constexpr qint64 maxTrashInfoBytes = 64 * 1024;

QString trashParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString trashLastComponentOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder relative record paths start from: the volume top of ".Trash-<uid>" or ".Trash/<uid>";
// null for the home Trash, whose records are absolute.
QString topFolderOfTrash(const QString& trashFolder)
{
    const QString uid = QString::number(::getuid());
    const QString name = trashLastComponentOf(trashFolder);
    const QString parent = trashParentOf(trashFolder);
    if (name == QStringLiteral(".Trash-") + uid)
        return parent;
    if (name == uid && trashLastComponentOf(parent) == QLatin1String(".Trash"))
        return trashParentOf(parent);
    return QString();
}

bool trashEntryExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString moveToTrash(const QString& path)
{
    if (path.isEmpty() || !trashEntryExists(path))
        return QString();
    QFile file(path);
    if (!file.moveToTrash())
        return QString();
    return file.fileName();
}

QString trashInfoPathFor(const QString& trashPath)
{
    const QString standard = Bookmark::standardizedPath(trashPath);
    const QString files = trashParentOf(standard);
    const QString name = trashLastComponentOf(standard);
    if (name.isEmpty() || trashLastComponentOf(files) != QLatin1String("files"))
        return QString();
    return trashParentOf(files) + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
}

namespace {

// The path an info record names, as written and percent-decoded (the freedesktop form; some writers,
// Qt's among them, leave it unencoded), each resolved against the volume for a relative record. Empty
// when the record is missing, too large or not a Trash record.
QStringList recordedPathsInTrashInfo(const QString& infoPath)
{
    QFile file(infoPath);
    if (infoPath.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maxTrashInfoBytes)
        return {};
    const QList<QByteArray> lines = file.read(maxTrashInfoBytes).split('\n');
    bool inGroup = false;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup || !line.startsWith("Path="))
            continue;
        QStringList paths;
        for (const QString& recorded : { QUrl::fromPercentEncoding(line.mid(5)), QString::fromUtf8(line.mid(5)) }) {
            if (recorded.isEmpty() || recorded.contains(QChar(u'\0')))
                return {};
            QString resolved;
            if (recorded.startsWith(QLatin1Char('/'))) {
                resolved = Bookmark::standardizedPath(recorded);
            } else {
                const QString top
                    = topFolderOfTrash(trashParentOf(trashParentOf(Bookmark::standardizedPath(infoPath))));
                if (top.isEmpty())
                    return {};
                resolved = Bookmark::standardizedPath(top + QLatin1Char('/') + recorded);
            }
            if (!paths.contains(resolved))
                paths.append(resolved);
        }
        return paths;
    }
    return {};
}

} // namespace

QString originalPathInTrashInfo(const QString& infoPath)
{
    const QStringList paths = recordedPathsInTrashInfo(infoPath);
    return paths.isEmpty() ? QString() : paths.first();
}

int restoreFromTrash(const QString& trashPath, const QString& originalPath)
{
    if (trashPath.isEmpty() || originalPath.isEmpty())
        return EINVAL;
    const QString infoPath = trashInfoPathFor(trashPath);
    // The record ties the item in the Trash to the place it came from: an item emptied out and
    // another trashed under the same name must not go back in its stead.
    if (!recordedPathsInTrashInfo(infoPath).contains(Bookmark::standardizedPath(originalPath)))
        return EINVAL;
    if (!trashEntryExists(trashPath))
        return ENOENT;
    const int error = renameNoReplace(trashPath, originalPath);
    if (error != 0)
        return error;
    QFile::remove(infoPath);
    return 0;
}

} // namespace platform
