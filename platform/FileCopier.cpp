#include "platform/FileCopier.h"

#include "platform/RenameNoReplace.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
bool isUsableCopyName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool copyStopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

// Copies everything from in to out; false on failure or stop (errno 0 for a stop).
bool copyFileContents(int in, int out, const FileCopier::Progress& progress, const std::atomic<bool>* stop)
{
    bool kernelCopy = true;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        if (copyStopped(stop)) {
            errno = 0;
            return false;
        }
        ssize_t copied = -1;
        if (kernelCopy) {
            copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(FileCopier::chunkBytes), 0);
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // Across file systems on older kernels, or a file system without the call.
                kernelCopy = false;
                continue;
            }
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0)
                return false;
        } else {
            if (!buffer)
                buffer = std::make_unique<char[]>(size_t(FileCopier::chunkBytes));
            ssize_t read = ::read(in, buffer.get(), size_t(FileCopier::chunkBytes));
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                return false;
            for (ssize_t written = 0; written < read;) {
                const ssize_t n = ::write(out, buffer.get() + written, size_t(read - written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                written += n;
            }
            copied = read;
        }
        if (copied == 0)
            return true;
        if (progress)
            progress(qint64(copied));
    }
}

} // namespace

QString FileCopier::copyRegularFile(const QString& source, const QString& folder, const QString& name,
    const Progress& progress, const std::atomic<bool>* stop, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (!isUsableCopyName(name))
        return fail(QStringLiteral("unusable name"));
    // Non-blocking so that a FIFO put in the file's place cannot hold the open; the type is then
    // checked on what was opened, not on the name.
    UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isValid())
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat sourceStat { };
    if (::fstat(in.get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode))
        return fail(QStringLiteral("not a regular file"));
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

    UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray target = QFile::encodeName(name);
    struct stat existing { };
    if (::fstatat(dir.get(), target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(QStringLiteral("the target exists"));

    QByteArray temporary;
    int outFd = -1;
    for (int tries = 0; tries < 16 && outFd < 0; ++tries) {
        temporary = ".tavoCopy-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
        outFd = ::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (outFd < 0 && errno != EEXIST)
            break;
    }
    if (outFd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    bool copied = copyFileContents(in.get(), outFd, progress, stop);
    const int copyErrno = errno;
    if (copied)
        ::fchmod(outFd, sourceStat.st_mode & 0777);
    copied = ::close(outFd) == 0 && copied;
    const QString folderPath = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString temporaryPath = folderPath + QFile::decodeName(temporary);
    const QString targetPath = folderPath + name;
    if (!copied || copyStopped(stop)) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return fail(copyStopped(stop) ? QStringLiteral("stopped") : QString::fromLocal8Bit(std::strerror(copyErrno)));
    }
    if (const int renameError = renameNoReplace(temporaryPath, targetPath)) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return fail(QString::fromLocal8Bit(std::strerror(renameError)));
    }
    return targetPath;
}

} // namespace platform
