/*
 * Reads files into memory under a size limit and replaces them by way of a temporary neighbour. A
 * write goes through fchmod, writeAll, fsync, close and rename in that order; the first error is
 * the one reported, and it keeps the rename from happening. The clean-up function recognises the
 * names mkostemp makes here and compares their times with processStart. Calls share one
 * replaceable write function, kept behind a mutex.
 */
#include "WholeFile.h"

#include "UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// When this process began, as near as a library can tell: when it was loaded. Temporary files last
// changed before then belong to a writer that is gone.
const timespec processStart = [] {
    timespec now {};
    // The wall clock, because file modification times are measured on it; a monotonic clock could
    // not be compared with st_mtim.
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

std::mutex& writeFunctionMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold writeFunctionMutex while touching the slot. As a function-local static it is built on first
// use, so it is ready even for callers that run during static initialisation.
wholeFileWriteFunction& writeFunctionSlot()
{
    static wholeFileWriteFunction slot;
    return slot;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray& bytes, int& error)
{
    // Works on a copy, so the lock is not held during slow disk writes and a function installed
    // meanwhile takes effect only with the next call.
    wholeFileWriteFunction write;
    {
        std::lock_guard lock(writeFunctionMutex());
        write = writeFunctionSlot();
    }
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t done = write ? write(fd, data, left) : ::write(fd, data, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A write that moves nothing without an error would loop for ever: call it a full disk.
            error = done < 0 ? errno : ENOSPC;
            return false;
        }
        // A write may take fewer bytes than asked: with 10 left and 4 done, the next round offers
        // the remaining 6.
        data += done;
        left -= size_t(done);
    }
    return true;
}

// Strictly earlier: 5 s 900 ns comes before 6 s 100 ns, but equal times are not before each other.
bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

wholeFileContents readWholeFile(const QString& path, qint64 maxBytes, wholeFileLinks links)
{
    wholeFileContents contents;
    const QByteArray name = QFile::encodeName(path);
    // Without waiting: a pipe or a device at the path must not hold the reader in open().
    const int noFollow = links == wholeFileLinks::refuse ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow));
    if (!fd.isValid()) {
        const int error = errno;
        // With O_NOFOLLOW, open reports a link as the last path component with ELOOP. Without that
        // flag ELOOP means links that never resolve, which counts as unreadable.
        if (error == ELOOP && noFollow) {
            contents.status = wholeFileStatus::notRegular;
            contents.reason = QStringLiteral("it is a link, not a file");
            return contents;
        }
        contents.status = error == ENOENT ? wholeFileStatus::absent : wholeFileStatus::unreadable;
        if (error != ENOENT)
            contents.reason = errorText(error);
        return contents;
    }
    struct stat info { };
    // Asks about the open descriptor, not the path, so the file examined is the one read even if
    // the path is replaced meanwhile. On failure the status keeps its default, unreadable.
    if (::fstat(fd.get(), &info) != 0) {
        contents.reason = errorText(errno);
        return contents;
    }
    if (S_ISDIR(info.st_mode)) {
        contents.status = wholeFileStatus::folder;
        contents.reason = QStringLiteral("it is a folder, not a file");
        return contents;
    }
    if (!S_ISREG(info.st_mode)) {
        contents.status = wholeFileStatus::notRegular;
        contents.reason = QStringLiteral("it is a device, a pipe or a socket, not a file");
        return contents;
    }
    if (info.st_size > maxBytes) {
        contents.status = wholeFileStatus::tooLarge;
        contents.reason
            = QStringLiteral("the file of %1 bytes is larger than %2 bytes").arg(info.st_size).arg(maxBytes);
        return contents;
    }
    // The size only guides the first allocation: a file that grows meanwhile is still cut at the limit.
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size) + 1);
    char buffer[64 * 1024];
    while (bytes.size() <= maxBytes) {
        // Asks for at most one byte beyond the limit, which is enough to tell a full file from one
        // too large. With maxBytes 100000 the first request is for 65536 bytes and, if that is
        // filled, the second for 34465; reaching 100001 bytes means too large.
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof buffer), maxBytes + 1 - bytes.size()));
        const ssize_t got = ::read(fd.get(), buffer, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            contents.reason = errorText(errno);
            return contents;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    if (bytes.size() > maxBytes) {
        contents.status = wholeFileStatus::tooLarge;
        contents.reason = QStringLiteral("the file is larger than %1 bytes").arg(maxBytes);
        return contents;
    }
    contents.status = wholeFileStatus::read;
    contents.bytes = std::move(bytes);
    return contents;
}

wholeFileWritten writeWholeFile(const QString& path, const QByteArray& bytes, mode_t newFileMode)
{
    wholeFileWritten result;
    const auto fail = [&result](int error) {
        result.ok = false;
        result.error = error;
        result.reason = errorText(error);
        return result;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return fail(errno ? errno : EACCES);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // In the target's own folder, since rename cannot cross file systems. mkostemp overwrites the
    // six X's in this buffer, so afterwards it holds the real name for the rename or unlink.
    QByteArray temporary = QFile::encodeName(folder + QLatin1Char('/') + info.fileName()) + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isValid())
        return fail(errno);
    // A file that exists keeps its permissions; a link in its place is replaced, and its target is not
    // looked at.
    struct stat old { };
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640
    // becomes 0640. fchmod is needed because mkostemp creates the file as 0600, and it ignores the
    // umask.
    const mode_t mode
        = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : newFileMode;
    int error = 0;
    // writeAll fills in error itself; a failed fchmod leaves it 0, and errno is taken instead.
    const bool written = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes, error);
    if (!written && error == 0)
        error = errno;
    // Some file systems tell of a full disk only when the data are flushed or the file is closed.
    if (written && ::fsync(fd.get()) != 0)
        error = errno;
    if (::close(fd.release()) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return fail(error);
    }
    // The rename itself reaches the disk with the folder.
    if (UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.isValid())
        ::fsync(dir.get());
    // The new content is already in place here, so the outcome of flushing the folder does not
    // alter the result.
    result.ok = true;
    return result;
}

bool isWholeFileTemporaryName(const QString& name, const QString& fileName)
{
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    // Seven is the dot and six characters: "notes.txt.aB3xY9" has 16 characters against 9 for
    // "notes.txt". The length test also rules out a trailing newline, which $ alone would accept.
    return name.size() == fileName.size() + 7 && name.startsWith(fileName)
        && suffix.match(QStringView(name).mid(fileName.size())).hasMatch();
}

int removeStaleWholeFileTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    UniqueFd dirFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.isValid())
        return 0;
    DIR* dir = ::fdopendir(dirFd.get());
    if (!dir)
        return 0;
    // Released only once fdopendir has succeeded; before that dirFd still has to close it.
    // closedir closes it at the end, so fd must not be used after that.
    const int fd = dirFd.release(); // now owned by dir
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isWholeFileTemporaryName(name, fileName))
            continue;
        struct stat entryInfo { };
        // A link with a matching name is kept, as is a file changed since the start, which may
        // belong to a write in progress.
        if (::fstatat(fd, entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entryInfo.st_mode)
            || !before(entryInfo.st_mtim, processStart))
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

void setWholeFileWriteFunction(wholeFileWriteFunction write)
{
    std::lock_guard lock(writeFunctionMutex());
    writeFunctionSlot() = std::move(write);
}

} // namespace platform
