#include "platform/TempFolder.h"
#include "platform/TreeRemover.h"
#include "platform/UniqueFd.h"
#include "platform/XdgFolders.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>

#include <mutex>

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// An extension longer than this is treated as part of the name when a name is shortened.
constexpr int maxKeptExtensionBytes = 32;

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int retryOnInterrupt(const auto& call)
{
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// The run of this process: its folder, whether that folder stands beside an unusable root, and the lock.
struct RunState {
    std::mutex mutex;
    QString path;
    bool beside = false;
    std::unique_ptr<QLockFile> lock;
    // The worker of startRunMeanwhile, until someone waited for it.
    std::mutex starterMutex;
    std::thread starter;
    ~RunState()
    {
        if (starter.joinable())
            starter.join();
    }
};

RunState& runState()
{
    static RunState state;
    return state;
}

// The run folder made beside the root, when the root could not be used; null otherwise.
QString besideRunPath()
{
    RunState& state = runState();
    std::lock_guard lock(state.mutex);
    return state.beside ? state.path : QString();
}

// Opens an existing folder of ours without following a link, and makes it private.
UniqueFd openPrivateFolder(const QByteArray& path)
{
    UniqueFd fd(retryOnInterrupt([&] { return ::open(path.constData(), folderOpenFlags); }));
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
    return openPrivateFolder(rootBytes);
}

// The folder paths are checked against: the root, or the run folder made beside it.
struct Base {
    QString path;
    bool isRoot = true;
};

UniqueFd openBase(const Base& base, bool create)
{
    return base.isRoot ? openRoot(create) : openPrivateFolder(QFile::encodeName(base.path));
}

// A path below one base: the base and the components under it.
struct PathBelowBase {
    Base base;
    QByteArrayList parts;
};

// The components of path below the root (or the run folder beside it); nullopt when path is
// neither a base nor inside one.
std::optional<PathBelowBase> componentsBelowRoot(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    QList<Base> bases { Base { TempFolder::rootPath(), true } };
    const QString beside = besideRunPath();
    if (!beside.isNull())
        bases.append(Base { beside, false });
    for (const Base& base : std::as_const(bases)) {
        if (clean == base.path)
            return PathBelowBase { base, {} };
        if (!clean.startsWith(base.path + QLatin1Char('/')))
            continue;
        PathBelowBase below { base, {} };
        const QStringList names = clean.mid(base.path.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& name : names)
            below.parts.append(QFile::encodeName(name));
        return below;
    }
    return std::nullopt;
}

// Walks down from the base through real folders only; a link anywhere on the way fails the walk.
UniqueFd openFolderBelowRoot(const Base& base, const QByteArrayList& parts, bool createRoot)
{
    UniqueFd fd = openBase(base, createRoot);
    for (const QByteArray& part : parts) {
        if (!fd.isValid())
            break;
        fd = UniqueFd(retryOnInterrupt([&] { return ::openat(fd.get(), part.constData(), folderOpenFlags); }));
    }
    return fd;
}

// Our own trees: folders an archive brought without write permission are ours to remove all the same.
constexpr TreeRemover::Options ownTree { true };

bool removeEntry(int parentFd, const QByteArray& name, int depth)
{
    return TreeRemover::removeEntry(parentFd, name, ownTree, depth);
}

bool removeFolderContent(int folderFd, int depth)
{
    return TreeRemover::removeFolderContent(folderFd, ownTree, depth);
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
    return xdgCacheHome() + QStringLiteral("/tavrin/tavoTemp");
}

QString TempFolder::ensureRoot()
{
    return openRoot(true).isValid() ? rootPath() : QString();
}

QString TempFolder::makeUniqueFolder()
{
    static std::atomic<quint64> counter { 0 };
    const QString run = runPath();
    QString parent = rootPath();
    UniqueFd folder;
    if (run.isNull()) {
        folder = openRoot(true);
    } else {
        const auto below = componentsBelowRoot(run);
        if (!below)
            return QString();
        folder = openFolderBelowRoot(below->base, below->parts, true);
        parent = run;
    }
    if (!folder.isValid())
        return QString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QString::number(counter.fetch_add(1)) + QLatin1Char('-')
            + QString::number(QRandomGenerator::system()->generate64(), 36);
        if (::mkdirat(folder.get(), QFile::encodeName(name).constData(), 0700) == 0)
            return parent + QLatin1Char('/') + name;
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
    const auto below = componentsBelowRoot(folder);
    if (!below)
        return {};
    const UniqueFd folderFd = openFolderBelowRoot(below->base, below->parts, true);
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
    const auto below = componentsBelowRoot(path);
    return below && !below->parts.isEmpty();
}

bool TempFolder::remove(const QString& path)
{
    auto below = componentsBelowRoot(path);
    if (!below || below->parts.isEmpty())
        return false;
    const QByteArray last = below->parts.takeLast();
    const UniqueFd parent = openFolderBelowRoot(below->base, below->parts, false);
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

namespace {

constexpr int maxRunAttempts = 8;
const QLatin1String runPrefix("run-");

QString randomRunSuffix()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return suffix;
}

// A lock that only a live holder keeps: a dead holder's lock is taken over.
std::unique_ptr<QLockFile> takeRunLock(const QString& folder)
{
    auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + TempFolder::runLockFileName());
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

// Makes a fresh private run folder inside the root and locks it; another instance cleaning up at the
// same moment may take a folder away before its lock exists, so a few names are tried.
std::pair<QString, std::unique_ptr<QLockFile>> makeRunInRoot()
{
    for (int attempt = 0; attempt < maxRunAttempts; ++attempt) {
        const UniqueFd root = openRoot(true);
        if (!root.isValid())
            return {};
        const QString name = runPrefix + randomRunSuffix();
        if (::mkdirat(root.get(), QFile::encodeName(name).constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const QString path = TempFolder::rootPath() + QLatin1Char('/') + name;
        if (auto lock = takeRunLock(path))
            return { path, std::move(lock) };
    }
    return {};
}

// The root is unusable: a fresh mkdtemp folder beside it serves this run.
std::pair<QString, std::unique_ptr<QLockFile>> makeRunBesideRoot()
{
    const QString parent = TempFolder::rootPath().section(QLatin1Char('/'), 0, -2);
    if (!QDir().mkpath(parent))
        return {};
    QByteArray templ
        = QFile::encodeName(TempFolder::rootPath() + QLatin1Char('-') + runPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(templ.data()))
        return {};
    const QString path = QFile::decodeName(templ);
    auto lock = takeRunLock(path);
    if (!lock) {
        QDir(path).removeRecursively();
        return {};
    }
    return { path, std::move(lock) };
}

QString runPathNow()
{
    RunState& state = runState();
    std::lock_guard lock(state.mutex);
    return state.path;
}

int removeAbandonedRunsNow()
{
    const UniqueFd root = openRoot(false);
    if (!root.isValid())
        return 0;
    const QString own = runPathNow();
    const QString rootPath = TempFolder::rootPath();
    const QDir rootDir(rootPath);
    int removed = 0;
    const QStringList names = rootDir.entryList(
        { runPrefix + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = rootPath + QLatin1Char('/') + name;
        const QByteArray nameBytes = QFile::encodeName(name);
        struct stat st;
        if (path == own || ::fstatat(root.get(), nameBytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(st.st_mode))
            continue;
        auto lock = takeRunLock(path);
        if (!lock)
            continue;
        lock->unlock();
        lock.reset();
        if (removeEntry(root.get(), nameBytes, 0))
            ++removed;
    }
    return removed;
}

QString startRunNow()
{
    if (const QString existing = runPathNow(); !existing.isNull())
        return existing;
    removeAbandonedRunsNow();
    bool beside = false;
    auto run = makeRunInRoot();
    if (run.first.isNull()) {
        run = makeRunBesideRoot();
        beside = true;
    }
    if (run.first.isNull())
        return QString();
    RunState& state = runState();
    std::lock_guard lock(state.mutex);
    state.path = run.first;
    state.beside = beside;
    state.lock = std::move(run.second);
    return state.path;
}

// Waits for the worker of startRunMeanwhile, if one was started; never called on that worker.
void waitForStarter()
{
    RunState& state = runState();
    std::lock_guard lock(state.starterMutex);
    if (state.starter.joinable())
        state.starter.join();
}

} // namespace

QString TempFolder::startRun()
{
    waitForStarter();
    return startRunNow();
}

void TempFolder::startRunMeanwhile()
{
    RunState& state = runState();
    std::lock_guard lock(state.starterMutex);
    if (state.starter.joinable())
        return;
    try {
        state.starter = std::thread([] { startRunNow(); });
    } catch (const std::system_error&) {
        // Out of threads: the run starts here.
        startRunNow();
    }
}

QString TempFolder::runPath()
{
    waitForStarter();
    return runPathNow();
}

bool TempFolder::endRun()
{
    waitForStarter();
    QString path;
    bool beside = false;
    {
        RunState& state = runState();
        std::lock_guard lock(state.mutex);
        if (state.path.isNull())
            return true;
        path = state.path;
        beside = state.beside;
        state.lock.reset(); // unlocks, so the folder goes in one piece
    }
    bool removed = false;
    if (!beside) {
        removed = remove(path);
    } else {
        const QByteArray parent = QFile::encodeName(path.section(QLatin1Char('/'), 0, -2));
        const UniqueFd parentFd(retryOnInterrupt([&] { return ::open(parent.constData(), folderOpenFlags); }));
        removed = parentFd.isValid()
            && removeEntry(parentFd.get(), QFile::encodeName(path.section(QLatin1Char('/'), -1)), 0);
    }
    RunState& state = runState();
    std::lock_guard lock(state.mutex);
    state.path = QString();
    state.beside = false;
    return removed;
}

int TempFolder::removeAbandonedRuns()
{
    waitForStarter();
    return removeAbandonedRunsNow();
}

} // namespace platform
