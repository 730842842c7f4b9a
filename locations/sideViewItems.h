#pragma once

#include "locations/SidebarItem.h"
#include "platform/NotificationCenter.h"
#include "platform/VolumeMonitor.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
} // namespace platform

// Names and user-info keys of the notifications the model posts (object none).
inline const QString prepareSidebarItemRemoveAnimationNotification
    = QStringLiteral("prepareSidebarItemRemoveAnimation");
inline const QString sidebarItemRemoveAnimationNotification = QStringLiteral("sidebarItemRemoveAnimation");
inline const QString sidebarItemAddAnimationNotification = QStringLiteral("sidebarItemAddAnimation");
inline const QString sidebarItemUpdateAnimationNotification = QStringLiteral("sidebarItemUpdateAnimation");
inline const QString sidebarItemMoveAnimationNotification = QStringLiteral("sidebarItemMoveAnimation");
inline const QString sidebarItemRenameAnimationNotification = QStringLiteral("sidebarItemRenameAnimation");
inline const QString volumesWasMountedNotification = QStringLiteral("volumesWasMounted");
inline const QString prepareVolumesWasUnmountedNotification = QStringLiteral("prepareVolumesWasUnmounted");
inline const QString volumesWasUnmountedNotification = QStringLiteral("volumesWasUnmounted");
inline const QString eventSidebarItemIndexKey = QStringLiteral("eventSidebarItemIndex");
inline const QString eventSidebarItemIndexesKey = QStringLiteral("eventSidebarItemIndexes");
inline const QString eventSidebarItemOriginalParentKey = QStringLiteral("eventSidebarItemOriginalParent");
inline const QString eventSidebarItemTargetParentKey = QStringLiteral("eventSidebarItemTargetParent");
// Settings keys of the sidebar.
inline const QString sidebarHeaderDefaultsKey = QStringLiteral("sidebarHeader");
inline const QString favoritesListsDefaultsKey = QStringLiteral("favoritesLists");

using sidebarItemList = QList<std::shared_ptr<SidebarItem>>;

// The one model behind the sidebar of every browser window: the section headers in the user's
// order, the user's mounted volumes, the favourites (shown, and stored in "favoritesLists" with the
// ones whose folder is missing this run), the reading-history entry and the two "add" rows. Lives on
// the main thread. Every change is announced on the default notification centre; entries travel as
// std::shared_ptr<SidebarItem> in QVariants, index pairs as QList<qint64>.
//
// An unplugged disk never costs a favourite: an unmount deletes nothing, every write of
// "favoritesLists" starts from the stored list matched by uuid, and existence checks on network
// file systems run off the main thread under one bound for the whole start-up (a path that does not
// answer counts as missing for this run).
class sideViewItems {
public:
    // Stored sidebar values larger than this are not ours.
    static constexpr qsizetype maxStoredArchiveSize = 4 * 1024 * 1024;
    // The bound of all start-up existence checks on network file systems together.
    static constexpr int startupExistenceBoundMs = 2000;

    struct Options {
        // The mount table, GVfs folder and listing predicate of the volume list (its predicate null:
        // the system's). The model adds the system-folder test on top.
        platform::Volumes::Monitor::Options monitor;
        // The existence test of paths on network file systems, run off the main thread; null: stat.
        std::function<bool(const QString& path)> networkPathExists;
        int existenceBoundMs = startupExistenceBoundMs;
        // Open browser windows (removeFilePresenters acts only with at most one); null: the application's.
        std::function<int()> browserWindowCount;
        // null: the application's settings.
        platform::UserDefaults* defaults = nullptr;
    };

    // The model, made on first call (main thread).
    static sideViewItems& sharedInstance();

    sideViewItems();
    explicit sideViewItems(Options options);
    ~sideViewItems();
    sideViewItems(const sideViewItems&) = delete;
    sideViewItems& operator=(const sideViewItems&) = delete;

    // ---- The lists (the sidebar pane reorders headers and favourites in place)
    sidebarItemList& headerItems() { return m_headerItems; }
    void setHeaderItems(const sidebarItemList& items) { m_headerItems = items; }
    sidebarItemList& volumes() { return m_volumes; }
    void setVolumes(const sidebarItemList& items) { m_volumes = items; }
    sidebarItemList& favorites() { return m_favorites; }
    void setFavorites(const sidebarItemList& items) { m_favorites = items; }
    sidebarItemList& histories() { return m_histories; }
    void setHistories(const sidebarItemList& items) { m_histories = items; }
    sidebarItemList& addItems() { return m_addItems; }
    void setAddItems(const sidebarItemList& items) { m_addItems = items; }

    // ---- Volumes and presenters
    sidebarItemList registerVolumes();
    void updateFilePresenters();
    void updateFilePresentersInItems(const sidebarItemList& items);
    void removeFilePresenters();
    void volumesMounted(const platform::MountEntry& volume);
    void volumesUnmounted(const platform::MountEntry& volume);
    void volumesRenamed(const QString& oldPath, const platform::MountEntry& volume);
    std::shared_ptr<SidebarItem> itemInVolumesIncludesPath(const QString& path) const;
    std::shared_ptr<SidebarItem> itemInVolumesAtpath(const QString& path) const;
    // The volume monitor the model follows (tests feed it tables).
    platform::Volumes::Monitor& volumeMonitor();
    // The listing rule shared by start-up and live mounts.
    bool isListedVolume(const platform::MountEntry& volume) const;

    // ---- Entries' notifications
    void deleteItemWithNotification(const platform::Notification& notification);
    void renameItemWithNotification(const platform::Notification& notification);

    // ---- Headers and children
    qsizetype headerItemsCount() const { return m_headerItems.size(); }
    qsizetype volumesCount() const { return m_volumes.size(); }
    qsizetype favoritesCount() const { return m_favorites.size(); }
    std::shared_ptr<SidebarItem> volumesHeaderItem() const;
    std::shared_ptr<SidebarItem> favoritesHeaderItem() const;
    std::shared_ptr<SidebarItem> historiesHeaderItem() const;
    std::shared_ptr<SidebarItem> addItemsHeaderItem() const;
    bool isHeaderItem(const std::shared_ptr<SidebarItem>& item) const;
    // Null for an index outside the headers.
    std::shared_ptr<SidebarItem> headerItemAtIndex(qsizetype index) const;
    std::shared_ptr<SidebarItem> headerItemWithTitle(const QString& key) const;
    std::shared_ptr<SidebarItem> headerItemOfTitle(const QString& key) const { return headerItemWithTitle(key); }
    // The list of a header (of a key); null for another entry or key.
    sidebarItemList* itemsInHeader(const std::shared_ptr<SidebarItem>& header);
    sidebarItemList* itemsWithHeaderTitle(const QString& key);
    // Null item: the headers.
    sidebarItemList* childrenOfItem(const std::shared_ptr<SidebarItem>& item);

    // ---- Favourites
    bool makeDefaultFavoritesFromOpenDialog();
    void deleteFavoriteItem(const std::shared_ptr<SidebarItem>& item);
    void updateFavoriteItem(const std::shared_ptr<SidebarItem>& item);
    void addFavoriteItem(const std::shared_ptr<SidebarItem>& item, qint64 index);
    static bool removeItemOfUUID(const QString& uuid, sidebarItemList& items);
    void saveFavoritesToPreferences();
    void saveFavoritesToPreferencesTarget(const sidebarItemList& items);
    // A fresh copy of the stored list; empty when nothing is stored or it cannot be read.
    sidebarItemList toSaveFavroties() const;
    void moveItemFromIndex(qint64 from, qint64 to, const std::shared_ptr<SidebarItem>& fromParent,
        const std::shared_ptr<SidebarItem>& toParent);

    // The entries of a stored list value; nullopt when it is not one (wrong data, too large).
    static std::optional<sidebarItemList> itemsFromArchivedData(const QByteArray& data);
    static QByteArray archivedDataWithItems(const sidebarItemList& items);

private:
    struct Private;
    std::unique_ptr<Private> d;
    sidebarItemList m_headerItems;
    sidebarItemList m_volumes;
    sidebarItemList m_favorites;
    sidebarItemList m_histories;
    sidebarItemList m_addItems;
};
