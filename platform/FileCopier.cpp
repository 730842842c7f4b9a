/*
 * Copies single file-system entries so that the target name appears only with a finished entry
 * behind it. Contents or links are first built under a temporary name, or in an unnamed file,
 * inside the target's folder; then they get their metadata and are renamed or linked into place.
 * copyItem picks the routine by the source's type, while copyRegularFile is a simpler path for
 * regular files that never replaces. Folders are made without their contents, and finishFolder
 * gives them their metadata once the caller has filled them. Failures travel as errno values, so
 * they are saved before any clean-up call can overwrite them.
 */
#include "platform/FileCopier.h"

#include "platform/RenameNoReplace.h"
#include "platform/TreeRemover.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// A name has to be one entry of the target folder: a slash, "." or ".." would lead elsewhere, and
// an embedded NUL would cut the name short in the system calls.
bool isUsableCopyName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool copyStopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

// The steps of one data copy: goOn is asked before each step (false stops with errno 0), hook may
// fail a step with an errno value, progress hears each step's bytes.
struct CopySteps {
    std::function<bool()> goOn;
    FileCopier::WriteHook hook;
    FileCopier::Progress progress;
    qint64 chunkBytes = FileCopier::chunkBytes;
};

// Copies everything from in to out; false on failure or stop (errno 0 for a stop).
bool copyFileContents(int in, int out, const CopySteps& steps)
{
    bool kernelCopy = true;
    std::unique_ptr<char[]> buffer;
    // A chunk size of zero or less falls back to the default; a zero-length request would return 0
    // and pass for the end of the file.
    const size_t chunk = size_t(steps.chunkBytes > 0 ? steps.chunkBytes : FileCopier::chunkBytes);
    qint64 written = 0;
    for (;;) {
        if (steps.goOn && !steps.goOn()) {
            errno = 0;
            return false;
        }
        if (steps.hook) {
            if (const int injected = steps.hook(written)) {
                errno = injected;
                return false;
            }
        }
        ssize_t copied = -1;
        if (kernelCopy) {
            // The null offsets make the call use and advance both descriptors' own positions. A
            // later switch to read and write therefore carries on at the byte where this stopped.
            copied = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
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
                buffer = std::make_unique<char[]>(chunk);
            ssize_t read = ::read(in, buffer.get(), chunk);
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                return false;
            // One write may take less than it was given. After a read of 100 bytes and a write of
            // 60, done is 60 and the next write offers the remaining 40.
            for (ssize_t done = 0; done < read;) {
                const ssize_t n = ::write(out, buffer.get() + done, size_t(read - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                done += n;
            }
            copied = read;
        }
        if (copied == 0)
            return true;
        written += copied;
        if (steps.progress)
            steps.progress(qint64(copied));
    }
}

QByteArray temporaryName()
{
    return QFile::encodeName(FileCopier::temporaryPrefix())
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
}

// Creates a hidden temporary entry in dir with make(name), trying fresh names while one is taken.
template <class Make> QByteArray makeTemporaryEntry(int dir, const Make& make)
{
    for (int tries = 0; tries < 16; ++tries) {
        QByteArray name = temporaryName();
        if (make(dir, name) == 0)
            return name;
        if (errno != EEXIST)
            return QByteArray();
    }
    errno = EEXIST;
    return QByteArray();
}

bool isIgnorableMetadataError(int error)
{
    // Not ours to give (another owner, a system attribute), or a file system that keeps none.
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL;
}

// Copies the extended attributes of in to out, access lists included; refusals are passed over.
bool copyExtendedAttributes(int in, int out)
{
    // The first call only asks for the size of the list, the second fetches it.
    ssize_t size = ::flistxattr(in, nullptr, 0);
    if (size < 0)
        return isIgnorableMetadataError(errno);
    QByteArray names(size, '\0');
    size = ::flistxattr(in, names.data(), size_t(names.size()));
    // ERANGE means that the list grew between the two calls; the attributes are then left out and
    // the copy still counts as good.
    if (size < 0)
        return isIgnorableMetadataError(errno) || errno == ERANGE;
    names.truncate(size);
    QByteArray value;
    // The list is a run of NUL-terminated names: "user.a" and "user.b" split into three parts, the
    // last of them empty and skipped.
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t length = ::fgetxattr(in, name.constData(), nullptr, 0);
        // An attribute that vanished or cannot be read is left out; only a failed write to the
        // target can fail the copy.
        if (length < 0)
            continue;
        value.resize(length);
        const ssize_t got = ::fgetxattr(in, name.constData(), value.data(), size_t(value.size()));
        if (got < 0)
            continue;
        if (::fsetxattr(out, name.constData(), value.constData(), size_t(got), 0) != 0
            && !isIgnorableMetadataError(errno))
            return false;
    }
    return true;
}

// Owner where allowed, extended attributes, mode, then times, in the order that keeps each.
bool applyMetadata(int in, int out, const struct stat& st)
{
    if (::fchown(out, st.st_uid, st.st_gid) != 0 && !isIgnorableMetadataError(errno))
        return false;
    if (!copyExtendedAttributes(in, out))
        return false;
    if (::fchmod(out, st.st_mode & 07777) != 0)
        return false;
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    return ::futimens(out, times) == 0;
}

// For absolute paths: "/a/b" gives "/a", and "/a" gives "/" instead of an empty string.
QString folderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The target split into its open folder and its name.
struct TargetPlace {
    QString folder;
    QString name;
    UniqueFd dir;
    QByteArray nameBytes;
    QString pathOf(const QByteArray& entry) const
    {
        // The root already ends in a slash, so "x" becomes "/x" and not "//x".
        return (folder == QLatin1String("/") ? folder : QString(folder + QLatin1Char('/'))) + QFile::decodeName(entry);
    }
};

// Puts the temporary entry in dir under the target's name: without replacing anything, or in place
// of what is there. Removes the temporary entry when it could not be placed.
FileCopier::Outcome placeTemporary(const TargetPlace& place, const QByteArray& temporary, bool replace, int* error)
{
    const QString from = place.pathOf(temporary);
    const QString to = place.pathOf(place.nameBytes);
    // The rename functions return their error as a value, so the removal below cannot disturb it.
    const int placeError = replace ? renameReplacing(from, to) : renameNoReplace(from, to);
    if (placeError == 0)
        return FileCopier::Outcome::copied;
    TreeRemover::removeEntry(place.dir.get(), temporary, {});
    if (error)
        *error = placeError;
    return placeError == EEXIST ? FileCopier::Outcome::exists : FileCopier::Outcome::failed;
}

FileCopier::Outcome copyRegularItem(const QString& source, const TargetPlace& place,
    const FileCopier::ItemOptions& options, const FileCopier::ItemProgress& progress, int* error)
{
    auto fail = [&](int why) {
        if (error)
            *error = why;
        return FileCopier::Outcome::failed;
    };
    // Non-blocking so that a FIFO put in the file's place cannot hold the open; the type is then
    // checked on what was opened, not on the name.
    UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isValid())
        return fail(errno);
    struct stat st { };
    if (::fstat(in.get(), &st) != 0)
        return fail(errno);
    // copyItem saw a regular file under this name, so another type here means that the entry was
    // exchanged in between; EAGAIN reports that.
    if (!S_ISREG(st.st_mode))
        return fail(EAGAIN);
    // The open no longer needs the non-blocking mode once the type is known, so reads go back to
    // the usual behaviour.
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

    UniqueFd out;
    QByteArray temporary;
    if (options.unnamedTemporaryFile)
        out = UniqueFd(::openat(place.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // Also reached when the file system or kernel has no unnamed files. From here on an empty
    // temporary means that out has no name and vanishes when it is closed.
    if (!out.isValid()) {
        temporary = makeTemporaryEntry(place.dir.get(), [&](int dir, const QByteArray& name) {
            const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            out = UniqueFd(fd);
            return fd < 0 ? -1 : 0;
        });
        if (temporary.isEmpty())
            return fail(errno);
    }
    auto dropTemporary = [&] {
        if (!temporary.isEmpty())
            ::unlinkat(place.dir.get(), temporary.constData(), 0);
    };

    qint64 copiedSoFar = 0;
    bool stopped = false;
    CopySteps steps;
    steps.chunkBytes = options.chunkBytes;
    steps.hook = options.writeHook;
    // The answer is remembered in stopped because copyFileContents returns false for a stop and
    // for an error alike.
    steps.goOn = [&] {
        stopped = progress && !progress(copiedSoFar);
        return !stopped;
    };
    steps.progress = [&](qint64 bytes) { copiedSoFar += bytes; };
    const bool whole = copyFileContents(in.get(), out.get(), steps);
    const int copyError = errno;
    // Asked once more after the last byte, so that a stop requested at the very end still leaves
    // no target behind.
    if (whole && progress && !progress(copiedSoFar))
        stopped = true;
    if (!whole || stopped) {
        dropTemporary();
        return stopped ? FileCopier::Outcome::stopped : fail(copyError);
    }
    if (!applyMetadata(in.get(), out.get(), st)) {
        const int metadataError = errno;
        dropTemporary();
        return fail(metadataError);
    }
    if (!temporary.isEmpty()) {
        // Closed by hand because some file systems report a failed write only at close, and the
        // result has to be known before the file takes the target's name.
        if (::close(out.release()) != 0) {
            const int closeError = errno;
            dropTemporary();
            return fail(closeError);
        }
        return placeTemporary(place, temporary, options.replace, error);
    }
    // The unnamed file gets a name only now that it is whole; a crash before leaves nothing.
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(out.get());
    if (!options.replace) {
        // linkat never replaces, so looking for the name and taking it are one step. The
        // descriptor must still be open, as the path in /proc leads through it.
        if (::linkat(AT_FDCWD, procPath.constData(), place.dir.get(), place.nameBytes.constData(), AT_SYMLINK_FOLLOW)
            == 0)
            return FileCopier::Outcome::copied;
        if (errno == EEXIST) {
            if (error)
                *error = EEXIST;
            return FileCopier::Outcome::exists;
        }
        return fail(errno);
    }
    // Since a link cannot take over an existing name, the file first gets a temporary one, and the
    // rename then swaps it in.
    temporary = makeTemporaryEntry(place.dir.get(), [&](int dir, const QByteArray& name) {
        return ::linkat(AT_FDCWD, procPath.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW);
    });
    if (temporary.isEmpty())
        return fail(errno);
    return placeTemporary(place, temporary, true, error);
}

FileCopier::Outcome copyLinkItem(const QString& source, const TargetPlace& place, const struct stat& st,
    const FileCopier::ItemOptions& options, int* error)
{
    // The extra byte reveals a link that has grown since lstat. With a size of 11 the buffer holds
    // 12: a result of 11 is complete, while 12 may be cut off and is refused. Some file systems
    // report a size of 0 for links, hence the fallback to PATH_MAX.
    QByteArray destination(qsizetype(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t length
        = ::readlink(QFile::encodeName(source).constData(), destination.data(), size_t(destination.size()));
    if (length < 0 || length >= destination.size()) {
        if (error)
            *error = length < 0 ? errno : ENAMETOOLONG;
        return FileCopier::Outcome::failed;
    }
    destination.truncate(length);
    // The link's text is copied as it stands, so a relative link is resolved from its new folder.
    const QByteArray temporary = makeTemporaryEntry(place.dir.get(),
        [&](int dir, const QByteArray& name) { return ::symlinkat(destination.constData(), dir, name.constData()); });
    if (temporary.isEmpty()) {
        if (error)
            *error = errno;
        return FileCopier::Outcome::failed;
    }
    ::fchownat(place.dir.get(), temporary.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::utimensat(place.dir.get(), temporary.constData(), times, AT_SYMLINK_NOFOLLOW);
    return placeTemporary(place, temporary, options.replace, error);
}

// Builds a new FIFO from st alone. Neither end is opened, since opening a FIFO can block until a
// partner arrives; the metadata is therefore set by name, without extended attributes, and
// refusals do not fail the copy.
FileCopier::Outcome copyFifoItem(
    const TargetPlace& place, const struct stat& st, const FileCopier::ItemOptions& options, int* error)
{
    const QByteArray temporary = makeTemporaryEntry(
        place.dir.get(), [&](int dir, const QByteArray& name) { return ::mkfifoat(dir, name.constData(), 0600); });
    if (temporary.isEmpty()) {
        if (error)
            *error = errno;
        return FileCopier::Outcome::failed;
    }
    ::fchownat(place.dir.get(), temporary.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    ::fchmodat(place.dir.get(), temporary.constData(), st.st_mode & 07777, 0);
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::utimensat(place.dir.get(), temporary.constData(), times, AT_SYMLINK_NOFOLLOW);
    return placeTemporary(place, temporary, options.replace, error);
}

// Makes an empty folder that only its owner can enter, whatever the source's mode is; finishFolder
// sets the real one later. Without replace, mkdirat itself decides whether the name is free, so
// nothing can slip in between a check and the creation.
FileCopier::Outcome makeFolderItem(const TargetPlace& place, const FileCopier::ItemOptions& options, int* error)
{
    if (!options.replace) {
        if (::mkdirat(place.dir.get(), place.nameBytes.constData(), 0700) == 0)
            return FileCopier::Outcome::copied;
        if (error)
            *error = errno;
        return errno == EEXIST ? FileCopier::Outcome::exists : FileCopier::Outcome::failed;
    }
    struct stat existing { };
    if (::fstatat(place.dir.get(), place.nameBytes.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(existing.st_mode)) {
        // Folders merge; replacing one would throw away what the user did not ask about.
        if (error)
            *error = EEXIST;
        return FileCopier::Outcome::exists;
    }
    const QByteArray temporary = makeTemporaryEntry(
        place.dir.get(), [&](int dir, const QByteArray& name) { return ::mkdirat(dir, name.constData(), 0700); });
    if (temporary.isEmpty()) {
        if (error)
            *error = errno;
        return FileCopier::Outcome::failed;
    }
    return placeTemporary(place, temporary, true, error);
}

} // namespace

// Returns the full path of the copy, or a null string with the reason in error. Of the metadata
// only the permission bits are carried over, and failing to set them does not fail the copy.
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
    // An early look that saves copying the data for nothing. The name can still be taken
    // meanwhile, so renameNoReplace has the last word.
    if (::fstatat(dir.get(), target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(QStringLiteral("the target exists"));

    int outFd = -1;
    const QByteArray temporary = makeTemporaryEntry(dir.get(), [&](int at, const QByteArray& candidate) {
        outFd = ::openat(at, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return outFd < 0 ? -1 : 0;
    });
    if (temporary.isEmpty())
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    CopySteps steps;
    steps.goOn = [stop] { return !copyStopped(stop); };
    steps.progress = progress;
    bool copied = copyFileContents(in.get(), outFd, steps);
    // Saved at once, because fchmod and close may set errno themselves.
    const int copyErrno = errno;
    if (copied)
        ::fchmod(outFd, sourceStat.st_mode & 0777);
    // close stands first so that it runs even after a failed copy; in the other order the
    // descriptor would leak. A failing close turns a finished copy into a failed one.
    copied = ::close(outFd) == 0 && copied;
    const QString folderPath = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString temporaryPath = folderPath + QFile::decodeName(temporary);
    const QString targetPath = folderPath + name;
    // The stop flag is read again, so a request that came after the last chunk still discards the
    // file. Once the rename has begun, the flag is no longer looked at.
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

// Copies one entry without descending into folders or following links. error is written for failed
// and exists, and left alone for copied and skipped.
FileCopier::Outcome FileCopier::copyItem(
    const QString& source, const QString& target, const ItemOptions& options, const ItemProgress& progress, int* error)
{
    auto fail = [&](int why) {
        if (error)
            *error = why;
        return Outcome::failed;
    };
    TargetPlace place;
    place.folder = folderOfPath(target);
    place.name = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    if (!isUsableCopyName(place.name) || source.isEmpty())
        return fail(EINVAL);
    place.nameBytes = QFile::encodeName(place.name);
    place.dir = UniqueFd(::open(QFile::encodeName(place.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place.dir.isValid())
        return fail(errno);

    struct stat st { };
    // lstat describes a link itself and not what it points to, so a link is copied as a link.
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0)
        return fail(errno);
    struct stat existing { };
    if (::fstatat(place.dir.get(), place.nameBytes.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // An item is never copied onto itself, whatever the paths look like.
        if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
            if (error)
                *error = EEXIST;
            return Outcome::exists;
        }
        if (!options.replace) {
            if (error)
                *error = EEXIST;
            return Outcome::exists;
        }
    }
    if (S_ISREG(st.st_mode))
        return copyRegularItem(source, place, options, progress, error);
    if (S_ISLNK(st.st_mode))
        return copyLinkItem(source, place, st, options, error);
    if (S_ISDIR(st.st_mode))
        return makeFolderItem(place, options, error);
    if (S_ISFIFO(st.st_mode))
        return copyFifoItem(place, st, options, error);
    // Sockets and device nodes end up here; nothing is created for them.
    return Outcome::skipped;
}

// To be called after the folder's contents have been copied: each entry added changes the folder's
// modification time, and a source mode such as 0555 would keep an ordinary user from adding any.
bool FileCopier::finishFolder(const QString& source, const QString& target, int* error)
{
    // With O_NOFOLLOW and O_DIRECTORY together, a link or a file standing in a folder's place
    // fails to open, so its metadata is neither read nor changed.
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd in(::open(QFile::encodeName(source).constData(), folderFlags));
    UniqueFd out(::open(QFile::encodeName(target).constData(), folderFlags));
    struct stat st { };
    if (!in.isValid() || !out.isValid() || ::fstat(in.get(), &st) != 0 || !applyMetadata(in.get(), out.get(), st)) {
        if (error)
            *error = errno;
        return false;
    }
    return true;
}

} // namespace platform
