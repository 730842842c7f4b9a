#include "platform/TempFolder.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <optional>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Deeper trees than this are not walked, so a hostile archive cannot exhaust file descriptors.
constexpr int maxRemovalDepth = 256;
// An extension longer than this is treated as part of the name when a name is shortened.
constexpr int maxKeptExtensionBytes = 32;

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    { }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int retryOnInterrupt(const auto& call)
{
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// Opens the root, creating it when asked; refuses anything that is not a folder owned by us.
UniqueFd openRoot(bool create)
{
    const QString root = TempFolder::rootPath();
    const QByteArray rootBytes = QFile::encodeName(root);
    if (create) {
        const QString parent = root.section(QLatin1Char('/'), 0, -2);
        if (!QDir().mkpath(parent))
            return UniqueFd();
        if (::mkdir(rootBytes.constData(), 0700) != 0 && errno != EEXIST)
            return UniqueFd();
    }
    UniqueFd fd(retryOnInterrupt([&] { return ::open(rootBytes.constData(), folderOpenFlags); }));
    if (!fd.isValid())
        return UniqueFd();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EPERM;
        return UniqueFd();
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        return UniqueFd();
    return fd;
}

// The components of path below the root; nullopt when path is not the root or inside it.
std::optional<QByteArrayList> componentsBelowRoot(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    const QString root = TempFolder::rootPath();
    if (clean == root)
        return QByteArrayList();
    if (!clean.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    QByteArrayList parts;
    const QStringList names = clean.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& name : names)
        parts.append(QFile::encodeName(name));
    return parts;
}

// Walks down from the root through real folders only; a link anywhere on the way fails the walk.
UniqueFd openFolderBelowRoot(const QByteArrayList& parts, bool createRoot)
{
    UniqueFd fd = openRoot(createRoot);
    for (const QByteArray& part : parts) {
        if (!fd.isValid())
            break;
        fd = UniqueFd(retryOnInterrupt([&] { return ::openat(fd.get(), part.constData(), folderOpenFlags); }));
    }
    return fd;
}

bool removeEntry(int parentFd, const QByteArray& name, int depth);

bool removeFolderContent(int folderFd, int depth)
{
    if (depth > maxRemovalDepth)
        return false;
    // The names are read first: removing entries while the stream is open leaves readdir's order unspecified.
    const int streamFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (streamFd < 0)
        return false;
    DIR* dir = ::fdopendir(streamFd);
    if (!dir) {
        ::close(streamFd);
        return false;
    }
    QByteArrayList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    bool ok = true;
    for (const QByteArray& name : names)
        ok = removeEntry(folderFd, name, depth) && ok;
    return ok;
}

bool removeEntry(int parentFd, const QByteArray& name, int depth)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
    UniqueFd folder(retryOnInterrupt([&] { return ::openat(parentFd, name.constData(), folderOpenFlags); }));
    if (!folder.isValid())
        return false;
    // Archives may bring folders without write permission; ours to remove all the same.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder.get(), S_IRWXU);
    const bool emptied = removeFolderContent(folder.get(), depth + 1);
    return (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

bool isForbiddenInName(char32_t c)
{
    return c == U'/' || c == U'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

QString truncatedToBytes(const QString& text, int maxBytes)
{
    // Cut at a code-point boundary so that no half of a surrogate pair stays behind.
    QString out;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype len = pair ? 2 : 1;
        const int charBytes = int(text.mid(i, len).toUtf8().size());
        if (bytes + charBytes > maxBytes)
            break;
        out += text.mid(i, len);
        bytes += charBytes;
        i += len;
    }
    return out;
}

} // namespace

QString TempFolder::rootPath()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG rules ignore a relative value.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/tavrin/tavoTemp"));
}

QString TempFolder::ensureRoot()
{
    return openRoot(true).isValid() ? rootPath() : QString();
}

QString TempFolder::makeUniqueFolder()
{
    static std::atomic<quint64> counter { 0 };
    const UniqueFd root = openRoot(true);
    if (!root.isValid())
        return QString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QString::number(counter.fetch_add(1)) + QLatin1Char('-')
            + QString::number(QRandomGenerator::system()->generate64(), 36);
        if (::mkdirat(root.get(), QFile::encodeName(name).constData(), 0700) == 0)
            return rootPath() + QLatin1Char('/') + name;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

QString TempFolder::sanitizedFileName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += name.at(++i);
        } else if (c.isSurrogate() || isForbiddenInName(c.unicode())) {
            clean += QLatin1Char('_');
        } else {
            clean += c;
        }
    }
    if (clean.isEmpty() || clean == QLatin1String("."))
        return QStringLiteral("_");
    if (clean == QLatin1String(".."))
        return QStringLiteral("__");
    if (clean.toUtf8().size() <= maxNameBytes)
        return clean;

    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? clean.mid(dot) : QString();
    if (extension.toUtf8().size() > maxKeptExtensionBytes)
        extension.clear();
    const QString base = extension.isEmpty() ? clean : clean.left(dot);
    return truncatedToBytes(base, maxNameBytes - int(extension.toUtf8().size())) + extension;
}

TempFolder::CreatedFile TempFolder::createFile(const QString& folder, const QString& name)
{
    const auto parts = componentsBelowRoot(folder);
    if (!parts)
        return {};
    const UniqueFd folderFd = openFolderBelowRoot(*parts, true);
    if (!folderFd.isValid())
        return {};
    const QString fileName = sanitizedFileName(name);
    const QByteArray nameBytes = QFile::encodeName(fileName);
    UniqueFd fd(retryOnInterrupt([&] {
        return ::openat(
            folderFd.get(), nameBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!fd.isValid())
        return {};
    CreatedFile created;
    created.path = QDir::cleanPath(folder) + QLatin1Char('/') + fileName;
    created.file = std::make_unique<QFile>();
    if (!created.file->open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return {};
    fd.release();
    return created;
}

bool TempFolder::isInsideRoot(const QString& path)
{
    const auto parts = componentsBelowRoot(path);
    return parts && !parts->isEmpty();
}

bool TempFolder::remove(const QString& path)
{
    auto parts = componentsBelowRoot(path);
    if (!parts || parts->isEmpty())
        return false;
    const QByteArray last = parts->takeLast();
    const UniqueFd parent = openFolderBelowRoot(*parts, false);
    if (!parent.isValid()) {
        // Nothing to remove when the way there is gone; a link on the way is refused.
        return errno == ENOENT;
    }
    return removeEntry(parent.get(), last, 0);
}

bool TempFolder::emptyRoot()
{
    const UniqueFd root = openRoot(true);
    return root.isValid() && removeFolderContent(root.get(), 0);
}

} // namespace platform
