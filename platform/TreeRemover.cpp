/*
 * Deletes trees depth first through directory descriptors: removePath opens the parent and hands
 * the last name to removeEntry, which unlinks a non-folder directly and has removeFolderContent
 * empty a folder first, calling removeEntry again for each name. A failure travels up as false
 * while the remaining siblings are still tried. An entry that has vanished in the meantime counts
 * as removed.
 */
#include "platform/TreeRemover.h"

#include "platform/UniqueFd.h"

#include <QByteArrayList>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int removerFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int openFolderAt(int parentFd, const QByteArray& name)
{
    int fd;
    do {
        fd = ::openat(parentFd, name.constData(), removerFolderFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

bool TreeRemover::removeFolderContent(int folderFd, const Options& options, int depth)
{
    if (depth > maxDepth)
        return false;
    // The names are read first: removing entries while the stream is open leaves readdir's order unspecified.
    const int streamFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (streamFd < 0)
        return false;
    // The stream takes over streamFd and closedir closes it; working on a duplicate keeps folderFd
    // open for the removals below.
    DIR* dir = ::fdopendir(streamFd);
    if (!dir) {
        ::close(streamFd);
        return false;
    }
    // The duplicate shares the offset of folderFd, which a caller may have read before.
    ::rewinddir(dir);
    QByteArrayList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    bool ok = true;
    // removeEntry stands left of && so that it still runs after an earlier name has failed.
    for (const QByteArray& name : names)
        ok = removeEntry(folderFd, name, options, depth) && ok;
    return ok;
}

bool TreeRemover::removeEntry(int parentFd, const QByteArray& name, const Options& options, int depth)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
    UniqueFd folder(openFolderAt(parentFd, name));
    if (!folder.isValid())
        return false;
    // Unlinking entries needs write and search permission on their folder, so mode 0500 becomes
    // 0700 here.
    if (options.makeFoldersWritable && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder.get(), S_IRWXU);
    const bool emptied = removeFolderContent(folder.get(), options, depth + 1);
    return (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

bool TreeRemover::removePath(const QString& path, const Options& options)
{
    // "/a/b" splits into "/a" and "b", and "/a" into "/" and "a"; a path with no slash or a
    // trailing one is refused.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return false;
    const QByteArray parent = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    if (name == "." || name == "..")
        return false;
    UniqueFd parentFd(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.isValid())
        return errno == ENOENT;
    return removeEntry(parentFd.get(), name, options);
}

} // namespace platform
