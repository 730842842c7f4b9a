/*
 * Moves file system entries and answers with errno values instead of throwing. renameNoReplaceStep
 * does a single guarded rename, and the routes for case changes and for setting an old entry aside
 * are built from several such steps. Each of those routes tries to undo its first step when its
 * second fails. Paths stay QString while names are put together and become bytes through
 * QFile::encodeName just before the system calls.
 */
#include "platform/RenameNoReplace.h"

#include "platform/TreeRemover.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// One step, atomic where the file system allows it.
int renameNoReplaceStep(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Saved at once, because the lstat and rename calls below overwrite errno.
    const int error = errno;
    // No support for the flag on this file system (or in this kernel): look first, then rename.
    if (error == EINVAL || error == ENOSYS) {
        struct stat st;
        // lstat does not follow links, so even a dangling link at the target counts as something
        // in the way.
        if (::lstat(to.constData(), &st) == 0)
            return EEXIST;
        // Only ENOENT shows that the name is free; after another error, such as a folder that may
        // not be searched, the rename is not tried.
        if (errno != ENOENT)
            return errno;
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    }
    return error;
}

// Device and inode together identify an entry. Links are compared as themselves, and a path that
// cannot be examined counts as different.
bool renameNoReplaceSameEntry(const QByteArray& a, const QByteArray& b)
{
    struct stat sa;
    struct stat sb;
    if (::lstat(a.constData(), &sa) != 0 || ::lstat(b.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString renameNoReplaceFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The slash is kept so that a name can be appended directly: "/a/b.txt" gives "/a/", and
    // "b.txt" gives an empty string.
    return slash < 0 ? QString() : path.left(slash + 1);
}

// Same folder, names equal but for letter case.
bool renameNoReplaceOnlyCaseDiffers(const QString& from, const QString& to)
{
    const QString folder = renameNoReplaceFolderOf(from);
    // Folders must match exactly: "/a/Note" to "/a/note" qualifies, "/A/x" to "/a/x" does not.
    if (folder != renameNoReplaceFolderOf(to))
        return false;
    const QString a = from.mid(folder.size());
    const QString b = to.mid(folder.size());
    return a != b && a.compare(b, Qt::CaseInsensitive) == 0;
}

// A case-only rename on a file system that folds case: the name lookup of the target finds the
// source itself, so a direct rename is refused (or does nothing). Two steps through a free name.
int renameNoReplaceThroughTemporary(const QString& from, const QString& to)
{
    static std::atomic<unsigned> counter { 0 };
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const QString folder = renameNoReplaceFolderOf(from);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The process id keeps processes apart and the atomic counter keeps threads and attempts
        // apart. Staying in the source's folder avoids a move between file systems.
        const QString temporary = folder
            + QStringLiteral(".tavrin-rename-%1-%2").arg(qint64(::getpid())).arg(counter.fetch_add(1));
        const QByteArray middle = QFile::encodeName(temporary);
        const int first = renameNoReplaceStep(source, middle);
        // Here EEXIST concerns the temporary name, so the next number is tried; the source has not
        // moved yet.
        if (first == EEXIST)
            continue;
        if (first != 0)
            return first;
        // This can still meet EEXIST: on a file system that keeps case apart, "a" and "A" may be
        // two hard links to one inode, which passes the same-entry test.
        const int second = renameNoReplaceStep(middle, target);
        if (second == 0)
            return 0;
        // Something else holds the new name after all: put the entry back where it was.
        renameNoReplaceStep(middle, source);
        return second;
    }
    return EEXIST;
}

} // namespace

int renameNoReplaceByTest(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return ENOENT;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat st;
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

int renameNoReplace(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return ENOENT;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // Renaming an entry to its own name would be refused as EEXIST, so it is answered here:
    // success if the entry exists, else the lstat error.
    if (source == target) {
        struct stat st;
        return ::lstat(source.constData(), &st) == 0 ? 0 : errno;
    }
    const int result = renameNoReplaceStep(source, target);
    // EEXIST is final unless the names differ only in case and both lead to the same inode; the
    // cheap text comparison runs before the two lstat calls.
    if (result == EEXIST && renameNoReplaceOnlyCaseDiffers(from, to) && renameNoReplaceSameEntry(source, target))
        return renameNoReplaceThroughTemporary(from, to);
    return result;
}

int renameReplacing(const QString& from, const QString& to, bool* oldRemoved)
{
    static std::atomic<unsigned> counter { 0 };
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (oldRemoved)
        *oldRemoved = false;
    // Answers 0 even when the removal fails, because the new entry is already in place; only
    // oldRemoved reports leftovers.
    auto removeOld = [&](const QString& path) {
        const bool removed = TreeRemover::removePath(path, {});
        if (oldRemoved)
            *oldRemoved = removed;
        return 0;
    };
    // After the swap the old entry sits at from, so that is the path to remove.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0)
        return removeOld(from);
    const int exchangeError = errno;
    if (exchangeError == ENOENT) {
        // Nothing to replace after all (or the source is gone): a plain rename that replaces nothing.
        const int error = renameNoReplace(from, to);
        // The target was already absent, so no old entry is left over.
        if (error == 0 && oldRemoved)
            *oldRemoved = true;
        return error;
    }
    // Only the errors that mean the swap is unsupported go on to the two-step route; others are
    // returned with nothing moved.
    if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP)
        return exchangeError;
    const QString folder = renameNoReplaceFolderOf(to);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString aside
            = folder + QStringLiteral(".tavoAside-%1-%2").arg(qint64(::getpid())).arg(counter.fetch_add(1));
        // The old entry steps aside within its own folder, which frees the target name without
        // deleting anything yet.
        const int asideError = renameNoReplaceStep(target, QFile::encodeName(aside));
        if (asideError == EEXIST)
            continue;
        if (asideError != 0)
            return asideError;
        const int moveError = renameNoReplaceStep(source, target);
        if (moveError != 0) {
            // The old entry goes back to its name before the error is reported; the source was not
            // moved.
            renameNoReplaceStep(QFile::encodeName(aside), target);
            return moveError;
        }
        return removeOld(aside);
    }
    return EEXIST;
}

} // namespace platform
