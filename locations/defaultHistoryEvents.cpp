// The reading history's event pipeline: queuing, batching, applying and announcing changes.
#include "locations/defaultHistory.h"

#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"

#include <QSet>

namespace {

// Keys of the user info map that the apply methods fill and postNotificationInMainThread sends.
// Observers look values up by these strings, so a changed spelling breaks them without a compile
// error.
const QString historySaveResultKey = QStringLiteral("historySaveResult");
const QString fullPathKey = QStringLiteral("fullPath");
const QString fileRemoveIndexesKey = QStringLiteral("fileRemoveIndexes");
const QString fileRemovePathsKey = QStringLiteral("fileRemovePaths");
const QString fileUpdateIndexKey = QStringLiteral("fileUpdateIndex");

// Paths in first-seen order without repeats, as the notification's path sets carry them.
void addUnique(QStringList& paths, const QString& path)
{
    // The search is linear, which keeps first-seen order without a second container. Empty paths
    // are dropped here, so callers need not test for them.
    if (!path.isEmpty() && !paths.contains(path))
        paths.append(path);
}

} // namespace

// ---- Queuing

void defaultHistory::saveHistoryItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (!item)
        return;
    // The path is read once and stored in the event. If the item is renamed while the event waits,
    // the event still names the old path, and updateHistoryItem has to allow for that.
    const QString path = item->fullPath();
    if (path.isEmpty())
        return;
    // The list must be loaded before the lookup below, or a book already in the file would be
    // queued as new.
    loadHistoryIfNeeded();
    platform::synchronized(this, [&] {
        historyEvent event;
        // This category decides only in which pass of processPendingEvents the save runs. The
        // result announced to observers is worked out again in updateHistoryItem.
        event.eventCategory
            = isExistHistoryItemAtPath(path, m_historyDataArray) ? historyEventStoreExisting : historyEventStoreNew;
        event.filePath = path;
        event.fileSaveItem = item;
        m_processItems.append(event);
    });
    startProcessEventItemsWithDelay();
}

void defaultHistory::removeHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, int removeCategory)
{
    if (item)
        removeHistoryItemAtTarget(QVariant::fromValue(item), removeCategory);
}

void defaultHistory::removeHistoryItemAtPath(const QString& path, int removeCategory)
{
    if (!path.isEmpty())
        removeHistoryItemAtTarget(path, removeCategory);
}

void defaultHistory::removeHistoryAtPath(const QString& path, int removeCategory)
{
    if (path.isEmpty())
        return;
    // Resolves the path to a record now and queues the record itself, whereas
    // removeHistoryItemAtPath queues the path and leaves the lookup to the time of applying.
    // Without a matching record nothing is queued.
    removeHistoryItem(getHistoryItemAtPath(path, QString()), removeCategory);
}

void defaultHistory::removeHistoryItemAtTarget(const QVariant& target, int removeCategory)
{
    if (std::optional<historyEvent> event = getRemoveEventItemFromTarget(target, removeCategory))
        appendEvents({ *event });
}

// Turns a target, either a record or a path string, into an event. An unknown category, a null
// record or any other type gives nullopt, and the callers then queue nothing for that target.
std::optional<historyEvent> defaultHistory::getRemoveEventItemFromTarget(const QVariant& target, int removeCategory)
{
    historyEvent event;
    if (removeCategory == historyRemoveReadMark)
        event.eventCategory = historyEventResetReadMark;
    else if (removeCategory == historyRemoveRecord)
        event.eventCategory = historyEventRemove;
    else
        return std::nullopt;
    // The shared pointer type has no built-in QMetaType id, so it is compared through fromType,
    // while the string below can use its id.
    if (target.metaType() == QMetaType::fromType<std::shared_ptr<defaultHistoryItem>>()) {
        event.fileItem = target.value<std::shared_ptr<defaultHistoryItem>>();
        if (!event.fileItem)
            return std::nullopt;
    } else if (target.metaType().id() == QMetaType::QString) {
        event.filePath = target.toString();
    } else {
        return std::nullopt;
    }
    return event;
}

void defaultHistory::removeHistoryItems(const QVariantList& targets, int removeCategory)
{
    QList<historyEvent> events;
    for (const QVariant& target : targets) {
        // A target that cannot be used is skipped and the others still go through.
        if (std::optional<historyEvent> event = getRemoveEventItemFromTarget(target, removeCategory))
            events.append(*event);
    }
    // The events are handed over in one call, so they enter the queue under a single lock and one
    // pass takes them together.
    registerProcessItemsFromEventItems(events);
}

void defaultHistory::removeHistoryItemAtPaths(const QStringList& paths, int removeCategory)
{
    QList<historyEvent> events;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        if (std::optional<historyEvent> event = getRemoveEventItemFromTarget(path, removeCategory))
            events.append(*event);
    }
    registerProcessItemsFromEventItems(events);
}

void defaultHistory::registerProcessItemsFromEventItems(const QList<historyEvent>& events)
{
    // An empty list must not restart the delay for events that are already waiting.
    if (!events.isEmpty())
        appendEvents(events);
}

// Nothing is checked here. applyRenames skips the event if no record has the old path by then or
// if the new path is empty.
void defaultHistory::renameHistoryItemAtOldPath(const QString& oldPath, const QString& newPath)
{
    historyEvent event;
    event.eventCategory = historyEventRename;
    event.filePath = oldPath;
    event.fileDestPath = newPath;
    appendEvents({ event });
}

void defaultHistory::appendEvents(const QList<historyEvent>& events)
{
    // Appended at once under the lock (not by a later main-loop block), so that a wait for all
    // events at quit also sees removals queued just before it.
    platform::synchronized(this, [&] { m_processItems.append(events); });
    startProcessEventItemsWithDelay();
}

// ---- Batching

void defaultHistory::startProcessEventItemsWithDelay()
{
    // Each append restarts the batch, so a burst of changes can be gathered and applied in one
    // pass.
    m_batch->restart();
}

void defaultHistory::startProcessEventItems()
{
    // Runs as a barrier so that a pass does not overlap other work on m_workingQueue, which the
    // apply methods count on when they go through the list in several steps.
    m_workingQueue->barrierAsync([this] { processPendingEvents(); });
}

void defaultHistory::waitUntilAllEventsApplied()
{
    // The delayed start is cancelled first because the pass below takes whatever is pending. The
    // call blocks until that pass ends, so it must not be made from a block running on
    // m_workingQueue itself.
    m_batch->cancel();
    m_workingQueue->barrierSync([this] { processPendingEvents(); });
}

void defaultHistory::processPendingEvents()
{
    loadHistoryIfNeeded();
    // The queue is swapped out under the lock and applied after the lock is released. Events
    // queued meanwhile land in the emptied list and wait for the next pass.
    const QList<historyEvent> pending = platform::synchronized(this, [&] {
        QList<historyEvent> taken;
        taken.swap(m_processItems);
        return taken;
    });
    if (pending.isEmpty())
        return;
    // Categories are applied in this fixed order, and queue order holds only inside one category.
    // With "remove /a" queued before "save /b", /b is stored first and /a removed afterwards.
    for (const int category : { historyEventStoreNew, historyEventStoreExisting, historyEventRename,
             historyEventResetReadMark, historyEventRemove }) {
        QList<historyEvent> events;
        for (const historyEvent& event : pending) {
            if (event.eventCategory == category)
                events.append(event);
        }
        if (!events.isEmpty())
            processEventItems(events, category);
    }
}

bool defaultHistory::processEventItems(const QList<historyEvent>& events, int category)
{
    switch (category) {
    // Both store categories share a handler, since applyStores does not rely on the category.
    case historyEventStoreNew:
    case historyEventStoreExisting:
        applyStores(events);
        break;
    case historyEventRename:
        applyRenames(events);
        break;
    case historyEventResetReadMark:
        applyResets(events);
        break;
    case historyEventRemove:
        applyRemovals(events);
        break;
    default:
        break;
    }
    return false;
}

// ---- Applying

void defaultHistory::applyStores(const QList<historyEvent>& events)
{
    for (const historyEvent& event : events) {
        const std::shared_ptr<defaultHistoryItem>& item = event.fileSaveItem;
        if (!item)
            continue;
        const bool matches = nameMatchesSearchText(item);
        // Each save is applied and written on its own, so its row numbers describe the list as the
        // previous save left it.
        const storeOutcome outcome = updateHistoryItem(item, event.filePath);
        // Whether the record was new is decided now, not when the event was queued: a second save of
        // a new book queued before the first was applied finds the first one's record.
        if (outcome.code == historySaveResultAdded && matches) {
            // A new record is announced only if its name matches the current search, as otherwise
            // observers showing the search result have no row to insert. The indexes sent along
            // are those of records dropped by the save limit.
            QVariantMap info;
            info.insert(historySaveResultKey, int(historySaveResultAdded));
            info.insert(fullPathKey, item->fullPath());
            info.insert(fileRemoveIndexesKey, QVariant::fromValue(outcome.limit.removedIndexes));
            if (!outcome.limit.removedOpenPaths.isEmpty())
                info.insert(fileRemovePathsKey, outcome.limit.removedOpenPaths);
            postNotificationInMainThread(info);
        } else if (outcome.code == historySaveResultUpdated && outcome.searchedRow != platform::IndexSet::NotFound) {
            // For an update, the index is the row the record had in the searched list before it
            // moved to the front.
            QVariantMap info;
            info.insert(historySaveResultKey, int(historySaveResultUpdated));
            info.insert(fullPathKey, item->fullPath());
            info.insert(fileUpdateIndexKey, outcome.searchedRow);
            postNotificationInMainThread(info);
        }
    }
}

defaultHistory::storeOutcome defaultHistory::updateHistoryItem(
    const std::shared_ptr<defaultHistoryItem>& item, const QString& path)
{
    storeOutcome outcome;
    bool replaced = false;
    platform::synchronized(this, [&] {
        // Passing false holds back the file write, so that removal, insertion and limit end in one
        // write below. The call takes the same lock again, so platform::synchronized has to be
        // re-entrant.
        const removeOutcome removed = doRemoveHistoryItemAtPath(path, false);
        replaced = removed.row != platform::IndexSet::NotFound;
        outcome.searchedRow = removed.searchedRow;
        // A record renamed since its save was queued is still in the list under its new path.
        const qsizetype stale = m_historyDataArray.indexOf(item);
        // Suppose an item was queued as /a and then renamed to /b. The lookup of /a finds nothing,
        // but the item itself is still listed. Leaving it there would list one record twice, and
        // itemsWithArchivedData refuses a file like that.
        if (stale >= 0) {
            // The row has to be read before removeAt. If a record was already found at the queued
            // path, that record's row is kept instead.
            if (!replaced)
                outcome.searchedRow = getIndexOfItem(item, m_lastSearchText);
            m_historyDataArray.removeAt(stale);
            replaced = true;
        }
        // The newest record goes first, and the limit is checked after the insertion so that the
        // new record is counted too.
        m_historyDataArray.prepend(item);
        outcome.limit = checkLimitNumber();
    });
    // If the write fails, the change stays in memory, but the outcome keeps its initial code and
    // does not report an added or updated record.
    if (!writeHistoryFile())
        return outcome;
    outcome.code = replaced ? historySaveResultUpdated : historySaveResultAdded;
    return outcome;
}

// Removes the first record with this path and reports its row in the full list and in the searched
// list. Both stay at their initial values if nothing matches.
defaultHistory::removeOutcome defaultHistory::doRemoveHistoryItemAtPath(const QString& path, bool isSaveToFile)
{
    removeOutcome outcome;
    const bool found = platform::synchronized(this, [&] {
        for (qsizetype i = 0; i < m_historyDataArray.size(); ++i) {
            const std::shared_ptr<defaultHistoryItem> item = m_historyDataArray.at(i);
            if (item->fullPath() != path)
                continue;
            outcome.row = i;
            // Looked up before the removal, because afterwards the item has no row.
            outcome.searchedRow = getIndexOfItem(item, m_lastSearchText);
            m_historyDataArray.removeAt(i);
            return true;
        }
        return false;
    });
    // The file is written after the lock is released, and only if a record went.
    if (found && isSaveToFile)
        writeHistoryFile();
    return outcome;
}

void defaultHistory::applyRenames(const QList<historyEvent>& events)
{
    for (const historyEvent& event : events) {
        const std::shared_ptr<defaultHistoryItem> item = getHistoryItemAtPath(event.filePath, QString());
        if (!item || event.fileDestPath.isEmpty())
            continue;
        renameHistoryItem(item, event.fileDestPath);
        // The bookmark is made anew for the new location. If none can be made, the record keeps
        // its old one.
        const QByteArray bookmark = getBookmarkFromPath(event.fileDestPath);
        if (!bookmark.isEmpty())
            item->setBookmark(bookmark);
        // The row is looked up after the rename, because the new name decides whether the record
        // matches the search.
        const qint64 row = getIndexOfItem(item, lastSearchText());
        // The write comes first in the condition, so the rename reaches the file even if the
        // record is not in the searched list and nothing is posted.
        if (writeHistoryFile() && row != platform::IndexSet::NotFound) {
            QVariantMap info;
            info.insert(historySaveResultKey, int(historySaveResultRenamed));
            info.insert(fullPathKey, item->fullPath());
            info.insert(fileUpdateIndexKey, row);
            postNotificationInMainThread(info);
        }
    }
}

void defaultHistory::applyResets(const QList<historyEvent>& events)
{
    QStringList paths;
    for (const historyEvent& event : events) {
        std::shared_ptr<defaultHistoryItem> item
            = event.fileItem ? event.fileItem : getHistoryItemAtPath(event.filePath, QString());
        if (!item)
            continue;
        // The record may have left the list between queuing and applying; then there is no mark to
        // reset.
        if (getIndexOfItem(item, QString()) == platform::IndexSet::NotFound)
            continue;
        removeWasReadStatusAtItem(item);
        addUnique(paths, item->fullPath());
    }
    if (paths.isEmpty())
        return;
    // One notification covers the whole batch. The paths travel under the removal key, but with
    // this result code they name books whose read mark was reset.
    QVariantMap info;
    info.insert(historySaveResultKey, int(historySaveResultReadMarksReset));
    info.insert(fileRemovePathsKey, paths);
    postNotificationInMainThread(info);
}

void defaultHistory::applyRemovals(const QList<historyEvent>& events)
{
    // Two sets are kept because the file and the observers number rows differently. With records
    // A, B, C, D and a search that shows B and D, removing D gives row 3 here and row 1 in
    // searchedRows.
    platform::IndexSet rows;
    platform::IndexSet searchedRows;
    QStringList paths;
    const QString searchText = lastSearchText();
    // The lock spans all lookups, so that every row number refers to the same state of the list.
    platform::synchronized(this, [&] {
        for (const historyEvent& event : events) {
            QString path;
            if (event.fileItem) {
                const qint64 row = getIndexOfItem(event.fileItem, QString());
                if (row != platform::IndexSet::NotFound) {
                    rows.addIndex(row);
                    const qint64 searched = getIndexOfItem(event.fileItem, searchText);
                    if (searched != platform::IndexSet::NotFound)
                        searchedRows.addIndex(searched);
                }
                path = event.fileItem->fullPath();
            } else {
                path = event.filePath;
                // A path may belong to several records, and all of their rows are collected.
                const platform::IndexSet pathRows = getIndexesOfPath(path, QString());
                if (!pathRows.isEmpty()) {
                    rows.addIndexes(pathRows);
                    searchedRows.addIndexes(getIndexesOfPath(path, searchText));
                }
            }
            addUnique(paths, path);
        }
    });
    if (rows.isEmpty())
        return;
    // The rows were numbered with an empty search text, so the same text must be passed here. If
    // none of the removed records was in the searched list, the removal stands but nothing is
    // posted.
    if (!removeHistoryItemAtIndexes(rows, QString()) || searchedRows.isEmpty())
        return;
    QVariantMap info;
    info.insert(historySaveResultKey, int(historySaveResultRemoved));
    info.insert(fileRemoveIndexesKey, QVariant::fromValue(searchedRows));
    if (!paths.isEmpty())
        info.insert(fileRemovePathsKey, paths);
    postNotificationInMainThread(info);
}

bool defaultHistory::removeHistoryItemAtIndexes(const platform::IndexSet& rows, const QString& searchText)
{
    const bool removedAny = platform::synchronized(this, [&] {
        QList<std::shared_ptr<defaultHistoryItem>> list = getHistoryDataWithSearchText(searchText);
        QList<std::shared_ptr<defaultHistoryItem>> doomed;
        // Records are collected first and removed afterwards by identity. Rows count within the
        // list for searchText, which need not match positions in m_historyDataArray. Rows past the
        // end are skipped.
        for (qint64 row = rows.lastIndex(); row != platform::IndexSet::NotFound; row = rows.indexLessThanIndex(row)) {
            if (row < list.size())
                doomed.append(list.at(row));
        }
        for (const std::shared_ptr<defaultHistoryItem>& item : doomed)
            m_historyDataArray.removeOne(item);
        return !doomed.isEmpty();
    });
    // Nothing is written if no record was found. False therefore means either that or a failed
    // write.
    return removedAny && writeHistoryFile();
}

// ---- Announcing

void defaultHistory::postNotificationInMainThread(const QVariantMap& userInfo, bool withUserInfo)
{
    // Only the store's identity travels: the notification must not keep it alive or touch it.
    const void* object = this;
    // The map is captured by value, since the caller's local one is gone by the time the block
    // runs.
    platform::mainQueue()->async([object, userInfo, withUserInfo] {
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(viewerHistoryUpdateNotification), object, withUserInfo ? userInfo : QVariantMap());
    });
}
