#include "platform/FilePresenter.h"

#include "platform/DispatchQueue.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

struct FilePresenter::Private {
    QString path; // as given, then as moved
    QString matchPath; // the same with its parent's links resolved, as the watch reports it
    QList<int> parentWatches; // the parent's and the Trash folders' watches
    int contentWatch = -1; // the folder's own watch, while its contents are watched
    bool watchesContents = false;
    QList<QPair<QString, bool>> scopes; // further folders whose entries are reported, and whether deep
    QSet<int> scopeWatches; // every content watch held, the folder's own included
    QSet<int> deepWatches; // those whose new sub-folders are watched in turn
    // Content folders that cannot be watched (the system's watch limit, a network file system),
    // read again every pollIntervalMs instead: each visible entry's inode by name, and whether new
    // sub-folders are read in turn.
    struct PolledFolder {
        bool deep = false;
        QHash<QString, quint64> entries;
    };
    QHash<QString, PolledFolder> polled;
    RenamedHandler renamed;
    RemovedHandler removed;
    RenamedHandler subitemMoved;
    SubitemHandler subitemChanged;
    SubitemHandler subitemAppeared;
    RescanHandler needsRescan;
    RescanHandler itemChanged;
    std::shared_ptr<DispatchQueue> queue;
    bool watching = false;
};

namespace {

// What a folder's own watch asks for, beside moves: new entries, finished writes, attribute changes
// and deletions of its entries, and its own deletion.
constexpr uint32_t contentMask = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF;

std::atomic<bool> readingPaused { false };
std::atomic<bool> watchLimitReached { false };
// How often a folder that cannot be watched is read again.
constexpr qint64 pollIntervalMs = 2000;
// What addScopeWatch answers for a folder that is polled instead of watched.
constexpr int polledWatch = -2;

// File systems whose changes made elsewhere the kernel never reports: their folders are polled.
bool isNetworkFileSystem(const QString& folder)
{
    const std::optional<VolumeInfo> volume = Volumes::volumeForPath(folder);
    if (!volume)
        return false;
    const QString& type = volume->fsType;
    return type == QLatin1String("cifs") || type == QLatin1String("smb3") || type.startsWith(QLatin1String("nfs"))
        || type == QLatin1String("fuse.sshfs") || type == QLatin1String("fuse.gvfsd-fuse");
}

// The visible entries of folder by name with their inodes; nothing when it cannot be read.
std::optional<QHash<QString, quint64>> readPolledFolder(const QString& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return std::nullopt;
    QHash<QString, quint64> entries;
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        if (name.startsWith(QLatin1Char('.')))
            continue;
        struct stat st { };
        if (::lstat(it->path().c_str(), &st) == 0)
            entries.insert(name, quint64(st.st_ino));
    }
    if (error)
        return std::nullopt;
    return entries;
}
// How long the first half of a move waits for its pair before it counts as a move to an unwatched place.
constexpr qint64 movePairWaitMs = 200;

bool isHiddenEntry(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.mid(slash + 1).startsWith(QLatin1Char('.'));
}

QString joined(const QString& folder, const QString& name)
{
    return (folder == QLatin1String("/") ? QString("") : folder) + QLatin1Char('/') + name;
}

// True when path is folder or lies below it, by whole components.
bool isAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

// One inotify instance for every presenter, so both halves of a move between two watched folders
// (the cookie pair) arrive in order on one descriptor. Watches are shared by inode: the kernel hands
// out one watch per folder, so each keeps a use count, and its mask only grows while it lives.
class FilePresenterHub {
public:
    static FilePresenterHub& instance()
    {
        // Left alive at exit: its thread waits on the descriptor for the life of the process.
        static FilePresenterHub* hub = new FilePresenterHub;
        return *hub;
    }

    bool start(const std::shared_ptr<FilePresenter>& presenter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        FilePresenter::Private& p = *presenter->d;
        if (p.watching)
            return true;
        if (m_fd < 0 || !watchParentFor(p))
            return false;
        if (p.watchesContents || !p.scopes.isEmpty())
            watchContentsFor(p);
        p.watching = true;
        // A presenter started again after a stop is still listed (compared by owner, without
        // locking the weak entries here).
        const bool listed
            = std::any_of(m_presenters.cbegin(), m_presenters.cend(), [&](const std::weak_ptr<FilePresenter>& w) {
                  return !w.owner_before(presenter) && !presenter.owner_before(w);
              });
        if (!listed)
            m_presenters.append(presenter);
        return true;
    }

    void stop(FilePresenter::Private& p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        unwatchParentFor(p);
        unwatchContentsFor(p);
        p.watching = false;
        m_presenters.removeIf([](const std::weak_ptr<FilePresenter>& w) { return w.expired(); });
    }

    void watchFolder(FilePresenter::Private& p, const QString& folder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QPair<QString, bool> scope(QDir::cleanPath(folder), false);
        if (p.scopes.contains(scope))
            return;
        p.scopes.append(scope);
        if (p.watching)
            addScopeWatch(p, scope.first, false);
    }

    void unwatchFolder(FilePresenter::Private& p, const QString& folder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QString clean = QDir::cleanPath(folder);
        if (!p.scopes.removeOne(QPair<QString, bool>(clean, false)) || !p.watching)
            return;
        const QString resolved = resolvedFolder(clean);
        if (resolved != resolvedFolder(p.path) && p.polled.remove(resolved) > 0)
            return;
        for (const int wd : std::as_const(p.scopeWatches)) {
            // The presenter's own folder keeps its watch while its contents are watched.
            if (wd == p.contentWatch || folderOf(wd) != resolved)
                continue;
            p.scopeWatches.remove(wd);
            p.deepWatches.remove(wd);
            releaseWatch(wd, true);
            return;
        }
    }

    // From the presenter's destructor: its entry in the list has already expired.
    void forget(FilePresenter::Private& p) { stop(p); }

    std::mutex& mutex() { return m_mutex; }

private:
    struct Watch {
        QString folder;
        int uses = 0;
        int contentUses = 0;
        bool trash = false;
    };

    struct PendingMove {
        QString from;
        int wd = -1;
        qint64 at = 0;
    };

    // One report to one presenter, made under the lock and delivered after it on the presenter's queue.
    struct Report {
        std::weak_ptr<FilePresenter> presenter;
        std::shared_ptr<DispatchQueue> queue;
        std::function<void()> call;
    };

    // One round of reports: made under the lock, delivered on the presenters' queues once it is let
    // go. The presenters met are held past the lock: one whose last owner lets go meanwhile is
    // destroyed after the round, and its destructor takes the lock.
    class ReportRound {
    public:
        explicit ReportRound(FilePresenterHub& hub)
            : m_hub(hub)
            , m_lock(hub.m_mutex)
        { }
        ~ReportRound()
        {
            m_lock.unlock();
            deliver(m_reports);
        }
        ReportRound(const ReportRound&) = delete;
        ReportRound& operator=(const ReportRound&) = delete;

        // Calls visit(p, add) for each watching presenter; add(call) reports call to that presenter.
        template <class Visit> void forEachWatching(Visit visit)
        {
            for (const std::weak_ptr<FilePresenter>& weak : std::as_const(m_hub.m_presenters)) {
                const std::shared_ptr<FilePresenter> presenter = weak.lock();
                m_held.append(presenter);
                if (!presenter || !presenter->d->watching)
                    continue;
                FilePresenter::Private& p = *presenter->d;
                visit(p, [&](std::function<void()> call) { m_reports.append({ weak, p.queue, std::move(call) }); });
            }
        }

        const QList<std::shared_ptr<FilePresenter>>& held() const { return m_held; }

    private:
        FilePresenterHub& m_hub;
        QList<std::shared_ptr<FilePresenter>> m_held;
        QList<Report> m_reports;
        std::unique_lock<std::mutex> m_lock;
    };

    FilePresenterHub()
    {
        m_clock.start();
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_fd >= 0)
            std::thread([this] { run(); }).detach();
    }

    static QString resolvedFolder(const QString& folder)
    {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    }

    // The Trash "files" folders a move of path could land in; the home one is made when missing,
    // so the first trashing of a folder is seen.
    static QStringList trashFoldersFor(const QString& path)
    {
        QStringList folders;
        const QString home = homeTrashFilesPath();
        QDir().mkpath(home);
        folders.append(home);
        if (const std::optional<VolumeInfo> v = Volumes::volumeForPath(path)) {
            const QString root = v->mountPoint == QLatin1String("/") ? QString("") : v->mountPoint;
            const QString uid = QString::number(::getuid());
            const QStringList candidates { root + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files"),
                root + QStringLiteral("/.Trash/") + uid + QStringLiteral("/files") };
            for (const QString& f : candidates) {
                if (QFileInfo(f).isDir())
                    folders.append(f);
            }
        }
        return folders;
    }

    // The watch of folder, taken once more; -1 when it cannot be watched.
    int addWatch(const QString& folder, uint32_t mask, bool trash)
    {
        const QString resolved = resolvedFolder(folder);
        // IN_MASK_ADD: a folder watched for its moves by one presenter and for its contents by
        // another keeps both.
        const int wd = watchLimitReached ? -1
                                         : ::inotify_add_watch(m_fd, QFile::encodeName(resolved).constData(),
                                             mask | IN_MOVE | IN_ONLYDIR | IN_MASK_ADD);
        m_lastWatchLimited = wd < 0 && (watchLimitReached || errno == ENOSPC);
        if (wd < 0)
            return -1;
        Watch& w = m_watches[wd];
        if (w.uses == 0)
            w.folder = resolved;
        w.trash = w.trash || trash;
        ++w.uses;
        return wd;
    }

    void releaseWatch(int wd, bool content)
    {
        const auto it = m_watches.find(wd);
        if (it == m_watches.end())
            return;
        if (content)
            --it->contentUses;
        if (--it->uses <= 0) {
            ::inotify_rm_watch(m_fd, wd);
            m_watches.erase(it);
        }
    }

    bool watchParentFor(FilePresenter::Private& p)
    {
        const QFileInfo info(p.path);
        const QString parent = resolvedFolder(info.absolutePath());
        p.matchPath = joined(parent, info.fileName());
        const int parentWd = addWatch(parent, 0, false);
        if (parentWd < 0) {
            // Without a watch left to take, the folder's own moves go unseen; its contents are polled.
            p.parentWatches.clear();
            return m_lastWatchLimited && (p.watchesContents || !p.scopes.isEmpty());
        }
        p.parentWatches = { parentWd };
        for (const QString& trash : trashFoldersFor(p.path)) {
            const int wd = addWatch(trash, 0, true);
            if (wd >= 0)
                p.parentWatches.append(wd);
        }
        return true;
    }

    void unwatchParentFor(FilePresenter::Private& p)
    {
        for (const int wd : std::as_const(p.parentWatches))
            releaseWatch(wd, false);
        p.parentWatches.clear();
    }

    void watchContentsFor(FilePresenter::Private& p)
    {
        if (p.watchesContents)
            p.contentWatch = addScopeWatch(p, p.path, false);
        for (const QPair<QString, bool>& scope : std::as_const(p.scopes))
            watchTree(p, scope.first, scope.second, nullptr);
    }

    // One content watch of folder for p, taken once however often asked; -1 past the cap or when
    // the folder cannot be watched nor read, polledWatch when it is read again every
    // pollIntervalMs instead (the watch limit is reached, or a network file system).
    int addScopeWatch(FilePresenter::Private& p, const QString& folder, bool deep)
    {
        if (p.scopeWatches.size() + p.polled.size() >= FilePresenter::maxWatches)
            return -1;
        const bool network = isNetworkFileSystem(folder);
        const int wd = network ? -1 : addWatch(folder, contentMask, false);
        if (wd < 0)
            return network || m_lastWatchLimited ? addPolledFolder(p, folder, deep) : -1;
        if (p.scopeWatches.contains(wd)) {
            releaseWatch(wd, false); // held already: give the extra use back
        } else {
            p.scopeWatches.insert(wd);
            ++m_watches[wd].contentUses;
        }
        if (deep)
            p.deepWatches.insert(wd);
        return wd;
    }

    int addPolledFolder(FilePresenter::Private& p, const QString& folder, bool deep)
    {
        const QString resolved = resolvedFolder(folder);
        std::optional<QHash<QString, quint64>> entries = readPolledFolder(resolved);
        if (!entries)
            return -1;
        FilePresenter::Private::PolledFolder& polled = p.polled[resolved];
        polled.deep = polled.deep || deep;
        polled.entries = std::move(*entries);
        if (m_nextPoll < 0) {
            m_nextPoll = m_clock.elapsed() + pollIntervalMs;
            // The reading thread may wait without a time limit: it takes the new one now.
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        }
        return polledWatch;
    }

    // Watches folder, and with deep every folder below it (links not followed, hidden folders left
    // out, up to the cap). entries, when given, gets every visible entry found below folder: what
    // was made there before the watches.
    void watchTree(FilePresenter::Private& p, const QString& folder, bool deep, QStringList* entries)
    {
        const int top = addScopeWatch(p, folder, deep);
        if ((top < 0 && top != polledWatch) || (!deep && !entries))
            return;
        const QString base = top == polledWatch ? resolvedFolder(folder) : folderOf(top);
        namespace fs = std::filesystem;
        std::error_code error;
        const auto options = fs::directory_options::skip_permission_denied;
        if (!deep) {
            for (fs::directory_iterator it(fs::path(QFile::encodeName(base).toStdString()), options, error), end;
                 !error && it != end; it.increment(error)) {
                const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
                if (!name.startsWith(QLatin1Char('.')))
                    entries->append(joined(base, name));
            }
            return;
        }
        fs::recursive_directory_iterator it(fs::path(QFile::encodeName(base).toStdString()), options, error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            const QString path = QFile::decodeName(QByteArray::fromStdString(it->path().string()));
            if (isHiddenEntry(path)) {
                it.disable_recursion_pending();
                continue;
            }
            if (entries)
                entries->append(path);
            std::error_code kindError;
            if (it->is_directory(kindError) && !it->is_symlink(kindError)) {
                if (const int wd = addScopeWatch(p, path, true); wd < 0 && wd != polledWatch)
                    it.disable_recursion_pending();
            }
        }
    }

    void unwatchContentsFor(FilePresenter::Private& p)
    {
        for (const int wd : std::as_const(p.scopeWatches))
            releaseWatch(wd, true);
        p.scopeWatches.clear();
        p.deepWatches.clear();
        p.polled.clear();
        p.contentWatch = -1;
    }

    // A folder appeared inside the watch wd: the presenters that watch wd deeply watch it too, and,
    // when it was made there (not moved in, which is reported as a whole), hear of what was made
    // inside it before their watch began.
    void newFolder(int wd, const QString& path, bool made)
    {
        ReportRound round(*this);
        round.forEachWatching([&](FilePresenter::Private& p, const auto& add) {
            if (!p.deepWatches.contains(wd))
                return;
            QStringList entries;
            watchTree(p, path, true, made ? &entries : nullptr);
            if (!p.subitemAppeared)
                return;
            for (const QString& entry : std::as_const(entries))
                add([handler = p.subitemAppeared, entry] { handler(entry); });
        });
    }

    // A watched folder was deleted: the presenter whose own folder it was hears of a change of it.
    void folderDeleted(int wd)
    {
        ReportRound round(*this);
        round.forEachWatching([&](FilePresenter::Private& p, const auto& add) {
            if (p.contentWatch == wd && wd >= 0 && p.subitemChanged)
                add([handler = p.subitemChanged, path = p.path] { handler(path); });
        });
    }

    // The folder of a presenter's own contents watch had its attributes changed.
    void folderAttributesChanged(int wd)
    {
        ReportRound round(*this);
        round.forEachWatching([&](FilePresenter::Private& p, const auto& add) {
            if (p.contentWatch == wd && wd >= 0 && p.itemChanged)
                add(p.itemChanged);
        });
    }

    QString folderOf(int wd) const
    {
        const auto it = m_watches.constFind(wd);
        return it == m_watches.constEnd() ? QString() : it->folder;
    }

    // Calls make for every watching presenter whose contents watch is wd, and delivers what it adds.
    template <class Make> void reportToContents(int wd, Make make)
    {
        ReportRound round(*this);
        round.forEachWatching([&](FilePresenter::Private& p, const auto& add) {
            if (wd < 0 || !p.scopeWatches.contains(wd))
                return;
            if (std::function<void()> call = make(p))
                add(std::move(call));
        });
    }

    static void deliver(const QList<Report>& reports)
    {
        for (const Report& r : reports) {
            if (!r.queue)
                continue;
            r.queue->async([weak = r.presenter, call = r.call] {
                if (const auto alive = weak.lock())
                    call();
            });
        }
    }

    void reportChanged(int wd, const QString& path)
    {
        if (isHiddenEntry(path))
            return;
        reportToContents(wd, [&](FilePresenter::Private& p) -> std::function<void()> {
            if (!p.subitemChanged)
                return {};
            return [handler = p.subitemChanged, path] { handler(path); };
        });
    }

    void reportAppeared(int wd, const QString& path)
    {
        if (isHiddenEntry(path))
            return;
        reportToContents(wd, [&](FilePresenter::Private& p) -> std::function<void()> {
            if (!p.subitemAppeared)
                return {};
            return [handler = p.subitemAppeared, path] { handler(path); };
        });
    }

    void reportSubitemMoved(int wd, const QString& from, const QString& to)
    {
        reportToContents(wd, [&](FilePresenter::Private& p) -> std::function<void()> {
            if (!p.subitemMoved)
                return {};
            return [handler = p.subitemMoved, from, to] { handler(from, to); };
        });
    }

    // A move from one watched folder (fromWd) to another or the same (toWd), as the presenters of
    // their contents see it: a hidden side lies outside the set.
    void subitemsMoved(int fromWd, const QString& from, int toWd, const QString& to)
    {
        const bool fromSeen = !isHiddenEntry(from);
        const bool toSeen = !isHiddenEntry(to);
        if (fromWd == toWd) {
            if (fromSeen && toSeen)
                reportSubitemMoved(fromWd, from, to);
            else if (fromSeen)
                reportChanged(fromWd, from); // visible → hidden: gone from the set
            else if (toSeen)
                reportSubitemMoved(toWd, QString(), to); // hidden → visible: a move in
            return;
        }
        if (fromSeen)
            reportSubitemMoved(fromWd, from, to);
        if (toSeen)
            reportSubitemMoved(toWd, fromSeen ? from : QString(), to);
    }

    void reportRescan()
    {
        ReportRound round(*this);
        round.forEachWatching([&](FilePresenter::Private& p, const auto& add) {
            if (!p.scopeWatches.isEmpty() && p.needsRescan)
                add(p.needsRescan);
        });
    }

    // A watched folder moved: the watches at and below it follow their inodes, so their stored paths
    // follow the move by whole leading components.
    void rewriteWatchPaths(const QString& from, const QString& to)
    {
        for (Watch& w : m_watches) {
            if (isAtOrBelow(w.folder, from))
                w.folder = to + w.folder.mid(from.size());
        }
        for (const std::weak_ptr<FilePresenter>& weak : std::as_const(m_presenters)) {
            const std::shared_ptr<FilePresenter> presenter = weak.lock();
            if (!presenter)
                continue;
            QHash<QString, FilePresenter::Private::PolledFolder>& polled = presenter->d->polled;
            for (const QString& folder : polled.keys()) {
                if (isAtOrBelow(folder, from))
                    polled.insert(to + folder.mid(from.size()), polled.take(folder));
            }
        }
    }

    void moved(const QString& from, const QString& to, bool intoTrash)
    {
        ReportRound round(*this);
        rewriteWatchPaths(from, to);
        round.forEachWatching([&](FilePresenter::Private& p, const auto& add) {
            if (p.matchPath != from)
                return;
            if (intoTrash && p.removed)
                add([handler = p.removed, old = p.path] { handler(old); });
            else if (!intoTrash && p.renamed)
                add([handler = p.renamed, old = p.path, to] { handler(old, to); });
            if (!intoTrash) {
                // Follow the folder to where it went; its contents watch follows by itself.
                unwatchParentFor(p);
                p.path = to;
                if (!watchParentFor(p))
                    p.watching = false;
            }
        });
    }

    qint64 pollTimeout() const
    {
        qint64 earliest = std::numeric_limits<qint64>::max();
        for (const PendingMove& m : m_pendingMoves)
            earliest = std::min(earliest, m.at + movePairWaitMs);
        if (const qint64 next = m_nextPoll.load(); next >= 0)
            earliest = std::min(earliest, next);
        if (earliest == std::numeric_limits<qint64>::max())
            return -1;
        return std::max<qint64>(0, earliest - m_clock.elapsed());
    }

    // Reads the polled folders of every presenter again: a name that is new or names another
    // inode now appeared, a name gone is a change at a path where nothing is. A new folder of a
    // deep one is polled in turn, its entries reported as appeared; a folder that can no longer be
    // read reports its entries gone and is dropped. The disk is read outside the lock.
    void pollFolders()
    {
        const qint64 next = m_nextPoll.load();
        if (next < 0 || m_clock.elapsed() < next)
            return;
        QSet<QString> folders;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const std::weak_ptr<FilePresenter>& weak : std::as_const(m_presenters)) {
                if (const std::shared_ptr<FilePresenter> presenter = weak.lock(); presenter && presenter->d->watching) {
                    for (auto it = presenter->d->polled.cbegin(); it != presenter->d->polled.cend(); ++it)
                        folders.insert(it.key());
                }
            }
        }
        QHash<QString, std::optional<QHash<QString, quint64>>> read;
        for (const QString& folder : std::as_const(folders))
            read.insert(folder, readPolledFolder(folder));
        ReportRound round(*this);
        round.forEachWatching([&](FilePresenter::Private& p, const auto& add) {
            const auto report = [&](const FilePresenter::SubitemHandler& handler, const QString& path) {
                if (handler)
                    add([handler, path] { handler(path); });
            };
            for (const QString& folder : p.polled.keys()) {
                const auto found = read.constFind(folder);
                if (found == read.constEnd())
                    continue; // polled since the disk was read
                FilePresenter::Private::PolledFolder& polled = p.polled[folder];
                const QHash<QString, quint64> now = found.value().value_or(QHash<QString, quint64>());
                for (auto it = polled.entries.cbegin(); it != polled.entries.cend(); ++it) {
                    if (!now.contains(it.key()))
                        report(p.subitemChanged, joined(folder, it.key()));
                }
                const bool deep = polled.deep;
                const QHash<QString, quint64> before = std::exchange(polled.entries, now);
                if (!found.value()) {
                    p.polled.remove(folder);
                    if (folder == resolvedFolder(p.path))
                        report(p.subitemChanged, p.path);
                    continue;
                }
                for (auto it = now.cbegin(); it != now.cend(); ++it) {
                    if (before.value(it.key(), 0) == it.value())
                        continue;
                    const QString path = joined(folder, it.key());
                    report(p.subitemAppeared, path);
                    struct stat st { };
                    if (deep && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                        QStringList entries;
                        watchTree(p, path, true, &entries);
                        for (const QString& entry : std::as_const(entries))
                            report(p.subitemAppeared, entry);
                    }
                }
            }
        });
        bool anyPolled = false;
        for (const std::shared_ptr<FilePresenter>& presenter : round.held())
            anyPolled = anyPolled || (presenter && !presenter->d->polled.isEmpty());
        m_nextPoll = anyPolled ? m_clock.elapsed() + pollIntervalMs : -1;
    }

    // First halves whose pair did not come in time: moves to unwatched places. For the folder's
    // own presenter that reports nothing; for its contents, nothing is left at the old path.
    void expirePendingMoves(bool all)
    {
        const qint64 now = m_clock.elapsed();
        for (auto it = m_pendingMoves.begin(); it != m_pendingMoves.end();) {
            if (all || now - it->at >= movePairWaitMs) {
                const PendingMove m = *it;
                it = m_pendingMoves.erase(it);
                reportChanged(m.wd, m.from);
            } else {
                ++it;
            }
        }
    }

    void run()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            if (readingPaused.load()) {
                ::poll(nullptr, 0, 10);
                continue;
            }
            pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
            const int r = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, int(pollTimeout()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return;
            if (m_wakeFd >= 0 && (fds[1].revents & POLLIN)) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t taken = ::read(m_wakeFd, &count, sizeof count);
            }
            if (r == 0 || !(fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) {
                expirePendingMoves(false);
                pollFolders();
                continue;
            }
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event)) + ev->len;
                if (at > n)
                    break;
                handle(*ev);
            }
            expirePendingMoves(false);
            pollFolders();
        }
    }

    void handle(const inotify_event& ev)
    {
        if (ev.mask & IN_Q_OVERFLOW) {
            // Pairs can no longer be told: whoever watches contents reads them again.
            m_pendingMoves.clear();
            m_created.clear();
            reportRescan();
            return;
        }
        if (ev.mask & IN_DELETE_SELF) {
            folderDeleted(ev.wd);
            return;
        }
        if (ev.mask & IN_IGNORED) {
            // The folder is gone or unmounted: its watch is void, and nothing is reported.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_watches.remove(ev.wd);
            return;
        }
        if (ev.len == 0) {
            if (ev.mask & IN_ATTRIB)
                folderAttributesChanged(ev.wd);
            return;
        }
        QString folder;
        bool trash = false;
        bool contents = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_watches.constFind(ev.wd);
            if (it != m_watches.constEnd()) {
                folder = it->folder;
                trash = it->trash;
                contents = it->contentUses > 0;
            }
        }
        if (folder.isEmpty())
            return;
        const QString path = joined(folder, QFile::decodeName(QByteArray(ev.name)));
        if (ev.mask & IN_MOVED_FROM) {
            m_pendingMoves.insert(ev.cookie, { path, ev.wd, m_clock.elapsed() });
            m_created.remove(path);
            return;
        }
        if (ev.mask & IN_MOVED_TO) {
            const auto pending = m_pendingMoves.find(ev.cookie);
            if (pending == m_pendingMoves.end()) {
                if (contents && !isHiddenEntry(path)) {
                    reportSubitemMoved(ev.wd, QString(), path);
                    if (ev.mask & IN_ISDIR)
                        newFolder(ev.wd, path, false);
                }
                return;
            }
            const PendingMove from = *pending;
            m_pendingMoves.erase(pending);
            moved(from.from, path, trash);
            subitemsMoved(from.wd, from.from, ev.wd, path);
            if ((ev.mask & IN_ISDIR) && contents && !isHiddenEntry(path))
                newFolder(ev.wd, path, false);
            return;
        }
        if (!contents)
            return;
        if (ev.mask & IN_CREATE) {
            struct stat st { };
            const bool regular = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
            // A file shows once written and closed, never half-written; anything else at once.
            if (regular && !(ev.mask & IN_ISDIR)) {
                m_created.insert(path);
            } else {
                reportAppeared(ev.wd, path);
                if ((ev.mask & IN_ISDIR) && !isHiddenEntry(path))
                    newFolder(ev.wd, path, true);
            }
        } else if (ev.mask & IN_CLOSE_WRITE) {
            if (m_created.remove(path))
                reportAppeared(ev.wd, path);
            else
                reportChanged(ev.wd, path);
        } else if (ev.mask & IN_ATTRIB) {
            if (!m_created.contains(path))
                reportChanged(ev.wd, path);
        } else if (ev.mask & IN_DELETE) {
            m_created.remove(path);
            reportChanged(ev.wd, path);
        }
    }

    std::mutex m_mutex;
    int m_fd = -1;
    int m_wakeFd = -1; // wakes the reading thread when a folder is first polled
    QHash<int, Watch> m_watches;
    QList<std::weak_ptr<FilePresenter>> m_presenters;
    // Read only by the reading thread.
    QHash<quint32, PendingMove> m_pendingMoves;
    QSet<QString> m_created; // new files not yet closed after writing
    QElapsedTimer m_clock;
    // When the polled folders are read next (-1: none is polled); set under the lock.
    std::atomic<qint64> m_nextPoll { -1 };
    // Guarded by the lock: whether the last failed watch failed for the system's watch limit.
    bool m_lastWatchLimited = false;
};

FilePresenter::FilePresenter(const QString& path, std::shared_ptr<DispatchQueue> queue)
    : d(std::make_unique<Private>())
{
    d->path = QDir::cleanPath(path);
    d->queue = queue ? std::move(queue) : DispatchQueue::create(QStringLiteral("filePresenter"));
}

std::shared_ptr<FilePresenter> FilePresenter::create(const QString& path, std::shared_ptr<DispatchQueue> queue)
{
    return std::shared_ptr<FilePresenter>(new FilePresenter(path, std::move(queue)));
}

FilePresenter::~FilePresenter()
{
    FilePresenterHub::instance().forget(*d);
}

void FilePresenter::setRenamedHandler(RenamedHandler handler)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->renamed = std::move(handler);
}

void FilePresenter::setRemovedHandler(RemovedHandler handler)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->removed = std::move(handler);
}

void FilePresenter::setWatchesContents(bool watches)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->watchesContents = watches;
}

void FilePresenter::setSubitemMovedHandler(RenamedHandler handler)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->subitemMoved = std::move(handler);
}

void FilePresenter::setSubitemChangedHandler(SubitemHandler handler)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->subitemChanged = std::move(handler);
}

void FilePresenter::setSubitemAppearedHandler(SubitemHandler handler)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->subitemAppeared = std::move(handler);
}

void FilePresenter::setNeedsRescanHandler(RescanHandler handler)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->needsRescan = std::move(handler);
}

void FilePresenter::setItemChangedHandler(RescanHandler handler)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    d->itemChanged = std::move(handler);
}

void FilePresenter::watchFolder(const QString& folder)
{
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
        FilePresenterHub::instance().watchFolder(*d, folder);
}

void FilePresenter::unwatchFolder(const QString& folder)
{
    if (!folder.isEmpty())
        FilePresenterHub::instance().unwatchFolder(*d, folder);
}

void FilePresenter::addContentScope(const QString& folder, bool deep)
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
        d->scopes.append({ QDir::cleanPath(folder), deep });
}

int FilePresenter::contentWatchCount() const
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    return int(d->scopeWatches.size() + d->polled.size());
}

int FilePresenter::polledFolderCount() const
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    return int(d->polled.size());
}

void FilePresenter::setReadingPaused(bool paused)
{
    readingPaused.store(paused);
}

void FilePresenter::setWatchLimitReached(bool reached)
{
    watchLimitReached.store(reached);
}

bool FilePresenter::start()
{
    if (d->path.isEmpty() || !QDir::isAbsolutePath(d->path))
        return false;
    return FilePresenterHub::instance().start(shared_from_this());
}

void FilePresenter::stop()
{
    FilePresenterHub::instance().stop(*d);
}

bool FilePresenter::isWatching() const
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    return d->watching;
}

QString FilePresenter::path() const
{
    std::lock_guard<std::mutex> lock(FilePresenterHub::instance().mutex());
    return d->path;
}

std::shared_ptr<DispatchQueue> FilePresenter::queue() const
{
    return d->queue;
}

} // namespace platform
