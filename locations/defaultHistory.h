#pragma once

#include "document/defaultHistoryInterface.h"
#include "locations/defaultHistoryItem.h"

#include "platform/Coalescer.h"
#include "platform/IndexSet.h"
#include "platform/Lockable.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QWidget;
struct viewerHistoryState;
class ftpServer;
class FileListItem;

namespace platform {
class DispatchQueue;
} // namespace platform

// Event categories of the history's pipeline, applied in the order 1, 4, 3, 5, 2.
enum historyEventCategory : int {
    historyEventStoreNew = 1,
    historyEventRemove = 2,
    historyEventRename = 3,
    historyEventStoreExisting = 4,
    historyEventResetReadMark = 5,
};

// "historySaveResult" codes of "viewerHistoryUpdateNotification".
enum historySaveResult : int {
    historySaveResultAdded = 1,
    historySaveResultRemoved = 2,
    historySaveResultRenamed = 3,
    historySaveResultUpdated = 4,
    historySaveResultReadMarksReset = 5,
};

// One queued change of the history. A record or a path names what a removal or reset acts on.
struct historyEvent {
    int eventCategory = 0;
    // The record's path (1, 4), the old path (3), or the path to act on (2, 5 by path).
    QString filePath;
    // The record to store (1, 4).
    std::shared_ptr<defaultHistoryItem> fileSaveItem;
    // The record to act on (2, 5 by record).
    std::shared_ptr<defaultHistoryItem> fileItem;
    // The new path (3).
    QString fileDestPath;
};

// What a bookmark of a record resolves to.
struct historyResolvedUrlInfo {
    bool isStale = false;
    // The path the bookmark resolved to; null when it did not resolve or lies in the Trash.
    QString resolvedPath;
};

// What the save limit removed: rows of the list sorted by date, and the open paths of their records.
struct historyLimitResult {
    platform::IndexSet removedIndexes;
    QStringList removedOpenPaths;
};

// The reading history: one record per book read in a viewer (and per movie opened from the browser),
// newest first, kept in memory and in "history.plist" in the application-support folder.
//
// Threads: the list and the pending events are guarded by the store's recursive lock. Saves queue
// their events on the caller's thread; removals and renames may be queued from any thread. Events
// queued within 0.01 s form one batch, applied as a barrier block on the concurrent queue
// "rupek.tavrin2.history.com" in the order: new records, updates, renames, read-mark resets, removals.
// The file is encoded under the lock and written outside it on that queue, so writes keep their
// order and lookups on the main thread never wait for the disk. Nothing that runs on the queue waits
// for the main thread. Notifications are posted asynchronously on the main queue.
class defaultHistory : public defaultHistoryInterface, public platform::Lockable {
public:
    // The most records the save limit allows, whatever the setting says.
    static constexpr qint64 maxSaveLimitNumber = 1000;
    // The limit when the setting has none, or none it can take.
    static constexpr qint64 defaultSaveLimitNumber = 100;
    // How many set-aside copies of unreadable history files are kept.
    static constexpr int keptUnreadableCopies = 3;
    // Events gathered before a batch runs.
    static constexpr double batchDelaySeconds = 0.01;

    // The shared store, made on first use and installed as the interface's shared instance.
    static defaultHistory& sharedInstance();

    // A store of the file at historyFilePath (null: the application-support folder's "history.plist").
    explicit defaultHistory(const QString& historyFilePath = QString());
    ~defaultHistory() override;
    defaultHistory(const defaultHistory&) = delete;
    defaultHistory& operator=(const defaultHistory&) = delete;

    // ---- Saving
    void saveHistoryAtViewer(const viewerHistoryState& state) override;
    void doSaveHistoryAtViewer(const viewerHistoryState& state);
    // Movies opened from the browser. Always NO.
    bool saveFileHistoryAtPath(const QString& path, const std::shared_ptr<FileListItem>& item);
    std::shared_ptr<defaultHistoryItem> makeHistoryItemAtViewer(const viewerHistoryState& state, const QString& keyPath,
        int networkType, const std::shared_ptr<ftpServer>& server);
    void updateHistoryItemAtViewer(const std::shared_ptr<defaultHistoryItem>& item, const viewerHistoryState& state,
        const QString& keyPath, int networkType, const std::shared_ptr<ftpServer>& server);
    std::shared_ptr<defaultHistoryItem> makeHistoryItemWithKeyPath(
        const QString& path, int networkType, const std::shared_ptr<FileListItem>& item);
    void checkLastPageOfItem(const std::shared_ptr<defaultHistoryItem>& item);

    // ---- Reading
    QList<std::shared_ptr<defaultHistoryItem>> getHistoryData();
    QList<std::shared_ptr<defaultHistoryItem>> getHistoryDataWithSearchText(const QString& searchText);
    QList<std::shared_ptr<defaultHistoryItem>> getHistoryDataOfImages();
    qint64 numberOfHistoryOfImages();
    qint64 numberOfHistory();
    qint64 numberOfHistoryWithSearchText(const QString& searchText);
    std::shared_ptr<defaultHistoryItem> getHistoryItemAtIndex(qint64 row, const QString& searchText);
    qint64 getIndexOfItem(const std::shared_ptr<defaultHistoryItem>& item, const QString& searchText);
    // Empty when the path has no record.
    platform::IndexSet getIndexesOfPath(const QString& path, const QString& searchText);
    std::shared_ptr<defaultHistoryItem> getHistoryItemAtPath(const QString& path, const QString& searchText) override;
    std::optional<defaultHistoryInfo> getHistoryInfosAtReadGroup(
        const QStringList& sourcePaths, const QString& searchText) override;
    bool isExistHistoryItemAtPath(const QString& path, const QList<std::shared_ptr<defaultHistoryItem>>& list);
    QString getOpenPathAtItem(const std::shared_ptr<defaultHistoryItem>& item);
    QString getOpenPathAtIndex(qint64 row);
    // Empty when there is none.
    QStringList getOpenPathsAtIndexes(const platform::IndexSet& rows);
    QByteArray getBookmarkFromPath(const QString& path);
    std::optional<historyResolvedUrlInfo> getResolvedUrlInfoFromItem(const std::shared_ptr<defaultHistoryItem>& item);
    std::optional<historyResolvedUrlInfo> getResolvedUrlInfoFromPath(const QString& path);
    bool volumeWasMountedAtItem(const std::shared_ptr<defaultHistoryItem>& item);
    QIcon getGenericIcon(const QString& path, bool isFolder);
    QString lastSearchText() const;
    void setLastSearchText(const QString& text);

    // ---- Other operations
    void renameHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, const QString& newPath);
    void removeWasReadStatusAtItem(const std::shared_ptr<defaultHistoryItem>& item);
    void updateSaveLimitNumber() override;
    std::unique_ptr<QMessageBox> removeAlert() override;
    bool removeHistoryFile() override;
    void renewHistory() override;
    void openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item);
    void displayNetworkFileAlert(const std::shared_ptr<defaultHistoryItem>& item, QWidget* window);
    // Applies the save limit to the live list (under the lock).
    historyLimitResult checkLimitNumber();
    QString historyPath() const;
    // The save limit as read: "historySaveLimitNumber" clamped to 0–maxSaveLimitNumber.
    static qint64 saveLimitNumber();

    // ---- Events (defaultHistoryEvents.cpp)
    void saveHistoryItem(const std::shared_ptr<defaultHistoryItem>& item);
    void removeHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, int removeCategory);
    void removeHistoryItemAtPath(const QString& path, int removeCategory) override;
    void removeHistoryAtPath(const QString& path, int removeCategory) override;
    // Elements are paths (QString) or records (std::shared_ptr<defaultHistoryItem>).
    void removeHistoryItems(const QVariantList& targets, int removeCategory);
    void removeHistoryItemAtPaths(const QStringList& paths, int removeCategory);
    void removeHistoryItemAtTarget(const QVariant& target, int removeCategory);
    static std::optional<historyEvent> getRemoveEventItemFromTarget(const QVariant& target, int removeCategory);
    void registerProcessItemsFromEventItems(const QList<historyEvent>& events);
    void renameHistoryItemAtOldPath(const QString& oldPath, const QString& newPath) override;
    void startProcessEventItemsWithDelay();
    void startProcessEventItems();
    bool processEventItems(const QList<historyEvent>& events, int category);
    void waitUntilAllEventsApplied() override;

private:
    struct storeOutcome {
        int code = 0;
        qint64 searchedRow = platform::IndexSet::NotFound;
        historyLimitResult limit;
    };
    struct removeOutcome {
        qint64 row = platform::IndexSet::NotFound;
        qint64 searchedRow = platform::IndexSet::NotFound;
    };

    // Fills item from the viewer's state with a bookmark made beforehand (none: nothing changes).
    void fillHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, const viewerHistoryState& state,
        const QString& keyPath, int networkType, const std::shared_ptr<ftpServer>& server, const QByteArray& bookmark);
    // Loads the list on first use; call before taking the lock.
    void loadHistoryIfNeeded();
    QList<std::shared_ptr<defaultHistoryItem>> readHistoryFile();
    // Where the unreadable file went; empty when it could not be moved.
    QString setAsideUnreadableFile();
    // Encodes the list under the lock and writes it; runs on the history queue.
    bool writeHistoryFile();
    // The same from any thread: a barrier block on the history queue, waited for.
    bool writeHistoryFileInOrder();
    void processPendingEvents();
    storeOutcome updateHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, const QString& path);
    removeOutcome doRemoveHistoryItemAtPath(const QString& path, bool isSaveToFile);
    bool removeHistoryItemAtIndexes(const platform::IndexSet& rows, const QString& searchText);
    void postNotificationInMainThread(const QVariantMap& userInfo, bool withUserInfo = true);
    void appendEvents(const QList<historyEvent>& events);
    // What renewing the history would change: renames found through bookmarks, removals of gone books
    // (kept while the volume that held them is away) and of repeated paths.
    QList<historyEvent> renewalEvents(
        const QList<std::shared_ptr<defaultHistoryItem>>& snapshot, const QStringList& mountRoots);
    bool nameMatchesSearchText(const std::shared_ptr<defaultHistoryItem>& item);

    void applyStores(const QList<historyEvent>& events);
    void applyRenames(const QList<historyEvent>& events);
    void applyResets(const QList<historyEvent>& events);
    void applyRemovals(const QList<historyEvent>& events);

    QString m_historyPath;
    QList<std::shared_ptr<defaultHistoryItem>> m_historyDataArray;
    QList<historyEvent> m_processItems;
    QString m_lastSearchText = QString("");
    std::atomic<bool> m_loaded { false };
    std::mutex m_loadMutex;
    std::shared_ptr<platform::DispatchQueue> m_workingQueue;
    std::unique_ptr<platform::Coalescer> m_batch;
};
