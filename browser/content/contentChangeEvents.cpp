// Batching change events and applying a batch to the item-source manager's list, then telling the
// item view what moved, what came and went, and what to redraw.

#include "browser/content/contentEventCore.h"
#include "browser/content/contentViewController.h"

#include "app/performBlock.h"
#include "browser/content/baseViewController.h"
#include "browser/content/listViewController.h"
#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "locations/defaultHistoryInterface.h"
#include "platform/Coalescer.h"
#include "platform/IndexSet.h"
#include "support/textcontroller/textController.h"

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

// The list changes of the batch being applied, begun on first use.
fileItemSourceChangeBatch* changeEventsListChanges(contentEventCore& core, fileItemSourceManager& manager)
{
    if (!core.listChanges)
        core.listChanges = manager.beginChanges();
    return core.listChanges.get();
}

// Publishes the batch's list changes; false when they could not be (the batch then reloads).
bool changeEventsCommit(contentEventCore& core, const std::shared_ptr<fileItemSourceManager>& manager, bool& rearranged)
{
    const std::shared_ptr<fileItemSourceChangeBatch> changes = std::exchange(core.listChanges, nullptr);
    if (!changes)
        return true;
    if (!manager || !changes->arrange())
        return false;
    if (changes->movedRowChangedPlace())
        rearranged = true;
    return manager->commitChanges(*changes);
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
    if (m_newFolders.isEmpty())
        return;
    const itemArray folders = std::exchange(m_newFolders, itemArray());
    current->selectItems(folders, true);
    // The folder's name is put into editing a moment later, as after the New Folder command.
    QPointer<baseViewController> view(current);
    listViewController::clock()->startTimer(qint64(newFolderRenameDelay * 1000), [view] {
        if (view)
            view->renameSelectedFile();
    });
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

void contentViewController::startProcessEvents()
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager || m_events->abortAnimation || !m_events->hasProcessItems())
        return;
    const std::optional<FBEventItems> batch = m_events->takeProcessItems();
    if (!batch)
        return;
    setIsProcessEventItems(true);
    baseViewController* current = currentBaseViewCtr();
    itemArray selection = current ? current->currentSelectedItems() : itemArray();
    itemArray origin;
    if (const auto list = manager->fileItems())
        origin = itemArray(list->begin(), list->end());

    itemArray reloadItems;
    bool rearranged = false;
    bool failed = false;
    bool lastAnswer = false;
    QStringList gonePaths;
    static constexpr int order[] = { FBEventItem::moveCategory, FBEventItem::addCategory, FBEventItem::removeCategory,
        FBEventItem::modifyCategory, FBEventItem::informationWillUpdateCategory,
        FBEventItem::informationWasUpdatedCategory };
    m_events->listChanges.reset();
    for (const int category : order) {
        QList<FBEventItem> events = batch->eventsOfCategory(category);
        if (events.isEmpty())
            continue;
        // Moves, adds and removals went to one working list: it is published before the
        // categories that read the manager's list.
        if (category != FBEventItem::moveCategory && category != FBEventItem::addCategory
            && category != FBEventItem::removeCategory && !changeEventsCommit(*m_events, manager, rearranged)) {
            failed = true;
        }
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
        lastAnswer = processEventItems(
            events, category, category == FBEventItem::removeCategory ? &selection : nullptr, reloadItems, rearranged);
        if (!lastAnswer)
            failed = true;
    }
    if (!changeEventsCommit(*m_events, manager, rearranged))
        failed = true;
    if (m_events->abortAnimation) {
        setIsProcessEventItems(false);
        return;
    }
    current = currentBaseViewCtr();
    if (current) {
        if (!failed && lastAnswer) {
            std::optional<itemArray> target;
            if (rearranged) {
                const auto list = manager->fileItems();
                target = list ? itemArray(list->begin(), list->end()) : itemArray();
            }
            current->addOriginItems(origin, target, reloadItems);
            current->startProcessEventAnimations();
            if (!selection.isEmpty())
                current->selectItems(selection, false);
        } else {
            current->reloadDataWithReselect();
        }
    }
    setIsProcessEventItems(false);
}

bool contentViewController::processEventItems(const QList<FBEventItem>& events, int category,
    itemArray* lastSelectedItems, itemArray& reloadItems, bool& wasRearranged)
{
    if (events.isEmpty())
        return false;
    bool rearranged = false;
    bool answer = false;
    switch (category) {
    case FBEventItem::moveCategory:
        answer = processMoveEventsInEventItems(events, reloadItems, rearranged);
        break;
    case FBEventItem::addCategory:
        answer = processAddEventsInEventItems(events, reloadItems, rearranged);
        break;
    case FBEventItem::removeCategory:
        answer = processRemoveEventsInEventItems(events, reloadItems, lastSelectedItems, rearranged);
        break;
    case FBEventItem::modifyCategory:
        answer = processModifyEventsInEventItems(events, reloadItems, rearranged);
        break;
    case FBEventItem::informationWillUpdateCategory:
        return processInformationWillUpdateEventsInEventItems(events);
    case FBEventItem::informationWasUpdatedCategory:
        answer = processInformationWasUpdateEventsInEventItems(events, reloadItems, rearranged);
        break;
    default:
        return false;
    }
    if (rearranged)
        wasRearranged = true;
    return answer;
}

bool contentViewController::processMoveEventsInEventItems(
    const QList<FBEventItem>& events, itemArray& reloadItems, bool& wasRearranged)
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return false;
    fileItemSourceChangeBatch* changes = changeEventsListChanges(*m_events, *manager);
    if (!changes)
        return false;
    changeEventsHeld held = changeEventsHeldItems(reloadItems);
    defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance();
    // Whether a moved row sits elsewhere now is known once the batch's list is sorted (at its commit).
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation)
            return false;
        const std::shared_ptr<FileListItem> item = event.fileListItem();
        if (!item)
            return false;
        const QString newPath = event.eventDestPath();
        const fileItemSourceChangeBatch::moveResult moved = changes->moveItem(item, newPath, event.eventIndex());
        if (moved.replacedOther)
            wasRearranged = true;
        switch (moved.result) {
        case fileItemSourceChangeBatch::moveResult::alreadyThere:
            // The same move reported twice (the program's own rename, then the system's echo of
            // it) finds the entry already there: nothing more to do.
            if (changes->containsItem(item))
                changeEventsAppendOnce(reloadItems, held, item);
            continue;
        case fileItemSourceChangeBatch::moveResult::notFound:
            return false;
        case fileItemSourceChangeBatch::moveResult::renamedOut:
            // A new name the list does not show (a filter) takes the entry out.
            if (history)
                history->renameHistoryItemAtOldPath(moved.oldPath, newPath);
            wasRearranged = true;
            continue;
        case fileItemSourceChangeBatch::moveResult::moved:
            if (history)
                history->renameHistoryItemAtOldPath(moved.oldPath, newPath);
            changeEventsAppendOnce(reloadItems, held, item);
            continue;
        }
    }
    return true;
}

bool contentViewController::processAddEventsInEventItems(
    const QList<FBEventItem>& events, itemArray& reloadItems, bool& wasRearranged)
{
    (void)reloadItems;
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return false;
    fileItemSourceChangeBatch* changes = changeEventsListChanges(*m_events, *manager);
    if (!changes)
        return false;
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
            changes->addItemsUnderPath(path);
        else
            changes->addItemAtPath(path);
        if (changeEventsLastComponent(path).contains(newFolderName)) {
            if (const std::shared_ptr<FileListItem> added = changes->itemAtPath(path))
                m_newFolders.append(added);
        }
    }
    // The batch's list is sorted once, when its removals begin or at its commit.
    wasRearranged = true;
    return true;
}

bool contentViewController::processRemoveEventsInEventItems(
    const QList<FBEventItem>& events, itemArray& reloadItems, itemArray* lastSelectedItems, bool& wasRearranged)
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return false;
    fileItemSourceChangeBatch* changes = changeEventsListChanges(*m_events, *manager);
    if (!changes || !changes->arrange())
        return false;
    bool answer = true;
    const bool underPath = usingSearchUnderPath();
    changeEventsHeld held = changeEventsHeldItems(reloadItems);
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation)
            return false;
        const QString path = event.eventPath();
        if (path.isEmpty()) {
            answer = false;
            continue;
        }
        // Deleted and made again within one batch (its add came first): the entry stays, with the
        // new file's facts.
        if (changeEventsPathExists(path)) {
            if (const std::shared_ptr<FileListItem> entry = changes->itemAtPath(path)) {
                entry->fileMetaInfoWasUpdated();
                if (entry->iconWasChanged())
                    entry->setRemakeThumbnailIcon(true);
                changeEventsAppendOnce(reloadItems, held, entry);
            }
            continue;
        }
        std::optional<platform::IndexSet> selectedIndexes;
        if (lastSelectedItems && !lastSelectedItems->isEmpty()) {
            platform::IndexSet indexes;
            for (const auto& selected : std::as_const(*lastSelectedItems)) {
                const qint64 index = changes->indexOfItem(selected);
                if (index != itemSourceNotFound)
                    indexes.addIndex(index);
            }
            selectedIndexes = indexes;
        }
        const std::optional<platform::IndexSet> removed
            = underPath ? changes->removeItemsUnderPath(path) : changes->removeItemAtPath(path);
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
                    const qint64 count = changes->numberOfItems();
                    if (count > 0)
                        chosen = changes->itemAtIndex(lowest < count ? lowest : count - 1);
                } else {
                    // The first remembered entry, in list order, that is still listed.
                    qint64 best = itemSourceNotFound;
                    for (const auto& selected : std::as_const(*lastSelectedItems)) {
                        const qint64 index = changes->indexOfItem(selected);
                        if (index != itemSourceNotFound && index < best) {
                            best = index;
                            chosen = selected;
                        }
                    }
                }
                *lastSelectedItems = chosen ? itemArray { chosen } : itemArray();
            }
        }
        wasRearranged = true;
    }
    return answer;
}

bool contentViewController::processModifyEventsInEventItems(
    const QList<FBEventItem>& events, itemArray& reloadItems, bool& wasRearranged)
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return false;
    bool answer = true;
    QList<fileInformationRecord> records;
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation)
            return false;
        const std::shared_ptr<FileListItem> entry = manager->itemAtPath(event.eventPath());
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
    determineRearrangeFileItemsWithInfos(records, reloadItems, wasRearranged);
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
    const QList<FBEventItem>& events, itemArray& reloadItems, bool& wasRearranged)
{
    QList<fileInformationRecord> records;
    for (const FBEventItem& event : events) {
        if (m_events->abortAnimation || !event.fileListItem())
            return false;
        records.append({ event.fileListItem(), event.eventIndex() });
    }
    determineRearrangeFileItemsWithInfos(records, reloadItems, wasRearranged);
    return true;
}

void contentViewController::determineRearrangeFileItemsWithInfos(
    const QList<fileInformationRecord>& records, itemArray& reloadItems, bool& wasRearranged)
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (records.isEmpty() || !manager)
        return;
    manager->rearrangeFileItems();
    // One pass over the sorted list answers every record's new index.
    QHash<const FileListItem*, qint64> indexes;
    if (const auto list = manager->fileItems()) {
        indexes.reserve(qsizetype(list->size()));
        for (size_t i = 0; i < list->size(); ++i)
            indexes.insert((*list)[i].get(), qint64(i));
    }
    changeEventsHeld held = changeEventsHeldItems(reloadItems);
    for (const fileInformationRecord& record : records) {
        changeEventsAppendOnce(reloadItems, held, record.item);
        if (indexes.value(record.item.get(), itemSourceNotFound) != record.oldIndex)
            wasRearranged = true;
    }
}

void contentViewController::stopAnimation()
{
    if (m_events->isProgressRegisterAnimation || m_events->isAnimationInPresenter)
        m_events->abortAnimation = true;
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
