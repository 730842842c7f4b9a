/*
 * Builds the sidebar's lists of headers, volumes, favourites, history and add entries, and keeps
 * them in step with mounts and edits. The constructor reads the stored archives and checks network
 * paths under one time limit, then subscribes to the volume monitor and the notification center.
 * Their events change m_volumes and m_favorites and post notifications for the views. The stored
 * favourites can hold more than m_favorites shows, because an unreachable one stays stored but
 * hidden; edits therefore read the stored list again and match its entries by uuid.
 */
#include "locations/sideViewItems.h"

#include "locations/locationsApplication.h"
#include "access/AppSandboxFileAccess.h"
#include "locations/sidebarIconHelper.h"
#include "platform/FileChooser.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/SystemOnlyPaths.h"
#include "platform/UserDefaults.h"
#include "support/textcontroller/textController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Gives the default order of the headers, and the set of titles a saved header list has to match.
const QStringList headerKeys { sidebarVolumesHeaderKey, sidebarFavoritesHeaderKey, sidebarHistoryHeaderKey,
    sidebarAddItemsHeaderKey };

// Names the file systems on which a stat may wait for a server. A type that is not listed is
// treated as local and is checked directly on the calling thread.
bool isNetworkMount(const platform::MountEntry& volume)
{
    static const QStringList types { QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("afpfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.gvfsd-fuse") };
    return types.contains(volume.fsType) || volume.fsType.startsWith(QLatin1String("fuse.afp"));
}

bool pathIsUnder(const QString& path, const QString& folder)
{
    // The root needs its own case: adding a slash to it gives two slashes, which ordinary absolute
    // paths do not start with.
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    // The added slash keeps /mnt/disk2 from counting as inside /mnt/disk.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Answers whether paths on network file systems exist. Each question runs on a thread of its own,
// not a shared pool's: a dead server can keep a stat waiting for good, and such a thread is left
// behind rather than holding a pool worker. The caller waits once, until every answer came or the
// one deadline of the whole start-up passed; an unanswered path counts as missing.
class boundedExistence {
public:
    // The time limit starts running here, at construction, and not at the first call of exists.
    boundedExistence(std::function<bool(const QString&)> exists, int boundMs)
        : m_state(std::make_shared<state>())
        , m_exists(std::move(exists))
        , m_deadline(boundMs)
    { }

    void ask(const QString& path)
    {
        {
            std::lock_guard lock(m_state->mutex);
            // A path already asked gets no second thread, so a volume and a favourite with the
            // same path share one answer.
            if (m_state->asked.contains(path))
                return;
            m_state->asked.insert(path, true);
        }
        // The thread owns copies of the shared state, the test and the path, because it can
        // outlive this object.
        std::thread([state = m_state, exists = m_exists, path] {
            // Runs without the lock, so a path that hangs blocks neither other answers nor the
            // waiting caller.
            const bool found = exists(path);
            std::lock_guard lock(state->mutex);
            state->answers.insert(path, found);
            state->changed.notify_all();
        }).detach();
    }

    bool exists(const QString& path)
    {
        std::unique_lock lock(m_state->mutex);
        // No thread would ever answer for a path that was not asked, so waiting for it would only
        // use up the time limit.
        if (!m_state->asked.contains(path))
            return false;
        // Every answer wakes the waiter, whichever path it is for, so the table is looked at again
        // each time. It is also looked at before the clock, so an answer that has already arrived
        // counts even after the deadline.
        while (!m_state->answers.contains(path)) {
            const qint64 left = m_deadline.remainingTime();
            if (left <= 0)
                return false;
            // The lock is released while waiting, which lets the threads store their answers. With
            // a limit of 2000 ms, a first path that takes 1500 ms leaves 500 ms for the next one.
            m_state->changed.wait_for(lock, std::chrono::milliseconds(left));
        }
        return m_state->answers.value(path);
    }

private:
    // Held by shared pointer from the object and its threads. The mutex guards both tables, and
    // asked is used as a set, its values having no meaning.
    struct state {
        std::mutex mutex;
        std::condition_variable changed;
        QHash<QString, bool> asked;
        QHash<QString, bool> answers;
    };
    std::shared_ptr<state> m_state;
    std::function<bool(const QString&)> m_exists;
    QDeadlineTimer m_deadline;
};

// Puts the shared pointer itself into the variant, so observers receive the same object the lists
// hold and can compare it by identity.
QVariant entryVariant(const std::shared_ptr<SidebarItem>& item)
{
    return QVariant::fromValue(item);
}

void post(const QString& name, const QVariantMap& userInfo)
{
    platform::NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

// Compares pointers, which suits the lists in memory. Entries read back from the settings are
// other objects and need indexOfUUID.
qsizetype indexOfEntry(const sidebarItemList& items, const std::shared_ptr<SidebarItem>& item)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i) == item)
            return i;
    }
    return -1;
}

// Finds an entry across separately decoded lists. The items in the list must not be null.
qsizetype indexOfUUID(const sidebarItemList& items, const QString& uuid)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i)->uuid() == uuid)
            return i;
    }
    return -1;
}

} // namespace

struct sideViewItems::Private {
    Options options;
    platform::UserDefaults* defaults = nullptr;
    std::unique_ptr<platform::Volumes::Monitor> monitor;
    int monitorToken = 0;
    QList<platform::NotificationCenter::Token> observers;
    // Set during start-up only: the network answers every check of that start-up shares.
    boundedExistence* startupChecks = nullptr;

    // The listed volume whose mount holds path, if it is on a network file system.
    std::optional<platform::MountEntry> networkVolumeOfPath(const QString& path) const
    {
        // Kept in a local because best points into it; for the same reason the result is returned
        // as a copy.
        const QList<platform::MountEntry> listed = monitor->volumes();
        const platform::MountEntry* best = nullptr;
        for (const platform::MountEntry& volume : listed) {
            // The deepest mount wins: for /mnt/nas/a both / and /mnt/nas match, and the longer one
            // is taken.
            if (pathIsUnder(path, volume.mountPoint) && (!best || volume.mountPoint.size() > best->mountPoint.size()))
                best = &volume;
        }
        // Only the deepest mount is judged, so a local disk mounted inside a network folder counts
        // as local.
        if (!best || !isNetworkMount(*best))
            return std::nullopt;
        return *best;
    }

    // The returned function runs on detached threads, several at a time, so a replacement given in
    // the options must be thread-safe and must not depend on objects that may go away.
    std::function<bool(const QString&)> networkTest() const
    {
        if (options.networkPathExists)
            return options.networkPathExists;
        return [](const QString& path) { return QFileInfo::exists(path); };
    }
};

sideViewItems& sideViewItems::sharedInstance()
{
    static sideViewItems* instance = new sideViewItems(); // lives until the program ends
    return *instance;
}

sideViewItems::sideViewItems()
    : sideViewItems(Options())
{ }

sideViewItems::sideViewItems(Options options)
    : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    d->defaults = d->options.defaults ? d->options.defaults : &platform::UserDefaults::standard();
    // Comes before the first archive is read, since both stored lists contain SidebarItem objects.
    SidebarItem::registerArchiveClass();

    // Headers: the saved order, or the four defaults written at once.
    const std::optional<sidebarItemList> savedHeaders
        = itemsFromArchivedData(d->defaults->dataForKey(sidebarHeaderDefaultsKey));
    // Equal size, known titles and no repeats together mean the saved list holds each header
    // exactly once, in whatever order. One bad entry brings back the default list.
    bool headersValid = savedHeaders.has_value() && savedHeaders->size() == headerKeys.size();
    if (headersValid) {
        QStringList seen;
        for (const auto& header : *savedHeaders) {
            if (header->category() != sidebarHeaderCategory || !headerKeys.contains(header->titleString())
                || seen.contains(header->titleString()))
                headersValid = false;
            seen.append(header->titleString());
        }
    }
    if (headersValid) {
        m_headerItems = *savedHeaders;
    } else {
        for (const QString& key : headerKeys)
            m_headerItems.append(SidebarItem::initHeader(key));
        d->defaults->setObject(archivedDataWithItems(m_headerItems), sidebarHeaderDefaultsKey);
    }

    // One listing rule serves the table read now and every later mount.
    platform::Volumes::Monitor::Options monitorOptions = d->options.monitor;
    const platform::Volumes::ListingPredicate base = monitorOptions.isListed
        ? monitorOptions.isListed
        : platform::Volumes::ListingPredicate(platform::Volumes::isListedVolume);
    // Wraps the given rule so that system-only mount points are left out before it is asked. The
    // options keep the unwrapped rule, which isListedVolume applies together with the same test.
    monitorOptions.isListed = [base](const platform::MountEntry& volume) {
        if (platform::isSystemOnlyPath(volume.mountPoint))
            return false;
        return base(volume);
    };
    d->monitor = std::make_unique<platform::Volumes::Monitor>(monitorOptions);

    // Every network existence question of the start-up is asked at once, under one bound.
    boundedExistence checks(d->networkTest(), d->options.existenceBoundMs);
    // Points to a local object, so it has to be cleared before the constructor ends.
    d->startupChecks = &checks;
    // Volumes and favourites are all asked before the first wait, so their delays overlap instead
    // of adding up.
    for (const platform::MountEntry& volume : d->monitor->volumes()) {
        if (isNetworkMount(volume))
            checks.ask(volume.mountPoint);
    }
    std::optional<sidebarItemList> stored = itemsFromArchivedData(d->defaults->dataForKey(favoritesListsDefaultsKey));
    if (stored) {
        for (const auto& item : *stored) {
            // Finding the volume compares path strings with the mount table and does not touch the
            // server.
            if (item->networkType() == sidebarLocal && d->networkVolumeOfPath(item->path()))
                checks.ask(item->path());
        }
    }

    // Uses startupChecks, so this is the first place where the constructor may wait.
    m_volumes = registerVolumes();

    if (stored) {
        bool repaired = false;
        for (const auto& item : *stored) {
            // The call stands left of the operator so that it runs for every entry; the other way
            // round, it would be skipped after the first repair.
            repaired = item->checkUUID() || repaired;
            if (!item->isFavorites()) {
                item->setIsFavorites(true);
                repaired = true;
            }
            // A password found in the settings moves to the credential store and leaves the file now.
            repaired = item->passwordWasInArchive() || repaired;
        }
        // Saves the full list before unreachable entries are filtered out. Saving m_favorites
        // instead would erase a favourite whose disk is not attached.
        if (repaired)
            saveFavoritesToPreferencesTarget(*stored);
        for (const auto& item : *stored) {
            if (item->networkType() == sidebarLocal && d->networkVolumeOfPath(item->path())) {
                // Its server may not answer: asking the bookmark would stat on this thread.
                if (checks.exists(item->path()))
                    m_favorites.append(item);
                // An entry that did not answer is left out of the shown list for this run but
                // stays in the settings.
                continue;
            }
            // The bookmark is tried only when the stored path no longer exists.
            if (item->isExist() || item->updatePathUsingBookmark())
                m_favorites.append(item);
        }
    }
    // From here on registerVolumes makes its own checks with a fresh time limit.
    d->startupChecks = nullptr;

    m_histories = { SidebarItem::initHistory() };
    m_addItems = { SidebarItem::initAddItems(sidebarAddLocalFolder), SidebarItem::initAddItems(sidebarAddServer) };

    // Observers are added last, so no event can reach lists that are still being filled.
    auto& center = platform::NotificationCenter::defaultCenter();
    d->observers.append(center.addObserver(sidebarItemWasRemovedNotification, nullptr,
        [this](const platform::Notification& n) { deleteItemWithNotification(n); }));
    d->observers.append(center.addObserver(sidebarItemWasRenamedNotification, nullptr,
        [this](const platform::Notification& n) { renameItemWithNotification(n); }));
    // The handler captures this object, as do the two observers above, so the destructor has to
    // withdraw all three.
    d->monitorToken = d->monitor->subscribe([this](const platform::VolumeChange& change) {
        sidebarIconHelper::volumesDidChange();
        switch (change.kind) {
        case platform::VolumeChange::Kind::Mounted:
            volumesMounted(change.volume);
            break;
        case platform::VolumeChange::Kind::Unmounted:
            volumesUnmounted(change.volume);
            break;
        case platform::VolumeChange::Kind::Renamed:
            volumesRenamed(change.oldMountPoint, change.volume);
            break;
        }
    });
}

sideViewItems::~sideViewItems()
{
    // Done while the lists still exist, because a notification arriving later would call into a
    // destroyed object.
    for (const auto token : d->observers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (d->monitor)
        d->monitor->unsubscribe(d->monitorToken);
}

// ---- Stored lists

std::optional<sidebarItemList> sideViewItems::itemsFromArchivedData(const QByteArray& data)
{
    // The size limit is applied before decoding. The empty optional means that nothing usable is
    // stored, while an empty list means a readable archive without usable entries.
    if (data.isEmpty() || data.size() > maxStoredArchiveSize)
        return std::nullopt;
    QString error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        { QStringLiteral("NSArray"), QStringLiteral("SidebarItem") }, data, &error, true);
    // Decoding without an error is not enough: the root has to be a list, as a single SidebarItem
    // is also among the accepted classes.
    if (!error.isEmpty() || root.metaType() != QMetaType::fromType<QVariantList>())
        return std::nullopt;
    sidebarItemList items;
    for (const QVariant& value : root.toList()) {
        // An element that is no entry is skipped rather than costing the others.
        if (auto item = platform::keyedObjectCast<SidebarItem>(value))
            items.append(item);
    }
    return items;
}

QByteArray sideViewItems::archivedDataWithItems(const sidebarItemList& items)
{
    QVariantList list;
    for (const auto& item : items)
        list.append(platform::keyedObjectVariant(item));
    return platform::KeyedArchiver::archivedDataWithRootObject(list);
}

sidebarItemList sideViewItems::toSaveFavroties() const
{
    // Decodes the settings on each call, so the entries returned are not the objects in
    // m_favorites, and changing one does not change the other.
    return itemsFromArchivedData(d->defaults->dataForKey(favoritesListsDefaultsKey)).value_or(sidebarItemList());
}

void sideViewItems::saveFavoritesToPreferences()
{
    saveFavoritesToPreferencesTarget(m_favorites);
}

void sideViewItems::saveFavoritesToPreferencesTarget(const sidebarItemList& items)
{
    // An empty list removes the key, so the next start finds no stored favourites rather than an
    // empty archive.
    if (items.isEmpty()) {
        d->defaults->removeObjectForKey(favoritesListsDefaultsKey);
        return;
    }
    const QByteArray data = archivedDataWithItems(items);
    // A list that cannot be archived leaves the stored one as it was.
    if (!data.isEmpty())
        d->defaults->setObject(data, favoritesListsDefaultsKey);
}

bool sideViewItems::removeItemOfUUID(const QString& uuid, sidebarItemList& items)
{
    // Searches from the end and removes one entry at most; if a uuid occurs twice, the last one
    // goes.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (items.at(i)->uuid() == uuid) {
            items.removeAt(i);
            return true;
        }
    }
    return false;
}

// ---- Volumes

platform::Volumes::Monitor& sideViewItems::volumeMonitor()
{
    return *d->monitor;
}

bool sideViewItems::isListedVolume(const platform::MountEntry& volume) const
{
    // Repeats the monitor's system-only test, because the rule kept in the options is the one
    // without it.
    if (volume.mountPoint.isEmpty() || platform::isSystemOnlyPath(volume.mountPoint))
        return false;
    const auto& base = d->options.monitor.isListed;
    return base ? base(volume) : platform::Volumes::isListedVolume(volume);
}

// Builds new entries from the current mount table and returns them; m_volumes changes only when
// the caller assigns the result.
sidebarItemList sideViewItems::registerVolumes()
{
    std::unique_ptr<boundedExistence> ownChecks;
    boundedExistence* checks = d->startupChecks;
    const QList<platform::MountEntry> listed = d->monitor->volumes();
    // Outside start-up there is no shared round of questions, so this call makes one. All network
    // volumes are asked before the loop below waits for the first.
    if (!checks) {
        ownChecks = std::make_unique<boundedExistence>(d->networkTest(), d->options.existenceBoundMs);
        checks = ownChecks.get();
        for (const platform::MountEntry& volume : listed) {
            if (isNetworkMount(volume))
                checks->ask(volume.mountPoint);
        }
    }
    sidebarItemList items;
    for (const platform::MountEntry& volume : listed) {
        if (!isListedVolume(volume))
            continue;
        // A network volume that does not answer is left out: making its entry would stat it here.
        if (isNetworkMount(volume) && !checks->exists(volume.mountPoint))
            continue;
        items.append(SidebarItem::initLocal(volume.mountPoint));
    }
    return items;
}

void sideViewItems::updateFilePresenters()
{
    updateFilePresentersInItems(m_volumes);
    updateFilePresentersInItems(m_favorites);
}

void sideViewItems::updateFilePresentersInItems(const sidebarItemList& items)
{
    for (const auto& item : items) {
        // Entries that already report being present are skipped, which allows this to run again
        // after each mount.
        if (item->category() == sidebarLocalCategory && !item->isPresent())
            item->addFilePresenter();
    }
}

void sideViewItems::removeFilePresenters()
{
    // Stays 0 when neither the option nor an installed application can give a count.
    int windows = 0;
    if (d->options.browserWindowCount)
        windows = d->options.browserWindowCount();
    else if (const locationsApplication* app = locationsApplication::shared())
        windows = app->browserWindowCount();
    // With two or more windows the presenters stay, as the lists are shared between windows. With
    // one or none they are removed.
    if (windows > 1)
        return;
    for (const auto& item : m_volumes)
        item->removeFilePresenter();
    for (const auto& item : m_favorites)
        item->removeFilePresenter();
}

void sideViewItems::volumesMounted(const platform::MountEntry& volume)
{
    if (!isListedVolume(volume))
        return;
    const auto item = SidebarItem::initLocal(volume.mountPoint);
    m_volumes.append(item);
    // The entry is in the list before observers hear of it, so the index is valid at once: a
    // fourth volume is announced with index 3.
    post(volumesWasMountedNotification,
        { { eventSidebarItemKey, entryVariant(item) }, { eventSidebarItemIndexKey, qint64(m_volumes.size() - 1) } });
    // Favourites on a returning disk are watched again.
    updateFilePresenters();
}

void sideViewItems::volumesUnmounted(const platform::MountEntry& volume)
{
    for (qsizetype i = 0; i < m_volumes.size(); ++i) {
        // A copy of the shared pointer, which keeps the entry alive for the second notification
        // after the list has let go of it.
        const auto item = m_volumes.at(i);
        if (item->path() != volume.mountPoint)
            continue;
        // Posted while the entry is still listed, so observers can look it up. The later
        // notification carries the index it had before removal.
        post(prepareVolumesWasUnmountedNotification, { { eventSidebarItemKey, entryVariant(item) } });
        m_volumes.removeAt(i);
        item->removeFilePresenter();
        post(volumesWasUnmountedNotification,
            { { eventSidebarItemKey, entryVariant(item) }, { eventSidebarItemIndexKey, qint64(i) } });
        // Must leave the loop here: the removal shifted the entries behind i, so going on would
        // skip one.
        return;
    }
}

void sideViewItems::volumesRenamed(const QString& oldPath, const platform::MountEntry& volume)
{
    // A volume that has no entry, for instance one left out because it did not answer, is renamed
    // without a notification.
    const auto item = itemInVolumesAtpath(oldPath);
    if (!item)
        return;
    post(sidebarItemRenameAnimationNotification,
        { { eventSidebarItemKey, entryVariant(item) },
            { eventSidebarItemPathsKey, QStringList { oldPath, volume.mountPoint } } });
}

std::shared_ptr<SidebarItem> sideViewItems::itemInVolumesAtpath(const QString& path) const
{
    // An exact string comparison: a trailing slash or a path inside the volume does not match. Use
    // itemInVolumesIncludesPath for the latter.
    for (const auto& item : m_volumes) {
        if (item->path() == path)
            return item;
    }
    return nullptr;
}

std::shared_ptr<SidebarItem> sideViewItems::itemInVolumesIncludesPath(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    // The volume of a path is the listed mount with the longest mount point above it; no stat needed.
    std::shared_ptr<SidebarItem> best;
    for (const auto& item : m_volumes) {
        if (pathIsUnder(path, item->path()) && (!best || item->path().size() > best->path().size()))
            best = item;
    }
    return best;
}

// ---- Entries' notifications

void sideViewItems::deleteItemWithNotification(const platform::Notification& notification)
{
    // Gives a null pointer when the key is missing or holds another type, which the next test
    // covers. Entries that are not favourites are ignored, since volumes leave through the
    // monitor.
    const auto item = notification.userInfo().value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>();
    if (item && item->isFavorites())
        deleteFavoriteItem(item);
}

void sideViewItems::renameItemWithNotification(const platform::Notification& notification)
{
    // The user info is passed on unchanged, so whoever posts the rename must already use the keys
    // that the views read.
    post(sidebarItemRenameAnimationNotification, notification.userInfo());
}

// ---- Headers and children

std::shared_ptr<SidebarItem> sideViewItems::headerItemWithTitle(const QString& key) const
{
    // Searched by title because the saved order of the headers may differ from the default one.
    for (const auto& header : m_headerItems) {
        if (header->titleString() == key)
            return header;
    }
    return nullptr;
}

std::shared_ptr<SidebarItem> sideViewItems::volumesHeaderItem() const
{
    return headerItemWithTitle(sidebarVolumesHeaderKey);
}

std::shared_ptr<SidebarItem> sideViewItems::favoritesHeaderItem() const
{
    return headerItemWithTitle(sidebarFavoritesHeaderKey);
}

std::shared_ptr<SidebarItem> sideViewItems::historiesHeaderItem() const
{
    return headerItemWithTitle(sidebarHistoryHeaderKey);
}

std::shared_ptr<SidebarItem> sideViewItems::addItemsHeaderItem() const
{
    return headerItemWithTitle(sidebarAddItemsHeaderKey);
}

bool sideViewItems::isHeaderItem(const std::shared_ptr<SidebarItem>& item) const
{
    // Goes by identity, so another entry that merely has a header's title is not a header.
    return item && indexOfEntry(m_headerItems, item) >= 0;
}

std::shared_ptr<SidebarItem> sideViewItems::headerItemAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_headerItems.size() ? m_headerItems.at(index) : nullptr;
}

// Returns the member list itself and not a copy, so changes made through the pointer change the
// model. An unknown key gives null.
sidebarItemList* sideViewItems::itemsWithHeaderTitle(const QString& key)
{
    if (key == sidebarVolumesHeaderKey)
        return &m_volumes;
    if (key == sidebarFavoritesHeaderKey)
        return &m_favorites;
    if (key == sidebarHistoryHeaderKey)
        return &m_histories;
    if (key == sidebarAddItemsHeaderKey)
        return &m_addItems;
    return nullptr;
}

sidebarItemList* sideViewItems::itemsInHeader(const std::shared_ptr<SidebarItem>& header)
{
    return header ? itemsWithHeaderTitle(header->titleString()) : nullptr;
}

sidebarItemList* sideViewItems::childrenOfItem(const std::shared_ptr<SidebarItem>& item)
{
    // A null item stands for the root of the tree, whose children are the headers.
    if (!item)
        return &m_headerItems;
    // The header test comes first because an ordinary entry may have a title equal to a header
    // key. An ordinary entry has no children, shown by null rather than an empty list.
    return isHeaderItem(item) ? itemsInHeader(item) : nullptr;
}

// ---- Favourites

bool sideViewItems::makeDefaultFavoritesFromOpenDialog()
{
    const std::shared_ptr<platform::FileChooser> chooser = platform::FileChooser::shared();
    if (!chooser)
        return false;
    platform::FileChooserRequest request;
    request.message = QCoreApplication::translate("sideViewItems",
        "Please select a folder to be used as default favorites.\nYou can easily access favorites folder from file "
        "browser.");
    request.prompt = QCoreApplication::translate("sideViewItems", "OK");
    // The home the session runs with (HOME), which may differ from the account's entry.
    request.startFolder = QDir::homePath();
    const QString chosen = platform::FileChooser::chooseOnMainThread(chooser, request);
    // An empty answer means no folder was chosen, and nothing has been changed up to this point.
    if (chosen.isEmpty())
        return false;
    AppSandboxFileAccess::fileAccess()->persistPermissionURL(QUrl::fromLocalFile(chosen));
    const auto item = SidebarItem::initLocal(chosen);
    item->setIsFavorites(true);
    m_favorites.append(item);
    // The entry is added to the stored list read afresh, since saving m_favorites would drop the
    // hidden favourites. Unlike addFavoriteItem, this posts no notification.
    sidebarItemList stored = toSaveFavroties();
    stored.append(item);
    saveFavoritesToPreferencesTarget(stored);
    return true;
}

void sideViewItems::addFavoriteItem(const std::shared_ptr<SidebarItem>& item, qint64 index)
{
    if (!item)
        return;
    sidebarItemList stored = toSaveFavroties();
    item->setIsFavorites(true);
    qsizetype position;
    // An index outside the list appends: with three favourites shown, both -1 and 7 give position
    // 3.
    if (index >= 0 && index < m_favorites.size()) {
        position = qsizetype(index);
        m_favorites.insert(position, item);
    } else {
        m_favorites.append(item);
        position = m_favorites.size() - 1;
    }
    // A negative index puts the entry behind everything stored, hidden favourites included. An
    // index that is too large places it only behind the last shown one.
    if (index < 0) {
        stored.append(item);
    } else {
        // The stored list also holds hidden favourites: place the entry after the nearest shown one
        // before it, found by uuid, or first when none precedes it.
        qsizetype storedPosition = 0;
        // Say A and C are shown and A, B, C, D are stored. Index 1 puts X after A, giving A, X, B,
        // C, D; index 9 puts it after C, giving A, B, C, X, D. Shown entries that are not stored
        // are passed over.
        for (qsizetype i = position - 1; i >= 0; --i) {
            const qsizetype found = indexOfUUID(stored, m_favorites.at(i)->uuid());
            if (found >= 0) {
                storedPosition = found + 1;
                break;
            }
        }
        stored.insert(storedPosition, item);
    }
    // Observers run before the settings are written: they find the entry in m_favorites, but
    // toSaveFavroties still returns the older list.
    post(sidebarItemAddAnimationNotification,
        { { eventSidebarItemKey, entryVariant(item) },
            { eventSidebarItemOriginalParentKey, entryVariant(favoritesHeaderItem()) },
            { eventSidebarItemIndexKey, qint64(position) } });
    saveFavoritesToPreferencesTarget(stored);
}

void sideViewItems::updateFavoriteItem(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return;
    sidebarItemList stored = toSaveFavroties();
    const qsizetype shown = indexOfEntry(m_favorites, item);
    if (shown >= 0)
        m_favorites[shown] = item;
    // The stored entry is a separate object with the old values, so it is replaced by uuid. An
    // entry that was never stored is not added here.
    const qsizetype found = indexOfUUID(stored, item->uuid());
    if (found >= 0) {
        stored[found] = item;
        saveFavoritesToPreferencesTarget(stored);
    }
    // Sent even if neither list contains the entry, so a view can refresh it in any case.
    post(sidebarItemUpdateAnimationNotification, { { eventSidebarItemKey, entryVariant(item) } });
}

void sideViewItems::deleteFavoriteItem(const std::shared_ptr<SidebarItem>& item)
{
    // An entry that is hidden or already removed is not found here, and a second request for it
    // does nothing.
    const qsizetype index = indexOfEntry(m_favorites, item);
    if (index < 0)
        return;
    // Announced while the entry still has its place. The notification after the removal carries
    // just the old index and the parent.
    post(prepareSidebarItemRemoveAnimationNotification, { { eventSidebarItemKey, entryVariant(item) } });
    sidebarItemList stored = toSaveFavroties();
    m_favorites.removeAt(index);
    item->removeFilePresenter();
    const bool wasStored = removeItemOfUUID(item->uuid(), stored);
    post(sidebarItemRemoveAnimationNotification,
        { { eventSidebarItemIndexKey, qint64(index) },
            { eventSidebarItemOriginalParentKey, entryVariant(favoritesHeaderItem()) } });
    // The settings are left alone when the uuid was not among the stored favourites.
    if (wasStored)
        saveFavoritesToPreferencesTarget(stored);
}

void sideViewItems::moveItemFromIndex(qint64 from, qint64 to, const std::shared_ptr<SidebarItem>& fromParent,
    const std::shared_ptr<SidebarItem>& toParent)
{
    // Only the source index is tested; the target is passed to observers as given.
    if (from < 0)
        return;
    // The indexes travel as a pair, source first. A parent that is null leaves its key out
    // altogether, so observers have to allow for a missing one.
    QVariantMap info { { eventSidebarItemIndexesKey, QVariant::fromValue(QList<qint64> { from, to }) } };
    if (fromParent)
        info.insert(eventSidebarItemOriginalParentKey, entryVariant(fromParent));
    if (toParent)
        info.insert(eventSidebarItemTargetParentKey, entryVariant(toParent));
    post(sidebarItemMoveAnimationNotification, info);
}
