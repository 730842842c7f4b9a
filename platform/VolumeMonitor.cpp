/*
 * Merges the parsed mount table with the GVfs shares into one filtered list and reports how it
 * changes. A notifier on the table file leads to reload(), one on the inotify descriptor to
 * drainInotify(); both end in feedTable(), which builds the new list, compares it with the one
 * last reported, patches that one and then calls the subscribers. The notifiers need a running
 * event loop; without one, or with watching off, changes appear only when reload() or feedTable()
 * is called.
 */
#include "platform/VolumeMonitor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPair>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

struct Volumes::Monitor::Private {
    Options options;
    QString gvfsFolder;
    QList<MountEntry> table;
    // What subscribers have been told so far; the next comparison starts from it, so it changes
    // only together with a report.
    QList<MountEntry> listed;
    QList<QPair<int, Callback>> subscribers;
    int nextToken = 1;
    int tableFd = -1;
    int inotifyFd = -1;
    int gvfsWatch = -1;
    int parentWatch = -1;
    std::unique_ptr<QSocketNotifier> tableNotifier;
    std::unique_ptr<QSocketNotifier> inotifyNotifier;

    QByteArray readTable()
    {
        if (tableFd >= 0)
            return readMountInfo(tableFd);
        QFile file(options.mountInfoPath);
        // Files under /proc report size 0, so this check stops only ordinary files; the read below
        // carries its own bound.
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxMountInfoSize)
            return QByteArray();
        return file.read(maxMountInfoSize + 1);
    }

    QList<MountEntry> shares() const
    {
        if (gvfsFolder.isEmpty())
            return {};
        const QStringList names = QDir(gvfsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        return Volumes::gvfsShareEntries(gvfsFolder, names, table);
    }

    // Watches the GVfs folder, or its parent until the folder appears.
    void watchGvfs()
    {
        if (inotifyFd < 0 || gvfsWatch >= 0)
            return;
        const QByteArray folder = QFile::encodeName(gvfsFolder);
        // IN_ONLYDIR makes the call fail when the path is no directory, which is handled like a
        // missing folder.
        gvfsWatch = ::inotify_add_watch(inotifyFd, folder.constData(),
            IN_CREATE | IN_DELETE | IN_MOVE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        // The parent watch is added once and kept. When the folder is created there, its event
        // leads back here through drainInotify(), and the folder itself gets watched.
        if (gvfsWatch < 0 && parentWatch < 0) {
            const QByteArray parent = QFile::encodeName(QFileInfo(gvfsFolder).absolutePath());
            parentWatch = ::inotify_add_watch(inotifyFd, parent.constData(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        }
    }

    void drainInotify()
    {
        // Events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The descriptor is non-blocking: once the queue is empty, read fails and the loop
            // ends instead of hanging the main thread.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                // A deleted or moved folder no longer stands at the watched path. Forgetting the
                // watch lets watchGvfs() below try the path again.
                if (ev->wd == gvfsWatch && (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)))
                    gvfsWatch = -1;
                // A name of len bytes, padding included, follows the fixed part of each event.
                at += ssize_t(sizeof(inotify_event)) + ev->len;
            }
        }
        watchGvfs();
    }
};

Volumes::Monitor::Monitor()
    : Monitor(Options())
{ }

Volumes::Monitor::Monitor(Options options)
    : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    if (!d->options.isListed)
        d->options.isListed = isListedVolume;
    // Null and empty differ here: a null folder selects the default one, an empty one turns the
    // shares off.
    d->gvfsFolder = d->options.gvfsFolder.isNull() ? defaultGvfsFolder() : QDir::cleanPath(d->options.gvfsFolder);
    if (d->options.gvfsFolder.isEmpty() && !d->options.gvfsFolder.isNull())
        d->gvfsFolder = QString("");
    if (d->options.mountInfoPath.isEmpty())
        d->options.mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    if (d->options.watch) {
        d->tableFd = ::open(QFile::encodeName(d->options.mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
        if (d->tableFd >= 0) {
            // The kernel marks the table file exceptional when a mount changes.
            d->tableNotifier = std::make_unique<QSocketNotifier>(d->tableFd, QSocketNotifier::Exception);
            QObject::connect(
                d->tableNotifier.get(), &QSocketNotifier::activated, d->tableNotifier.get(), [this] { reload(); });
        }
        if (!d->gvfsFolder.isEmpty()) {
            d->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (d->inotifyFd >= 0) {
                d->watchGvfs();
                d->inotifyNotifier = std::make_unique<QSocketNotifier>(d->inotifyFd, QSocketNotifier::Read);
                QObject::connect(
                    d->inotifyNotifier.get(), &QSocketNotifier::activated, d->inotifyNotifier.get(), [this] {
                        d->drainInotify();
                        feedTable(QByteArray());
                    });
            }
        }
    }
    // The first read comes after the watches are set up, so a mount that changes in between still
    // raises a signal. This first list is reported to nobody, as there are no subscribers yet.
    d->table = parseMountInfo(d->readTable());
    d->listed = listedVolumes(d->table, d->shares(), d->options.isListed);
}

Volumes::Monitor::~Monitor()
{
    // The notifiers must go before their descriptors are closed, or they would watch a closed
    // number.
    d->tableNotifier.reset();
    d->inotifyNotifier.reset();
    if (d->tableFd >= 0)
        ::close(d->tableFd);
    if (d->inotifyFd >= 0)
        ::close(d->inotifyFd);
}

QList<MountEntry> Volumes::Monitor::volumes() const
{
    return d->listed;
}

int Volumes::Monitor::subscribe(Callback callback)
{
    // Tokens count up from 1 and are not reused; an empty callback uses one up without being
    // stored.
    const int token = d->nextToken++;
    if (callback)
        d->subscribers.append(qMakePair(token, std::move(callback)));
    return token;
}

void Volumes::Monitor::unsubscribe(int token)
{
    d->subscribers.removeIf([token](const QPair<int, Callback>& s) { return s.first == token; });
}

void Volumes::Monitor::reload()
{
    const QByteArray text = d->readTable();
    // An unreadable table says nothing about the mounts; keep the last one rather than unmount everything.
    if (text.isEmpty() && !d->table.isEmpty())
        return;
    // Empty text gets here only when the table is empty too. The newline makes feedTable() parse
    // it rather than take its keep-the-table path.
    feedTable(text.isEmpty() ? QByteArray("\n") : text);
}

void Volumes::Monitor::feedTable(const QByteArray& table)
{
    // An empty argument keeps the table and looks at the GVfs folder again.
    if (!table.isEmpty())
        d->table = parseMountInfo(table);
    const QList<MountEntry> now = listedVolumes(d->table, d->shares(), d->options.isListed);
    const QList<VolumeChange> changes = compareVolumeLists(d->listed, now);
    if (changes.isEmpty())
        return;
    // The old list is patched rather than replaced by the new one, to keep its order: with A, B
    // listed and C, A read, B is erased and C appended, giving A, C.
    for (const VolumeChange& c : changes) {
        const auto at = std::find_if(d->listed.begin(), d->listed.end(), [&](const MountEntry& e) {
            // A renamed volume already carries its new mount point, so its entry is found under
            // the old one. The device must match too, because one mount point can hold several
            // mounts.
            const QString& point = c.kind == VolumeChange::Kind::Renamed ? c.oldMountPoint : c.volume.mountPoint;
            return e.mountPoint == point && e.device == c.volume.device;
        });
        if (c.kind == VolumeChange::Kind::Mounted)
            d->listed.append(c.volume);
        else if (at != d->listed.end() && c.kind == VolumeChange::Kind::Renamed)
            *at = c.volume;
        else if (at != d->listed.end())
            d->listed.erase(at);
    }
    // A subscriber may unsubscribe (or add one) while being told.
    const QList<QPair<int, Callback>> subscribers = d->subscribers;
    // The list is complete before the first call, so volumes() read from a callback shows the
    // changes still to be reported. Every subscriber hears one change before the next is told.
    for (const VolumeChange& c : changes) {
        for (const auto& s : subscribers)
            s.second(c);
    }
}

} // namespace platform
