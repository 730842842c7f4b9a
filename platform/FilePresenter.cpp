#include "platform/FilePresenter.h"

#include "platform/DispatchQueue.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace platform {

struct FilePresenter::Private {
    QString path; // as given, then as moved
    QString matchPath; // the same with its parent's links resolved, as the watch reports it
    QStringList watchedFolders;
    RenamedHandler renamed;
    RemovedHandler removed;
    std::shared_ptr<DispatchQueue> queue;
    bool watching = false;
};

// One inotify instance for every presenter, so both halves of a move between two watched folders
// (the cookie pair) arrive in order on one descriptor.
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
        if (m_fd < 0 || !watchFor(p))
            return false;
        p.watching = true;
        m_presenters.append(presenter);
        return true;
    }

    void stop(FilePresenter::Private& p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        unwatchFor(p);
        p.watching = false;
        m_presenters.removeIf([](const std::weak_ptr<FilePresenter>& w) { return w.expired(); });
    }

    // From the presenter's destructor: its entry in the list has already expired.
    void forget(FilePresenter::Private& p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        unwatchFor(p);
        p.watching = false;
        m_presenters.removeIf([](const std::weak_ptr<FilePresenter>& w) { return w.expired(); });
    }

    std::mutex& mutex() { return m_mutex; }

private:
    struct Watch {
        QString folder;
        int uses = 0;
        bool trash = false;
    };

    struct PendingMove {
        quint32 cookie = 0;
        QString from;
        bool active = false;
    };

    FilePresenterHub()
    {
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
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

    bool addWatch(const QString& folder, bool trash, QStringList* taken)
    {
        const QString resolved = resolvedFolder(folder);
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(resolved).constData(), IN_MOVE | IN_ONLYDIR);
        if (wd < 0)
            return false;
        Watch& w = m_watches[wd];
        if (w.uses == 0)
            w.folder = resolved;
        w.trash = w.trash || trash;
        ++w.uses;
        taken->append(resolved);
        return true;
    }

    bool watchFor(FilePresenter::Private& p)
    {
        const QFileInfo info(p.path);
        const QString parent = resolvedFolder(info.absolutePath());
        p.matchPath = (parent == QLatin1String("/") ? QString("") : parent) + QLatin1Char('/') + info.fileName();
        QStringList taken;
        if (!addWatch(parent, false, &taken))
            return false;
        for (const QString& trash : trashFoldersFor(p.path))
            addWatch(trash, true, &taken);
        p.watchedFolders = taken;
        return true;
    }

    void unwatchFor(FilePresenter::Private& p)
    {
        for (const QString& folder : std::as_const(p.watchedFolders)) {
            for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
                if (it->folder != folder)
                    continue;
                if (--it->uses <= 0) {
                    ::inotify_rm_watch(m_fd, it.key());
                    m_watches.erase(it);
                }
                break;
            }
        }
        p.watchedFolders.clear();
    }

    QString folderOf(int wd) const
    {
        const auto it = m_watches.constFind(wd);
        return it == m_watches.constEnd() ? QString() : it->folder;
    }

    void moved(const QString& from, const QString& to, bool intoTrash)
    {
        struct Report {
            std::weak_ptr<FilePresenter> presenter;
            std::shared_ptr<DispatchQueue> queue;
            FilePresenter::RenamedHandler renamed;
            FilePresenter::RemovedHandler removed;
            QString oldPath;
        };
        QList<Report> reports;
        // Held past the lock: a presenter whose last owner lets go meanwhile is destroyed here, and
        // its destructor takes the lock.
        QList<std::shared_ptr<FilePresenter>> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const std::weak_ptr<FilePresenter>& weak : std::as_const(m_presenters)) {
                const std::shared_ptr<FilePresenter> presenter = weak.lock();
                held.append(presenter);
                if (!presenter || !presenter->d->watching || presenter->d->matchPath != from)
                    continue;
                FilePresenter::Private& p = *presenter->d;
                reports.append({ weak, p.queue, p.renamed, p.removed, p.path });
                if (!intoTrash) {
                    // Follow the folder to where it went.
                    unwatchFor(p);
                    p.path = to;
                    if (!watchFor(p))
                        p.watching = false;
                }
            }
        }
        for (const Report& r : reports) {
            if (!r.queue)
                continue;
            if (intoTrash && r.removed) {
                r.queue->async([weak = r.presenter, handler = r.removed, old = r.oldPath] {
                    if (const auto alive = weak.lock())
                        handler(old);
                });
            } else if (!intoTrash && r.renamed) {
                r.queue->async([weak = r.presenter, handler = r.renamed, old = r.oldPath, to] {
                    if (const auto alive = weak.lock())
                        handler(old, to);
                });
            }
        }
    }

    void run()
    {
        alignas(inotify_event) char buffer[16384];
        PendingMove pending;
        for (;;) {
            // The two halves of a move are queued one after the other; a lone first half waits a
            // moment for its pair, then counts as a move to an unwatched place.
            pollfd pfd { m_fd, POLLIN, 0 };
            const int r = ::poll(&pfd, 1, pending.active ? 200 : -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return;
            if (r == 0) {
                pending.active = false;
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
                handle(*ev, &pending);
            }
        }
    }

    void handle(const inotify_event& ev, PendingMove* pending)
    {
        if (ev.mask & IN_Q_OVERFLOW) {
            pending->active = false;
            return;
        }
        if (ev.mask & IN_IGNORED) {
            // The folder is gone or unmounted: its watch is void, and nothing is reported.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_watches.remove(ev.wd);
            return;
        }
        if (!(ev.mask & (IN_MOVED_FROM | IN_MOVED_TO)) || ev.len == 0)
            return;
        QString folder;
        bool trash = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            folder = folderOf(ev.wd);
            trash = m_watches.value(ev.wd).trash;
        }
        if (folder.isEmpty())
            return;
        const QString path = (folder == QLatin1String("/") ? QString("") : folder) + QLatin1Char('/')
            + QFile::decodeName(QByteArray(ev.name));
        if (ev.mask & IN_MOVED_FROM) {
            *pending = { ev.cookie, path, true };
            return;
        }
        if (pending->active && pending->cookie == ev.cookie) {
            pending->active = false;
            moved(pending->from, path, trash);
        }
    }

    std::mutex m_mutex;
    int m_fd = -1;
    QHash<int, Watch> m_watches;
    QList<std::weak_ptr<FilePresenter>> m_presenters;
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
