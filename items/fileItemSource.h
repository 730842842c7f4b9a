#pragma once

#include "items/fileItemSourceCodes.h"
#include "items/tavoSortDescriptor.h"
#include "platform/IndexSet.h"
#include "platform/Lockable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class FileListItem;
class FileSystemItem;
class fileItemSourceChangeBatch;
struct listedEntryFacts;
class browserControllerInterface;
struct itemSourceWalkEntry;
namespace platform {
class DispatchQueue;
class MetadataQuery;
} // namespace platform

// The flat, sorted list of browsable items the browser's content views show for one location
// (the foundation): a folder's entries, a name search through a folder and its subfolders, a
// metadata search scoped to the folder, or an FTP folder or search. A run works in the background
// on the source's own making queue, hands long listings over in batches, and reports through the
// completion callback on whatever thread reaches the report. After a run the source applies single
// file-system changes to its list and answers lookups.
//
// The list, the category list and the writer list are published as immutable snapshots: readers
// copy a pointer under the source's lock, which is held only for that copy or a swap, so the main
// thread never waits for a worker's listing, sorting or item making. Changes copy on write. No step
// of a run waits for the main thread.
class fileItemSource : public platform::Lockable, public std::enable_shared_from_this<fileItemSource> {
public:
    using itemList = std::vector<std::shared_ptr<FileListItem>>;
    using itemListSnapshot = std::shared_ptr<const itemList>;
    using itemArray = QList<std::shared_ptr<FileListItem>>;
    // (result, wasStopped, failureCode, failedItem (always null), message, stop flag)
    using completionHandler
        = std::function<void(qint32, bool, qint32, const std::shared_ptr<FileListItem>&, const QString&, bool*)>;

    // The view state given with a run's request; the listing itself does not use it.
    struct extraInfo {
        bool resetViewPoint = false;
        QPointF scrollPoint;
        std::optional<itemArray> selectedItemArray;
        QString selectedItemTitle; // null when not given
    };

    // The browser's display values a run reads. They are taken from the controller on the thread
    // that gives it (and again when a run starts on the main thread), so workers never call into
    // a window's controller.
    struct browserValues {
        bool displayOnlyMediaFile = false;
        bool displayThumbnailIcon = false;
        qint64 fileSortOrder = 0;
        bool folderIsTop = false;
    };

    static std::shared_ptr<fileItemSource> initWithItem(
        const std::shared_ptr<FileSystemItem>& item, browserControllerInterface* browserCtr);
    static std::shared_ptr<fileItemSource> initWithBrowserCtr(browserControllerInterface* browserCtr);
    // Sets abort, aborts an FTP listing in flight and stops observing the query.
    ~fileItemSource() override;
    fileItemSource(const fileItemSource&) = delete;
    fileItemSource& operator=(const fileItemSource&) = delete;

    // ---- Runs
    // Starts a run and returns at once; handler replaces the stored callback.
    void makeWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle, const QString& search,
        const std::optional<::sortDescriptor>& descriptor, completionHandler handler);
    // The same with the stored callback.
    void makeWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle, const QString& search,
        const std::optional<::sortDescriptor>& descriptor);
    // Stops the run: empties the list and reports failed (-2 when cancelled); once per run.
    void stopMakeItemSource();
    bool abort() const { return m_abort.load(); }
    // Setting it also stops a started query and aborts the FTP listing in flight.
    void setAbort(bool abort);
    bool isProgressMaking() const { return m_isProgressMaking.load(); }
    void setIsProgressMaking(bool value) { m_isProgressMaking = value; }
    bool isProgressAbort() const { return m_isProgressAbort.load(); }
    void setIsProgressAbort(bool value) { m_isProgressAbort = value; }
    bool isProgressIncrementalUpdate() const { return m_isProgressIncrementalUpdate.load(); }
    void setIsProgressIncrementalUpdate(bool value) { m_isProgressIncrementalUpdate = value; }
    completionHandler asyncCompletionHandler() const;
    // The run's number given by the manager; reports of older runs are stale.
    quint64 generation() const { return m_generation.load(); }
    void setGeneration(quint64 generation) { m_generation = generation; }

    // ---- Values
    itemListSnapshot sourceArray() const;
    qint64 numberOfItems() const;
    QString searchText() const;
    // nil or empty is stored as "".
    void setSearchText(const QString& text);
    std::optional<::sortDescriptor> sortDescriptor() const;
    void setSortDescriptor(const std::optional<::sortDescriptor>& descriptor);
    // One map per distinct non-empty category, key "defaultCategoryName".
    QList<QVariantMap> categoryItems() const;
    void setCategoryItems(const QList<QVariantMap>& items);
    QStringList writerItems() const;
    void setWriterItems(const QStringList& items);
    std::shared_ptr<FileSystemItem> foundation() const;
    // Stores a copy of item.
    void setFoundation(const std::shared_ptr<FileSystemItem>& item);
    QString fullPath() const;
    QString normalizedFullPath() const;
    qint64 networkType() const;
    qint32 extraMethodCategory() const { return m_extraMethodCategory.load(); }
    extraInfo extraInfoDict() const;
    void setBrowserCtr(browserControllerInterface* browserCtr);
    browserValues browserValuesOfRun() const;
    // The locations still to list, the one being listed first (a snapshot).
    itemArray currentItems() const;
    std::shared_ptr<FileSystemItem> currentParentFtpItem() const;

    // ---- Sorting and sub-lists
    bool rearrangeSourceArray();
    bool rearrangeSourceArrayWithSortDescriptor(const std::optional<::sortDescriptor>& descriptor);
    // Sorts array in place; false (nothing sorted) when cancelled.
    bool reorderArray(itemList& array, const std::optional<::sortDescriptor>& descriptor) const;
    // The descriptors a sort with descriptor uses.
    QList<::sortDescriptor> descriptorsForSort(const std::optional<::sortDescriptor>& descriptor) const;
    bool updateSubItems();
    // Kind 0 gives maps ("defaultCategoryName"), kind 1 strings; nothing when cancelled or another kind.
    std::optional<QVariantList> makeSubItemsWithKey(const QString& key, int kind) const;
    // Appends item when its class is exactly FileListItem.
    void addItemToArrangesSourceArray(const std::shared_ptr<FileListItem>& item);
    void removeArrangedSourceArray();
    void resetArrangedSourceArray();

    // ---- Metadata search
    void startSpotLightSearch();
    void stopSpotLightSearch();
    bool isStartSpotLightSearch() const { return m_isStartSpotLightSearch.load(); }
    bool isEndSpotLightSearch() const { return m_isEndSpotLightSearch.load(); }
    // The query, made on first use (null before).
    platform::MetadataQuery* spotLightQuery() const;

    // ---- Changes (main thread, finished source only)
    qint64 addItemAtPath(const QString& path);
    std::optional<platform::IndexSet> addItemsUnderPath(const QString& path);
    qint64 removeItem(const std::shared_ptr<FileListItem>& item);
    qint64 removeItemAtPath(const QString& path);
    std::optional<platform::IndexSet> removeItemsUnderPath(const QString& path);
    // New index, itemSourceRenamedOut or itemSourceNotFound.
    qint64 updateItemFromOldPath(const QString& oldPath, const QString& newPath, bool reorder);
    bool replaceAllOfOldPath(const QString& oldPath, const QString& newPath);
    void updateRootFromOldPath(const QString& oldPath, const QString& newPath);
    // Many changes applied to one private copy of the list and published together (null during a run).
    std::unique_ptr<fileItemSourceChangeBatch> beginChanges();

    // ---- Lookups
    // The items at path and below it (whole components, exact composed path).
    std::optional<itemList> itemsUnderPath(const QString& path) const;
    std::optional<platform::IndexSet> indexesUnderPath(const QString& path) const;
    qint64 indexOfPath(const QString& path) const;
    qint64 indexOfItem(const std::shared_ptr<FileListItem>& item) const;
    std::shared_ptr<FileListItem> itemAtIndex(qint64 index) const;
    std::shared_ptr<FileListItem> itemAtPath(const QString& path) const;

private:
    friend class fileItemSourceChangeBatch;
    struct RunState;
    explicit fileItemSource(browserControllerInterface* browserCtr);

    // Local branch
    void startLocalSource(bool spotLight, bool searchInDirectory);
    void doMakeLocalItemList();
    void listByNameSearch(const std::shared_ptr<FileListItem>& item, const QString& path);
    void listThisFolder(const std::shared_ptr<FileListItem>& item, const QString& path);
    void listByMetadataSearch(const std::shared_ptr<FileListItem>& item);
    void didFinishSpotLightSearch();
    void continueMakeLocalItemsWithItem(
        const std::shared_ptr<FileListItem>& item, std::vector<itemSourceWalkEntry> entries);
    struct localItemMaking;
    // Starts making items for the listed location item; false when the run stopped.
    bool beginLocalItemMaking(localItemMaking& making, const std::shared_ptr<FileListItem>& item);
    // Takes one walked entry; false when the run stopped or ended.
    bool takeLocalEntry(localItemMaking& making, itemSourceWalkEntry&& entry);
    // Makes the last entry and hands the rest of the list over.
    void endLocalItemMaking(localItemMaking& making);
    // Makes one entry into an item; false when the run stopped or ended.
    bool makeLocalEntry(localItemMaking& making, itemSourceWalkEntry& entry, bool isLast);
    bool arrangeLocalItemsWithItem(
        const std::shared_ptr<FileListItem>& item, itemList batch, bool isIncrementalUpdate, bool isComplete);

    // FTP branch
    void startMakeFTPSourceByItem(const std::shared_ptr<FileSystemItem>& item, bool searchInDirectory);
    void doMakeFtpItemList();
    void processMakeFtpListWithItem(
        const std::shared_ptr<FileSystemItem>& node, const std::optional<QList<QVariantMap>>& list);
    void continueMakeFtpItemsWithItem(const std::shared_ptr<FileSystemItem>& node, bool isComplete);
    std::shared_ptr<FileListItem> makeFtpItem(
        const FileSystemItem& node, const QString& name, const QVariantMap& entry);
    void queueFtpFolder(const std::shared_ptr<FileSystemItem>& folder);

    // Shared steps
    bool mergeBatchIntoList(itemList batch);
    void determinePostProcessItem(qint32 kind, bool success);
    void resumeMakeItemSource(qint32 kind);
    void report(qint32 result, bool wasStopped, qint32 code, const QString& message = QString());
    // A progress report; true when the run goes on.
    bool progress(const QString& message = QString());
    qint32 failureCodeOfNetworkType() const;
    void queueStep(std::function<void(fileItemSource&)> step);
    void publishList(itemListSnapshot list);
    void refreshBrowserValues();
    bool removeFromCurrentItems(const std::shared_ptr<FileListItem>& item);
    bool passesLocalNameFilter(const QString& name) const;
    bool passesChangeNameFilter(const QString& name) const;
    // The item a change adds at path: null when the name filter drops it or nothing is there.
    std::shared_ptr<FileListItem> makeChangedItem(const QString& path);
    // Whether an entry renamed to newPath stays listed (the name filter, media-only display, the disk).
    bool keepsRenamedEntry(const QString& newPath);
    // The entries below a folder that appeared which a name search lists too (empty without one).
    QStringList searchMatchesUnderPath(const QString& path) const;
    std::shared_ptr<FileListItem> makeLocalItem(
        const QString& path, qint64 networkType, bool isDir, const listedEntryFacts& facts) const;
    qint64 indexInList(const itemListSnapshot& list, const QString& normalizedPath) const;
    // Where each composed path and each item sits in one published list, made on first use and
    // kept until another list is published or an item's path changes in place.
    struct lookupTable;
    std::shared_ptr<const lookupTable> lookupFor(const itemListSnapshot& list) const;

    // Guarded by the source's lock.
    itemListSnapshot m_arrangedSourceArray;
    QString m_searchText = QStringLiteral("");
    std::optional<::sortDescriptor> m_sortDescriptor;
    QList<QVariantMap> m_categoryItems;
    QStringList m_writerItems;
    extraInfo m_extraInfoDict;
    // Shared, so that a progress report, made for every entry, copies a pointer instead of the callback.
    std::shared_ptr<const completionHandler> m_asyncCompletionHandler;
    std::shared_ptr<FileSystemItem> m_foundation;
    itemArray m_currentItems;
    std::shared_ptr<FileSystemItem> m_currentParentFtpItem;
    browserValues m_browserValues;
    browserControllerInterface* m_browserCtr = nullptr;
    QPointer<QObject> m_browserObject;
    bool m_browserIsObject = false;
    std::unique_ptr<RunState> m_run;
    // The newest lookup table; its own lock, so a lookup never waits for the list's writers.
    mutable std::mutex m_lookupLock;
    mutable std::shared_ptr<const lookupTable> m_lookup;

    std::shared_ptr<platform::DispatchQueue> m_makingQueue;
    std::unique_ptr<platform::MetadataQuery> m_spotLightQuery;
    quint64 m_queryObserver = 0;

    std::atomic<qint32> m_extraMethodCategory { itemSourceKindThisFolder };
    std::atomic<bool> m_isProgressMaking { false };
    std::atomic<bool> m_abort { false };
    std::atomic<bool> m_isProgressAbort { false };
    std::atomic<bool> m_isProgressIncrementalUpdate { false };
    std::atomic<bool> m_isStartSpotLightSearch { false };
    std::atomic<bool> m_isEndSpotLightSearch { true };
    std::atomic<quint64> m_generation { 0 };
};

// Changes of one batch of change events (moves, then adds, then removals), applied in the order
// given to a private working list and published as one new list by commit(): one copy and at most
// one sort for the whole batch, where applying them one at a time copied and re-sorted the whole
// list per change. Each step answers what the same change made alone at that point would answer,
// and the list published equals the list one-at-a-time application leaves. Readers on other
// threads see the list before the batch until commit() swaps it, the new one after.
//
// Moves and adds come before arrange(), which sorts once; removals and the index lookups come after
// it (removals keep the order, so no second sort). Moves and adds change the entries the view
// shows, so they are made on the main thread; arrange(), the removals and prepare() touch only the
// batch's own lists and may run on a worker while the main thread goes on; publish() is the main
// thread's again. One thread at a time.
class fileItemSourceChangeBatch {
public:
    using itemList = fileItemSource::itemList;

    struct moveResult {
        enum outcome {
            moved, // the entry took the new path
            alreadyThere, // the entry was at the new path already (a late report of a move applied)
            renamedOut, // the new name is not listed: the entry left
            notFound // no entry at the old path: the batch needs a full reload
        };
        outcome result = notFound;
        // The entry's path before the move.
        QString oldPath;
        // Another entry listed at the new path was taken out first.
        bool replacedOther = false;
    };

    explicit fileItemSourceChangeBatch(std::shared_ptr<fileItemSource> source);
    ~fileItemSourceChangeBatch();
    fileItemSourceChangeBatch(const fileItemSourceChangeBatch&) = delete;
    fileItemSourceChangeBatch& operator=(const fileItemSourceChangeBatch&) = delete;

    const std::shared_ptr<fileItemSource>& source() const { return m_source; }

    // ---- Before arrange()
    // As removing an entry listed at newPath other than item, then updateItemFromOldPath from the
    // item's path with a re-sort. eventIndex is the index the event saw; movedRowChangedPlace()
    // tells after arrange() whether any moved entry sits elsewhere now.
    moveResult moveItem(const std::shared_ptr<FileListItem>& item, const QString& newPath, qint64 eventIndex);
    // As addItemAtPath: the added entry, null when none was added.
    std::shared_ptr<FileListItem> addItemAtPath(const QString& path);
    // As addItemsUnderPath: the entries at the folder and the search's matches below it.
    itemList addItemsUnderPath(const QString& path);
    // The entries' sort values changed (new facts read): the one sort puts the list in order again,
    // and the list is published when that changed the order.
    void needsResort();

    // ---- The one sort; false when cancelled (the batch then publishes nothing)
    bool arrange();
    bool movedRowChangedPlace() const { return m_movedRowChangedPlace; }

    // ---- After arrange(): as removeItemAtPath (a one-index set) and removeItemsUnderPath
    std::optional<platform::IndexSet> removeItemAtPath(const QString& path);
    std::optional<platform::IndexSet> removeItemsUnderPath(const QString& path);

    // ---- Lookups in the working list
    std::shared_ptr<FileListItem> itemAtPath(const QString& path) const;
    bool containsItem(const std::shared_ptr<FileListItem>& item) const;
    // After arrange() (itemSourceNotFound and null before).
    qint64 indexOfItem(const std::shared_ptr<FileListItem>& item) const;
    std::shared_ptr<FileListItem> itemAtIndex(qint64 index) const;
    qint64 numberOfItems() const;

    // ---- The end
    // Publishes the working list when anything changed; false when the batch was cancelled or the
    // source's list changed meanwhile (a listing began), and then nothing is published.
    // The same as prepare(), publish() and the source's updateSubItems() in turn.
    bool commit();
    // Arranges the batch and makes the list to publish (any thread); false when cancelled.
    bool prepare();
    // Main thread, after prepare(): swaps the prepared list in when anything changed. False when
    // the batch was cancelled or is stale. Whether the sub items need remaking is changed().
    bool publish();
    bool changed() const { return m_changed; }
    // What followed the changes, for the manager's file information: the entries added (true when
    // added with a folder) and the paths renamed.
    const std::vector<std::pair<std::shared_ptr<FileListItem>, bool>>& addedItems() const { return m_added; }
    const std::vector<std::pair<QString, QString>>& renamedPaths() const { return m_renamed; }

private:
    struct arrangedList;
    qint64 workingCount() const { return qint64(m_base->size() + m_appended.size()); }
    const std::shared_ptr<FileListItem>& workingItem(qint64 w) const;
    // The working index of the entry listed at the composed path; -1 when none.
    qint64 workingIndexOfPath(const QString& normalizedPath) const;
    qint64 workingIndexOfItem(const FileListItem* item) const;
    void takeOut(qint64 w, const QString& normalizedPath);
    std::shared_ptr<FileListItem> addOne(const QString& path);
    // Removes the arranged entry at sorted position pos, answering its index before the removal.
    qint64 removeAtPosition(qint64 pos);

    std::shared_ptr<fileItemSource> m_source;
    fileItemSource::itemListSnapshot m_base;
    std::shared_ptr<const fileItemSource::lookupTable> m_table;
    itemList m_appended;
    std::vector<char> m_gone;
    // Paths whose entry changed in this batch: the working index now there, -1 for none.
    QHash<QString, qint64> m_pathOverlay;
    QHash<const FileListItem*, qint64> m_appendedIndex;
    std::vector<std::pair<qint64, qint64>> m_movedChecks; // working index, the event's index
    std::vector<std::pair<std::shared_ptr<FileListItem>, bool>> m_added;
    std::vector<std::pair<QString, QString>> m_renamed;
    std::unique_ptr<arrangedList> m_arranged;
    // The list prepare() made, swapped in by publish().
    fileItemSource::itemListSnapshot m_prepared;
    bool m_needsSort = false;
    bool m_resort = false;
    bool m_changed = false;
    bool m_failed = false;
    bool m_browserValuesRead = false;
    bool m_movedRowChangedPlace = false;
};
