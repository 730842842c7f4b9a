#include "platform/WriteNewFile.h"

#include "platform/RenameNoReplace.h"
#include "platform/TempFolder.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void setError(int* error, int value)
{
    if (error)
        *error = value;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// A hidden file of a fresh name in folder holding bytes, flushed to the disk; its path, or null
// with errno set (nothing left behind).
QString writeTemporaryFile(const QString& folder, const QByteArray& bytes)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString path = folder
            + QStringLiteral("/.tavrin-write-%1-%2").arg(qint64(::getpid())).arg(counter.fetch_add(1));
        const QByteArray encoded = QFile::encodeName(path);
        // The mode is the usual one for a new file (the umask applies), not a private one: the
        // file is the user's document.
        UniqueFd fd(::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.isValid()) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            return QString();
        }
        if (writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0)
            return path;
        const int failure = errno;
        ::unlink(encoded.constData());
        errno = failure;
        return QString();
    }
    errno = EEXIST;
    return QString();
}

} // namespace

QString writeNewFileCandidateName(const QString& name, int attempt)
{
    const QString clean = TempFolder::sanitizedFileName(name);
    if (attempt <= 1)
        return clean;
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    QString base = dot > 0 ? clean.left(dot) : clean;
    const QString tail = QStringLiteral(" %1").arg(attempt) + (dot > 0 ? clean.mid(dot) : QString());
    // A long base gives way to the number and the extension, whole characters at a time.
    const qsizetype room = TempFolder::maxNameBytes - tail.toUtf8().size();
    while (!base.isEmpty() && base.toUtf8().size() > room)
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    return base + tail;
}

QString writeNewFile(const QString& folder, const QString& name, const QByteArray& bytes, int* error)
{
    setError(error, 0);
    if (folder.isEmpty() || folder.contains(QChar(0))) {
        setError(error, ENOENT);
        return QString();
    }
    const QString base = QDir::cleanPath(folder);
    const QString temporary = writeTemporaryFile(base, bytes);
    if (temporary.isEmpty()) {
        setError(error, errno);
        return QString();
    }
    int failure = EEXIST;
    for (int attempt = 1; attempt <= writeNewFileMaxNames; ++attempt) {
        const QString target
            = (base == QLatin1String("/") ? base : base + QLatin1Char('/')) + writeNewFileCandidateName(name, attempt);
        failure = renameNoReplace(temporary, target);
        if (failure == 0)
            return target;
        if (failure != EEXIST)
            break;
    }
    ::unlink(QFile::encodeName(temporary).constData());
    setError(error, failure);
    return QString();
}

bool writeFileReplacing(const QString& path, const QByteArray& bytes, int* error)
{
    setError(error, 0);
    if (path.isEmpty() || path.contains(QChar(0)) || path.endsWith(QLatin1Char('/'))) {
        setError(error, ENOENT);
        return false;
    }
    // The program's one whole-file writer: a temporary file beside the path, renamed over it.
    const wholeFileWritten written = writeWholeFile(path, bytes);
    setError(error, written.ok ? 0 : written.error);
    return written.ok;
}

} // namespace platform
