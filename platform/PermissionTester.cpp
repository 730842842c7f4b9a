/*
 * Answers permission questions from the file system and keeps the tester that callers share. The
 * slot holding it is filled on first use and read or replaced only under the mutex; callers get
 * their own shared_ptr, so a tester replaced meanwhile lives until they let go of it. Reading and
 * writing ask about the path itself, while deleting depends mostly on the folder that holds it.
 */
#include "platform/PermissionTester.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QMutex& testerMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<PermissionTester>& testerSlot()
{
    static std::shared_ptr<PermissionTester> t = std::make_shared<SystemPermissionTester>();
    return t;
}

bool effectiveAccess(const QByteArray& path, int mode)
{
    return !path.isEmpty() && ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

// The folder that holds path, lexically; "/" for an item directly below the root.
QByteArray parentOf(const QByteArray& path)
{
    // "/a/b/" loses its end slash and gives "/a"; "b" has no slash and gives ".".
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    if (slash == 0)
        return QByteArray("/");
    return p.left(slash);
}

} // namespace

bool PermissionTester::passes(const QString& path, int level)
{
    switch (level) {
    case readLevel:
        return isReadableFileAtPath(path);
    case writeLevel:
        return isWritableFileAtPath(path);
    case deleteLevel:
        return isDeletableFileAtPath(path);
    default:
        return false;
    }
}

std::shared_ptr<PermissionTester> PermissionTester::shared()
{
    QMutexLocker lock(&testerMutex());
    return testerSlot();
}

void PermissionTester::setShared(std::shared_ptr<PermissionTester> tester)
{
    QMutexLocker lock(&testerMutex());
    testerSlot() = tester ? std::move(tester) : std::make_shared<SystemPermissionTester>();
}

bool SystemPermissionTester::isReadableFileAtPath(const QString& path)
{
    return effectiveAccess(QFile::encodeName(path), R_OK);
}

bool SystemPermissionTester::isWritableFileAtPath(const QString& path)
{
    return effectiveAccess(QFile::encodeName(path), W_OK);
}

bool SystemPermissionTester::isDeletableFileAtPath(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // The root has no folder to be removed from.
    if (p.isEmpty() || p == "/")
        return false;
    struct stat item { };
    // lstat looks at a link itself, since removal takes the link and not its target.
    if (::lstat(p.constData(), &item) != 0)
        return false;
    const QByteArray parent = parentOf(p);
    if (!effectiveAccess(parent, W_OK | X_OK))
        return false;
    struct stat folder { };
    if (::stat(parent.constData(), &folder) != 0)
        return false;
    // Without the sticky bit, write and search rights on the folder are enough; with it, the user
    // must be root or own the item or the folder.
    if (!(folder.st_mode & S_ISVTX))
        return true;
    const uid_t me = ::geteuid();
    return me == 0 || item.st_uid == me || folder.st_uid == me;
}

} // namespace platform
