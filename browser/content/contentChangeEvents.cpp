// Batching change events and applying a batch to the item-source manager's list, then telling the
// item view what moved, what came and went, and what to redraw.

#include "browser/content/contentEventCore.h"
#include "browser/content/contentViewController.h"

#include "browser/content/baseViewController.h"
#include "browser/content/listViewController.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/IndexSet.h"
#include "support/textcontroller/textController.h"
#include "ui/performBlock.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace {

bool changeEventsPathExists(const QString& path)
{
    struct stat info { };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString changeEventsLastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The rows a batch redraws, each once, with a set beside the list so that a batch of thousands of
// events asks "already held?" in constant time.
using changeEventsHeld = QSet<const FileListItem*>;

changeEventsHeld changeEventsHeldItems(const QList<std::shared_ptr<FileListItem>>& items)
{
    changeEventsHeld held;
    held.reserve(items.size());
    for (const auto& item : items)
        held.insert(item.get());
    return held;
}

void changeEventsAppendOnce(
    QList<std::shared_ptr<FileListItem>>& items, changeEventsHeld& held, const std::shared_ptr<FileListItem>& item)
{
    if (!held.contains(item.get())) {
        held.insert(item.get());
        items.append(item);
    }
}

} // namespace

// ---- Appending (any thread)

void contentEventCore::addProcessEventItem(const FBEventItem& event)
{
    if (managerIsListing())
        return;
    isProgressRegisterAnimation = true;
    if (!abortAnimation && !m_detached && !managerIsListing()) {
        platform::synchronized(this, [&] {
            viewIsProgressAnimation = true;
            if (!m_processItems)
                m_processItems.emplace();
            beginUpdateProcessEvents();
            m_processItems->addEventItem(event);
            if (event.eventCategory() == FBEventItem::informationWasUpdatedCategory && event.itemIdentity())
                m_pendingInformationItems.insert(event.itemIdentity());
            viewIsProgressAnimation = false;
        });
        // One hop to the main thread stands for every event appended before it runs: the quiet
        // period restarts there after all of them.
        if (!m_endQueued.exchange(true)) {
            const std::weak_ptr<contentEventCore> weak = weak_from_this();
            performBlock::inMainThreadBlock([weak] {
                const auto self = weak.lock();
                if (!self)
                    return;
                self->m_endQueued = false;
                if (!self->m_detached && self->m_owner)
                    self->m_owner->endUpdateProcessEventsWithDelay();
            });
        }
    }
    isProgressRegisterAnimation = false;
}

void contentEventCore::beginUpdateProcessEvents()
{
    platform::synchronized(this, [&] {
        if (!viewIsUpdateProcessEvents && viewIsProgressAnimation)
            viewIsUpdateProcessEvents = true;
    });
}

std::optional<FBEventItems> contentEventCore::takeProcessItems()
{
    return platform::synchronized(this, [&] {
        m_pendingInformationItems.clear();
        return std::exchange(m_processItems, std::nullopt);
    });
}

void contentEventCore::dropProcessItems()
{
    takeProcessItems();
}

bool contentEventCore::hasProcessItems() const
{
    return platform::synchronized(this, [&] { return m_processItems.has_value(); });
}

// ---- The content area's batching (main thread)

void contentViewController::addProcessEventItem(const FBEventItem& event)
{
    m_events->addProcessEventItem(event);
}

void contentViewController::endUpdateProcessEventsWithDelay()
{
    if (!m_eventsCoalescer) {
        m_eventsCoalescer = std::make_unique<platform::Coalescer>(
            [this] { endUpdateProcessEvents(); }, processEventsDelay, listViewController::clock());
    }
    m_eventsCoalescer->restart();
}

void contentViewController::endUpdateProcessEvents()
{
    baseViewController* current = currentBaseViewCtr();
    if (!current)
        return;
    // An event being appended right now: its batch is applied after another quiet period.
    if (m_events->viewIsUpdateProcessEvents && m_events->viewIsProgressAnimation) {
        if (m_eventsCoalescer)
            m_eventsCoalescer->restart();
    } else if (m_events->viewIsUpdateProcessEvents) {
        // Cleared before the batch is taken: an event appended meanwhile sets it again and is
        // applied after the next quiet period instead of waiting for yet another event.
        m_events->viewIsUpdateProcessEvents = false;
        startProcessEvents();
    }
    updateAddressBarAndStatusBar();
}

bool contentViewController::isProcessEventItems() const
{
    return m_events->isProcessEventItems;
}

void contentViewController::setIsProcessEventItems(bool value)
{
    m_events->isProcessEventItems = value;
    // A thumbnail-icon switch waits for a change batch to end.
    resumeChangeDisplayThumbnailIcon();
}

// A taken batch on its way. The main thread applies its moves and adds to one working copy of the
// manager's list (they change entries the view shows) and reads what else it needs; the batch queue
// sorts that copy once, applies the removals and makes the list to publish; the main thread swaps
// the list in and tells the view. Nothing here is touched by two threads at once: each hand-over
// goes through a queue.
struct contentViewController::eventBatch {
    std::shared_ptr<contentEventCore> core;
    std::weak_ptr<fileItemSourceManager> manager;
    std::shared_ptr<fileItemSourceChangeBatch> changes;
    // The selection when the batch was taken, and what it becomes after the removals.
    itemArray selection;
    itemArray chosenSelection;
    itemArray origin;
    itemArray reloadItems;
    changeEventsHeld held;
    QList<FBEventItem> removals;
    QList<FBEventItem> informationWillUpdate;
    // Entries with new facts: whether their rows moved is known once the list is sorted.
    QList<fileInformationRecord> records;
    // Entries whose path was removed and made again: refreshed on the main thread after the swap.
    QList<std::shared_ptr<FileListItem>> remade;
    bool underPath = false;
    bool rearranged = false;
    // The view is reloaded instead of told the changes; what the batch did is still published.
    bool failed = false;
    // The list to publish was made.
    bool prepared = false;
    // Set on the main thread when the area stops its updates (a switch, a clearing, a close).
    std::atomic<bool> cancelled { false };
    // Each category's answer, by category; the last one the batch held decides between showing
    // the changes and a full reload.
    std::optional<bool> answers[FBEventItem::rootMovedCategory + 1];

    void appendReload(const std::shared_ptr<FileListItem>& item) { changeEventsAppendOnce(reloadItems, held, item); }
    bool stopped() const { return cancelled || core->abortAnimation; }
};

namespace {

using eventBatch = contentViewController::eventBatch;
using itemArray = contentViewController::itemArray;

// The categories in the order a batch applies them.
constexpr int changeEventsOrder[] = { FBEventItem::moveCategory, FBEventItem::addCategory, FBEventItem::removeCategory,
    FBEventItem::modifyCategory, FBEventItem::informationWillUpdateCategory, FBEventItem::informationWasUpdatedCategory };

// The batch's removals, on the batch queue after the one sort. The selection is handed on as the
// removals go: when every removed row was selected, the row that takes the lowest one's place.
bool changeEventsRemove(eventBatch& batch)
{
    fileItemSourceChangeBatch& changes = *batch.changes;
    bool answer = true;
    itemArray* lastSelectedItems = &batch.chosenSelection;
    for (const FBEventItem& event : std::as_const(batch.removals)) {
        if (batch.stopped())
            return false;
        const QString path = event.eventPath();
        if (path.isEmpty()) {
            answer = false;
            continue;
        }
        // Deleted and made again within one batch (its add came first): the entry stays, with the
        // new file's facts.
        if (changeEventsPathExists(path)) {
            if (const std::shared_ptr<FileListItem> entry = changes.itemAtPath(path)) {
                batch.remade.append(entry);
                batch.appendReload(entry);
            }
            continue;
        }
        std::optional<platform::IndexSet> selectedIndexes;
        if (!lastSelectedItems->isEmpty()) {
            platform::IndexSet indexes;
            for (const auto& selected : std::as_const(*lastSelectedItems)) {
                const qint64 index = changes.indexOfItem(selected);
                if (index != itemSourceNotFound)
                    indexes.addIndex(index);
            }
            selectedIndexes = indexes;
        }
        const std::optional<platform::IndexSet> removed
            = batch.underPath ? changes.removeItemsUnderPath(path) : changes.removeItemAtPath(path);
        if (selectedIndexes && removed && !selectedIndexes->isEmpty()) {
            bool allSelected = true;
            for (const qint64 index : *removed) {
                if (!selectedIndexes->containsIndex(index)) {
                    allSelected = false;
                    break;
                }
            }
            if (allSelected) {
                const qint64 lowest = selectedIndexes->firstIndex();
                std::shared_ptr<FileListItem> chosen;
                if (removed->containsIndex(lowest)) {
                    // The entry now in the removed row's place, or the new last one.
                    const qint64 count = changes.numberOfItems();
                    if (count > 0)
                        chosen = changes.itemAtIndex(lowest < count ? lowest : count - 1);
                } else {
                    // The first remembered entry, in list order, that is still listed.
                    qint64 best = itemSourceNotFound;
                    for (const auto& selected : std::as_const(*lastSelectedItems)) {
                        const qint64 index = changes.indexOfItem(selected);
                        if (index != itemSourceNotFound && index < best) {
                            best = index;
                            chosen = selected;
                        }
                    }
                }
                *lastSelectedItems = chosen ? itemArray({ chosen }) : itemArray();
            }
        }
        batch.rearranged = true;
    }
    return answer;
}

// The batch queue's part: the one sort, the removals, the list to publish.
void changeEventsArrange(eventBatch& batch)
{
    if (!batch.changes || batch.stopped()) {
        batch.failed = true;
        return;
    }
    fileItemSourceChangeBatch& changes = *batch.changes;
    if (!batch.records.isEmpty())
        changes.needsResort();
    if (!changes.arrange()) {
        batch.failed = true;
        return;
    }
    if (changes.movedRowChangedPlace())
        batch.rearranged = true;
    if (!batch.removals.isEmpty())
        batch.answers[FBEventItem::removeCategory] = changeEventsRemove(batch);
    // A row with new facts that now sits elsewhere moves.
    for (const contentViewController::fileInformationRecord& record : std::as_const(batch.records)) {
        if (changes.indexOfItem(record.item) != record.oldIndex) {
            batch.rearranged = true;
            break;
        }
    }
    batch.prepared = !batch.stopped() && changes.prepare();
    if (!batch.prepared)
        batch.failed = true;
}

} // namespace

void contentViewController::startProcessEvents()
{
    // One batch at a time: the next is taken once this one is shown.
    if (m_eventBatch) {
        m_eventBatchWanted = true;
        return;
    }
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager || m_events->abortAnimation || !m_events->hasProcessItems())
        return;
    const std::optional<FBEventItems> taken = m_events->takeProcessItems();
    if (!taken)
        return;
    setIsProcessEventItems(true);
    auto batch = std::make_shared<eventBatch>();
    batch->core = m_events;
    batch->manager = manager;
    batch->changes = manager->beginChanges();
    batch->underPath = usingSearchUnderPath();
    if (baseViewController* current = currentBaseViewCtr())
        batch->selection = current->currentSelectedItems();
    batch->chosenSelection = batch->selection;
    if (const auto list = manager->fileItems())
        batch->origin = itemArray(list->begin(), list->end());

    QStringList gonePaths;
    for (const int category : changeEventsOrder) {
        QList<FBEventItem> events = taken->eventsOfCategory(category);
        if (events.isEmpty())
            continue;
        if (category == FBEventItem::moveCategory) {
            for (const FBEventItem& event : std::as_const(events)) {
                if (event.fileListItem())
                    gonePaths.append(event.fileListItem()->fullPath());
            }
        } else if (category == FBEventItem::removeCategory) {
            for (const FBEventItem& event : std::as_const(events))
                gonePaths.append(event.eventPath());
        } else if (category == FBEventItem::informationWillUpdateCategory && !gonePaths.isEmpty()) {
            // A path that moved or went away needs no fresh facts: its first such event is dropped, once
            // for each time it went. One pass, so a burst of thousands of both stays linear.
            QHash<QString, int> goneCount;
            for (const QString& gone : std::as_const(gonePaths))
                ++goneCount[gone];
            QList<FBEventItem> kept;
            kept.reserve(events.size());
            for (const FBEventItem& event : std::as_const(events)) {
                const auto found = goneCount.find(event.eventPath());
                if (found != goneCount.end() && found.value() > 0)
                    --found.value();
                else
                    kept.append(event);
            }
            events = std::move(kept);
            if (events.isEmpty())
                continue;
        }
        std::optional<bool>& answer = batch->answers[category];
        switch (category) {
        case FBEventItem::moveCategory:
            answer = processMoveEventsInEventItems(events, *batch);
            break;
        case FBEventItem::addCategory:
            answer = processAddEventsInEventItems(events, *batch);
            break;
        case FBEventItem::removeCategory:
            // Applied after the sort, on the batch queue; answered there.
            batch->removals = std::move(events);
            answer = false;
            break;
        case FBEventItem::modifyCategory:
            answer = processModifyEventsInEventItems(events, *batch);
            break;
        case FBEventItem::informationWillUpdateCategory:
            // Asks for facts of listed entries: after the swap, when the added ones are listed too.
            batch->informationWillUpdate = std::move(events);
            answer = false;
            break;
        case FBEventItem::informationWasUpdatedCategory:
            answer = processInformationWasUpdateEventsInEventItems(events, *batch);
            break;
        default:
            break;
        }
    }

    m_eventBatch = batch;
    m_eventBatchWanted = false;
    m_events->batchQueue()->async([batch]() mutable {
        changeEventsArrange(*batch);
        // The batch comes back to the main thread with its last reference, so that the lists it
        // holds are let go there.
        performBlock::inMainThreadBlock([batch = std::move(batch)] {
            contentViewController* owner = batch->core->owner();
            if (owner && !batch->core->isDetached() && owner->m_eventBatch == batch)
                owner->finishProcessEvents(batch);
        });
    });
}

void contentViewController::finishProcessEvents(const std::shared_ptr<eventBatch>& batch)
{
    m_eventBatch.reset();
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    // Stopped meanwhile, or another listing began: that listing shows the disk as it is now.
    const bool stale = !manager || manager != batch->manager.lock() || manager->isProgressMaking();
    if (batch->cancelled || m_events->abortAnimation || stale) {
        setIsProcessEventItems(false);
        if (std::exchange(m_eventBatchWanted, false))
            startProcessEvents();
        return;
    }
    bool failed = batch->failed;
    if (batch->prepared) {
        if (manager->publishChanges(*batch->changes)) {
            // The category and writer lists and the added entries' facts are remade off the main thread.
            const std::weak_ptr<fileItemSourceManager> weakManager = manager;
            m_events->batchQueue()->async([weakManager, changes = batch->changes] {
                if (const auto owner = weakManager.lock())
                    owner->finishChanges(*changes);
            });
        } else {
            failed = true;
        }
    }
    for (const auto& entry : std::as_const(batch->remade)) {
        entry->fileMetaInfoWasUpdated();
        if (entry->iconWasChanged())
            entry->setRemakeThumbnailIcon(true);
    }
    if (!batch->informationWillUpdate.isEmpty())
        batch->answers[FBEventItem::informationWillUpdateCategory]
            = processInformationWillUpdateEventsInEventItems(batch->informationWillUpdate);
    bool lastAnswer = false;
    for (const int category : changeEventsOrder) {
        if (batch->answers[category]) {
            lastAnswer = *batch->answers[category];
            if (!lastAnswer)
                failed = true;
        }
    }
    if (baseViewController* current = currentBaseViewCtr()) {
        // A selection made while the batch was arranged is the user's newer choice: it stays.
        const bool selectionKept = current->currentSelectedItems() == batch->selection;
        if (!failed && lastAnswer) {
            std::optional<itemArray> target;
            if (batch->rearranged) {
                const auto list = manager->fileItems();
                target = list ? itemArray(list->begin(), list->end()) : itemArray();
            }
            current->addOriginItems(batch->origin, target, batch->reloadItems);
            current->startProcessEventAnimations();
            if (!batch->chosenSelection.isEmpty() && selectionKept)
                current->selectItems(batch->chosenSelection, false);
        } else {
            current->reloadDataWithReselect();
        }
        selectNewFolders(*current);
    }
    updateAddressBarAndStatusBar();
    setIsProcessEventItems(false);
    if (std::exchange(m_eventBatchWanted, false))
        startProcessEvents();
}

void contentViewController::selectNewFolders(baseViewController& current)
{
    if (m_newFolders.isEmpty())
        return;
    const itemArray folders = std::exchange(m_newFolders, itemArray());
    current.selectItems(folders, true);
    // The folder's name is put into editing a moment later, as after the New Folder command.
    QPointer<baseViewController> view(&current);
    listViewController::clock()->startTimer(qint64(newFolderRenameDelay * 1000), [view] {
        if (view)
            view->renameSelectedFile();
    });
}

bool contentViewController::processMoveEventsInEventItems(const QList<FBEventItem>& events, eventBatch& batch)
{
    if (!batch.changes)
        return false;
    fileItemSourceChangeBatch& changes = *batch.changes;
    defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance();
    // Whether a moved row sits elsewhere now is known once the batch's list is sorted.
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation)
            return false;
        const std::shared_ptr<FileListItem> item = event.fileListItem();
        if (!item)
            return false;
        const QString newPath = event.eventDestPath();
        const fileItemSourceChangeBatch::moveResult moved = changes.moveItem(item, newPath, event.eventIndex());
        if (moved.replacedOther)
            batch.rearranged = true;
        switch (moved.result) {
        case fileItemSourceChangeBatch::moveResult::alreadyThere:
            // The same move reported twice (the program's own rename, then the system's echo of
            // it) finds the entry already there: nothing more to do.
            if (changes.containsItem(item))
                batch.appendReload(item);
            continue;
        case fileItemSourceChangeBatch::moveResult::notFound:
            return false;
        case fileItemSourceChangeBatch::moveResult::renamedOut:
            // A new name the list does not show (a filter) takes the entry out.
            if (history)
                history->renameHistoryItemAtOldPath(moved.oldPath, newPath);
            batch.rearranged = true;
            continue;
        case fileItemSourceChangeBatch::moveResult::moved:
            if (history)
                history->renameHistoryItemAtOldPath(moved.oldPath, newPath);
            batch.appendReload(item);
            continue;
        }
    }
    return true;
}

bool contentViewController::processAddEventsInEventItems(const QList<FBEventItem>& events, eventBatch& batch)
{
    if (!batch.changes)
        return false;
    fileItemSourceChangeBatch& changes = *batch.changes;
    const QString newFolderName = tr("New Folder");
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation)
            return false;
        const QString path = event.eventPath();
        if (path.isEmpty())
            return false;
        // Made and gone again within the batch: nothing to add, and the batch's other adds still are.
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            changes.addItemsUnderPath(path);
        else
            changes.addItemAtPath(path);
        if (changeEventsLastComponent(path).contains(newFolderName)) {
            if (const std::shared_ptr<FileListItem> added = changes.itemAtPath(path))
                m_newFolders.append(added);
        }
    }
    // The batch's list is sorted once, off the main thread.
    batch.rearranged = true;
    return true;
}

bool contentViewController::processModifyEventsInEventItems(const QList<FBEventItem>& events, eventBatch& batch)
{
    if (!batch.changes)
        return false;
    bool answer = true;
    QList<fileInformationRecord> records;
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation)
            return false;
        // The batch's own list: an entry added by this batch is there too.
        const std::shared_ptr<FileListItem> entry = batch.changes->itemAtPath(event.eventPath());
        if (!entry)
            return false;
        records.append({ entry, event.eventIndex() });
        const bool metaChanged = entry->fileMetaInfoWasUpdated();
        if (entry->iconWasChanged())
            entry->setRemakeThumbnailIcon(true);
        else if (!metaChanged)
            answer = false;
    }
    if (!answer)
        return false;
    for (const fileInformationRecord& record : std::as_const(records))
        batch.appendReload(record.item);
    batch.records.append(records);
    return true;
}

bool contentViewController::processInformationWillUpdateEventsInEventItems(const QList<FBEventItem>& events)
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return false;
    QList<std::shared_ptr<FileListItem>> entries;
    QSet<const FileListItem*> seen;
    for (const FBEventItem& event : events) {
        if (event.eventPath().isEmpty())
            continue;
        const std::shared_ptr<FileListItem> entry = manager->itemContainsPath(event.eventPath());
        if (entry && !seen.contains(entry.get())) {
            seen.insert(entry.get());
            entries.append(entry);
        }
    }
    if (entries.isEmpty())
        return false;
    for (const auto& entry : std::as_const(entries))
        manager->updateFileInfoAtItem(entry, false, true);
    return true;
}

bool contentViewController::processInformationWasUpdateEventsInEventItems(
    const QList<FBEventItem>& events, eventBatch& batch)
{
    QList<fileInformationRecord> records;
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation || !event.fileListItem())
            return false;
        records.append({ event.fileListItem(), event.eventIndex() });
    }
    for (const fileInformationRecord& record : std::as_const(records))
        batch.appendReload(record.item);
    batch.records.append(records);
    return true;
}

void contentViewController::stopAnimation()
{
    if (m_events->isProgressRegisterAnimation || m_events->isAnimationInPresenter)
        m_events->abortAnimation = true;
    // A batch being arranged is dropped when it comes back.
    if (m_eventBatch)
        m_eventBatch->cancelled = true;
    m_events->dropProcessItems();
    cancelAnimationProcessInItemView();
}

void contentViewController::cancelAnimationProcessInItemView()
{
    if (baseViewController* current = currentBaseViewCtr())
        current->cancelProcessEventAnimations();
    if (m_listViewCtr)
        m_listViewCtr->cancelReloadThumbIndexes();
}
