// The folder tree pane's change batches: gathering the facts a batch needs off the main thread,
// applying its events to the tree by category, and moving the outline's rows to match.

#include "browser/window/treeViewControllerState.h"

#include "browser/content/FBViewItemSets.h"
#include "browser/window/browserTreeView.h"
#include "items/browserControllerInterface.h"
#include "items/treeItemCodes.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/Trash.h"
#include "support/kindra/kindra.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

namespace {

// How long the tree waits after the last change before it applies a batch.
constexpr double treeEventsQuietSeconds = 0.1;

// Above this many rows a level's changes are not moved row by row (each row edit renumbers the
// rows after it) but brought in line at once, in runs of removed and inserted rows.
constexpr qsizetype treeLongLevelRows = 1000;

// The order in which a batch applies its categories: root moves, moves, additions, removals,
// changes, then the folder information asked for and received.
constexpr int treeEventOrder[] = { FBEventItem::rootMovedCategory, FBEventItem::moveCategory, FBEventItem::addCategory,
    FBEventItem::removeCategory, FBEventItem::modifyCategory, FBEventItem::informationWillUpdateCategory,
    FBEventItem::informationWasUpdatedCategory };

QString treeFactKey(const QString& path)
{
    return textController::normalizeString(path);
}

bool treeNameIsHidden(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.'));
}

bool treeHasNoChildren(const std::shared_ptr<FileSystemItem>& node)
{
    // -1 (a leaf) and 0 (not made) both count as none.
    return !node || node->numberOfChildren() <= 0;
}

QList<std::shared_ptr<FileSystemItem>> treeChildrenOf(const std::shared_ptr<FileSystemItem>& node)
{
    QList<std::shared_ptr<FileSystemItem>> list;
    if (const auto children = node ? node->childrenSnapshot() : nullptr) {
        list.reserve(qsizetype(children->size()));
        for (const auto& child : *children)
            list.append(child);
    }
    return list;
}

// The precomposed full paths of a node's listed children.
QSet<QString> treeChildPaths(const std::shared_ptr<FileSystemItem>& node)
{
    QSet<QString> paths;
    if (const auto children = node ? node->childrenSnapshot() : nullptr) {
        paths.reserve(qsizetype(children->size()));
        for (const auto& child : *children)
            paths.insert(child->normalizedFullPath());
    }
    return paths;
}

// Whether the main thread may change a node's level: it is listed and no listing is under way.
// The main thread is then the only one that adds or removes its children (listings make only
// levels not made yet; other threads only re-sort a level, which they retry over a changed list).
bool treeLevelIsSettled(const std::shared_ptr<FileSystemItem>& node)
{
    return node && node->state() == FileSystemItem::childrenState::made && !node->isProgressMakingChildren();
}

// Removes the children at the given precomposed paths in one step; answers the removed nodes. A
// level left empty becomes a leaf, as one child removed at a time would leave it.
std::vector<std::shared_ptr<FileSystemItem>> treeRemoveChildren(
    const std::shared_ptr<FileSystemItem>& node, const QSet<QString>& paths)
{
    std::vector<std::shared_ptr<FileSystemItem>> removed;
    if (paths.isEmpty() || !treeLevelIsSettled(node))
        return removed;
    const auto children = node->childrenSnapshot();
    if (!children)
        return removed;
    FileSystemItem::childList kept;
    kept.reserve(children->size());
    for (const auto& child : *children) {
        if (paths.contains(child->normalizedFullPath()))
            removed.push_back(child);
        else
            kept.push_back(child);
    }
    if (removed.empty())
        return removed;
    if (kept.empty())
        node->changeChildrenToLeafNode();
    else
        node->setChildren(kept);
    return removed;
}

// Adds new child nodes to a listed level (or to a leaf, which becomes listed) in one step; the
// caller sorts the level. A level never listed stays so: its listing will include the folders.
bool treeAddChildren(const std::shared_ptr<FileSystemItem>& node, const std::vector<std::shared_ptr<FileSystemItem>>& nodes)
{
    if (nodes.empty() || !node || node->isProgressMakingChildren()
        || node->state() == FileSystemItem::childrenState::notMade)
        return false;
    const auto children = node->childrenSnapshot();
    FileSystemItem::childList list = children ? *children : FileSystemItem::childList();
    list.reserve(list.size() + nodes.size());
    for (const auto& child : nodes) {
        child->setParentItem(node);
        list.push_back(child);
    }
    node->setChildren(list);
    return true;
}

} // namespace

// What a batch's steps ask of the disk, read on a worker before the batch is applied, so that the
// main thread never waits for a slow or dead disk.
struct treeBatchFacts {
    struct entry {
        bool exists = false;
        bool isDir = false;
    };
    QHash<QString, entry> entries;
    // The nodes for folders that appeared and qualify for the tree.
    QHash<QString, std::shared_ptr<FileSystemItem>> newNodes;

    entry look(const QString& path) const { return entries.value(treeFactKey(path)); }

    void read(const QString& path)
    {
        const QString key = treeFactKey(path);
        if (path.isEmpty() || entries.contains(key))
            return;
        struct stat info { };
        entry found;
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            found = { true, S_ISDIR(info.st_mode) };
        entries.insert(key, found);
    }

    static std::shared_ptr<treeBatchFacts> gather(const FBEventItems& batch, const std::atomic<bool>& abort)
    {
        auto facts = std::make_shared<treeBatchFacts>();
        const auto events = batch.items();
        if (!events)
            return facts;
        for (const FBEventItem& event : *events) {
            if (abort)
                break;
            switch (event.eventCategory()) {
            case FBEventItem::addCategory: {
                const QString& path = event.eventPath();
                facts->read(path);
                const entry found = facts->look(path);
                const QString key = treeFactKey(path);
                if (found.exists && found.isDir && !treeNameIsHidden(path) && !kindra::isPackages(path)
                    && !facts->newNodes.contains(key))
                    facts->newNodes.insert(key, FileSystemItem::initWithPath(path, event.eventParent()));
                break;
            }
            case FBEventItem::removeCategory:
                facts->read(event.eventPath());
                break;
            case FBEventItem::modifyCategory:
                // The rating is re-read here; the row is redrawn when the batch is applied.
                if (const auto parent = event.eventParent()) {
                    const qint64 at = parent->indexOfPath(event.eventPath());
                    if (at != treeIndexNotFound) {
                        if (const auto child = parent->itemAtIndex(at))
                            child->updateRates();
                    }
                }
                break;
            case FBEventItem::moveCategory:
            case FBEventItem::rootMovedCategory:
                facts->read(event.eventDestPath());
                break;
            default:
                break;
            }
        }
        return facts;
    }
};

// ---- Opening and closing a batch

void treeViewController::setEventClock(std::shared_ptr<platform::Clock> clock)
{
    d->endUpdateCoalescer.reset();
    d->rename.reset();
    d->eventClock = clock ? std::move(clock) : platform::Clock::system();
}

void treeViewController::endUpdateTreeViewWithDelay()
{
    if (!d->endUpdateCoalescer) {
        QPointer<treeViewController> weakSelf(this);
        d->endUpdateCoalescer = std::make_unique<platform::Coalescer>(
            [weakSelf] {
                if (weakSelf)
                    weakSelf->endUpdateTreeView();
            },
            treeEventsQuietSeconds, d->eventClock);
    }
    d->endUpdateCoalescer->restart();
}

void treeViewController::endUpdateTreeView()
{
    treeEventCore& events = *d->events;
    if (!events.isAnimationInTreeViewUpdate || events.isProgressRegisterAnimation || d->batchApplying)
        return;
    if (events.hasProcessItems() && !events.abortAnimation) {
        startProcessEvents();
        return;
    }
    events.dropProcessItems();
    events.isAnimationInTreeViewUpdate = false;
    completeStopAnimation();
}

void treeViewController::startProcessEvents()
{
    std::optional<FBEventItems> batch = d->events->takeProcessItems();
    if (!batch) {
        d->events->isAnimationInTreeViewUpdate = false;
        return;
    }
    d->batchApplying = true;
    const quint64 generation = ++d->batchGeneration;
    QPointer<treeViewController> weakSelf(this);
    const std::shared_ptr<treeEventCore> core = d->events;
    platform::DispatchQueue::global()->async([weakSelf, core, generation, batch = std::move(*batch)] {
        std::shared_ptr<treeBatchFacts> facts = treeBatchFacts::gather(batch, core->abortAnimation);
        platform::mainQueue()->async([weakSelf, generation, batch, facts] {
            if (weakSelf && generation == weakSelf->d->batchGeneration)
                weakSelf->applyEventBatch(batch, *facts);
        });
    });
}

void treeViewController::applyEventBatch(const FBEventItems& batch, const treeBatchFacts& facts)
{
    d->batchFacts = &facts;
    for (const int category : treeEventOrder) {
        if (d->events->abortAnimation)
            break;
        const QList<FBEventItem> events = batch.eventsOfCategory(category);
        if (!events.isEmpty())
            processEventItems(events, category);
    }
    d->batchFacts = nullptr;
    const bool aborted = d->events->abortAnimation;
    // The outline follows every folder the batch changed, also after an abort or a failed move.
    bringTouchedParentsInLine();
    if (aborted)
        d->treeViewEventItemSets.reset();
    d->batchApplying = false;
    d->events->isAnimationInTreeViewUpdate = false;
    if (aborted) {
        d->events->dropProcessItems();
        completeStopAnimation();
        return;
    }
    // Events that came while the batch was applied start the next one after the quiet period.
    if (d->events->hasProcessItems()) {
        d->events->isAnimationInTreeViewUpdate = true;
        endUpdateTreeViewWithDelay();
    }
}

void treeViewController::bringTouchedParentsInLine()
{
    std::vector<std::shared_ptr<FileSystemItem>> touched = std::exchange(d->touchedParents, {});
    std::unordered_set<const FileSystemItem*> seen;
    for (const auto& parent : touched) {
        if (!parent || !seen.insert(parent.get()).second)
            continue;
        const int announced = d->model->announcedChildCount(parent);
        if (announced < 0) {
            // No rows read: only the row itself is redrawn, its triangle following the children.
            d->model->reloadItem(parent, false);
            continue;
        }
        const QList<std::shared_ptr<FileSystemItem>> children = treeChildrenOf(parent);
        bool same = announced == children.size();
        for (int i = 0; same && i < announced; ++i)
            same = d->model->announcedChild(parent, i) == children[i];
        if (!same)
            d->model->reloadItem(parent, true);
    }
}

void treeViewController::noteTouchedParent(const std::shared_ptr<FileSystemItem>& parent)
{
    if (parent)
        d->touchedParents.push_back(parent);
}

FBViewItemSets& treeViewController::treeViewEventItemSets()
{
    if (!d->treeViewEventItemSets)
        d->treeViewEventItemSets = std::make_shared<FBViewItemSets>(FBViewItemSets::outlineCategory);
    return *d->treeViewEventItemSets;
}

// ---- One category

void treeViewController::processEventItems(const QList<FBEventItem>& events, int category)
{
    bool animate = false;
    switch (category) {
    case FBEventItem::moveCategory:
        animate = processMoveEventsInEventItems(events);
        break;
    case FBEventItem::rootMovedCategory:
        animate = doProcessMoveEventsInEventItems(events);
        break;
    case FBEventItem::informationWillUpdateCategory:
        processInformationWillUpdateInEventItems(events, true);
        break;
    case FBEventItem::informationWasUpdatedCategory:
        animate = processInformationWasUpdateInEventArray(events);
        break;
    default:
        animate = processOtherEventsInEventItems(events, category);
        break;
    }
    if (animate && !d->events->abortAnimation) {
        const auto last = d->lastSelectedItem.lock();
        reorderingWithLastSelectedItem(last, last && d->treeView->isItemExpanded(last));
    }
    const auto current = d->treeView ? d->treeView->selectedItem() : nullptr;
    if (current && !current->fullPath().isEmpty()) {
        if (auto* delegate = d->currentDelegate())
            delegate->updateTitleBarAndAddressBar();
    }
}

bool treeViewController::processMoveEventsInEventItems(const QList<FBEventItem>& events)
{
    const FBEventItems::parentSet groups
        = FBEventItems::getParentSetFromItems(events, QStringLiteral("eventDestParent"));
    if (!groups.found)
        return false;
    bool answer = false;
    for (const auto& destParent : groups.parents) {
        if (d->events->abortAnimation)
            return false;
        QList<FBEventItem> group;
        for (const FBEventItem& event : events) {
            if (event.eventDestParent() == destParent)
                group.append(event);
        }
        answer = doProcessMoveEventsInEventItems(group);
    }
    return answer;
}

bool treeViewController::doProcessMoveEventsInEventItems(const QList<FBEventItem>& events)
{
    // Moves between the same two folders, one after another, give one animation set: the origin's
    // children before the first, the destination's after the last, and every reload item. A long
    // level is copied once per run, not once per move.
    struct pendingSet {
        std::shared_ptr<FileSystemItem> parent;
        std::shared_ptr<FileSystemItem> destParent;
        QList<std::shared_ptr<FileSystemItem>> origin;
        QList<std::shared_ptr<FileSystemItem>> reload;
    };
    std::optional<pendingSet> run;
    const auto flush = [&] {
        if (run)
            treeViewEventItemSets().addOriginItems(
                run->origin, run->parent, treeChildrenOf(run->destParent), run->destParent, run->reload);
        run.reset();
    };
    for (const FBEventItem& event : events) {
        if (d->events->abortAnimation) {
            flush();
            return false;
        }
        if (event.eventCategory() == FBEventItem::rootMovedCategory) {
            const auto root = event.fileSystemItem();
            const QString dest = event.eventDestPath();
            if (!root || !d->batchFacts || !d->batchFacts->look(dest).exists)
                continue;
            root->updateWithPathWithUpdateChildren(dest, true);
            d->model->reloadBranch(root);
            // The presenter now stands for the new place, with every listed folder under it.
            setFilePresetner();
            continue;
        }
        const auto item = event.fileSystemItem();
        const auto parent = event.eventParent();
        const auto destParent = event.eventDestParent();
        const QString dest = event.eventDestPath();
        if (!item || !parent || !destParent || !d->batchFacts || !d->batchFacts->look(dest).exists) {
            // What was applied stays; its sets wait for the next animated update.
            flush();
            return false;
        }
        if (run && (run->parent != parent || run->destParent != destParent))
            flush();
        if (!run)
            run = pendingSet { parent, destParent, treeChildrenOf(parent), {} };
        const QString oldTitle = item->title();
        const QString oldPath = item->fullPath();
        const bool parentHadNone = treeHasNoChildren(parent);
        const bool destHadNone = treeHasNoChildren(destParent);
        item->updateWithPathWithUpdateChildren(dest, true);
        if (parent != destParent) {
            destParent->addChildItem(item);
            parent->removeChildItem(item);
        }
        noteTouchedParent(parent);
        noteTouchedParent(destParent);
        // The watches follow the folder and the listed folders inside it to their new paths.
        d->events->unwatchFoldersAtOrBelow(oldPath);
        watchListedBranch(item);
        if (parentHadNone != treeHasNoChildren(parent))
            run->reload.append(parent);
        if (destParent != parent && destHadNone != treeHasNoChildren(destParent))
            run->reload.append(destParent);
        if (item->title() != oldTitle)
            run->reload.append(item);
    }
    flush();
    return true;
}

bool treeViewController::processOtherEventsInEventItems(const QList<FBEventItem>& events, int category)
{
    const FBEventItems::parentSet groups = FBEventItems::getParentSetFromItems(events, QStringLiteral("eventParent"));
    if (!groups.found)
        return false;
    QHash<const FileSystemItem*, QList<const FBEventItem*>> byParent;
    for (const FBEventItem& event : events)
        byParent[event.eventParent().get()].append(&event);
    for (const auto& parent : groups.parents) {
        if (d->events->abortAnimation)
            return false;
        const QList<std::shared_ptr<FileSystemItem>> origin = treeChildrenOf(parent);
        QList<std::shared_ptr<FileSystemItem>> reload;
        bool changed = false;
        std::optional<int> removedRow;
        // Additions and removals of one folder are made to its level at once: a burst of thousands
        // copies and sorts the level once, not once per folder.
        QSet<QString> gone;
        std::vector<std::shared_ptr<FileSystemItem>> added;
        QSet<QString> present;
        bool presentRead = false;
        for (const FBEventItem* event : byParent.value(parent.get())) {
            if (d->events->abortAnimation)
                return false;
            const QString& path = event->eventPath();
            if (category == FBEventItem::removeCategory) {
                // Removed and made again within one batch: the folder stays.
                const treeBatchFacts::entry now = d->batchFacts ? d->batchFacts->look(path) : treeBatchFacts::entry {};
                if (now.exists && now.isDir)
                    continue;
                const auto last = lastSelectedTreeItem();
                if (last && treePanePathIsAtOrBelow(last->fullPath(), path) && !removedRow)
                    removedRow = findRowAtPath(path);
                gone.insert(treeFactKey(path));
            } else if (category == FBEventItem::modifyCategory) {
                const qint64 at = parent->indexOfPath(path);
                if (at != treeIndexNotFound) {
                    if (const auto child = parent->itemAtIndex(at)) {
                        reload.append(child);
                        changed = true;
                    }
                }
            } else if (category == FBEventItem::addCategory) {
                const QString key = treeFactKey(path);
                const auto node = d->batchFacts ? d->batchFacts->newNodes.value(key) : nullptr;
                if (!node)
                    continue;
                if (!presentRead) {
                    present = treeChildPaths(parent);
                    presentRead = true;
                }
                if (!present.contains(key)) {
                    present.insert(key);
                    added.push_back(node);
                }
            }
        }
        for (const auto& node : treeRemoveChildren(parent, gone)) {
            changed = true;
            d->events->unwatchFoldersAtOrBelow(node->fullPath());
        }
        if (treeAddChildren(parent, added)) {
            for (const auto& node : added)
                processInformationWillUpdateAtItem(node, false);
            changed = true;
        }
        if (changed) {
            parent->sortChildrenInSelf();
            noteTouchedParent(parent);
            treeViewEventItemSets().addOriginItems(origin, parent, treeChildrenOf(parent), parent, reload);
        }
        if (removedRow)
            selectUpperItemAtIndex(*removedRow);
    }
    return true;
}

void treeViewController::processInformationWillUpdateInEventItems(const QList<FBEventItem>& events, bool needsRenew)
{
    std::unordered_set<const void*> seen;
    for (const FBEventItem& event : events) {
        const auto item = event.fileSystemItem();
        if (item && seen.insert(item.get()).second)
            processInformationWillUpdateAtItem(item, needsRenew);
    }
}

void treeViewController::processInformationWillUpdateAtItem(
    const std::shared_ptr<FileSystemItem>& item, bool needsRenew)
{
    if (!item || !d->events->sortsByFolderSize())
        return;
    QList<std::shared_ptr<FileSystemItem>> items { item };
    items.append(treeChildrenOf(item));
    for (auto up = item->isRoot() ? nullptr : item->parentItem(); up && !up->isRoot(); up = up->parentItem())
        items.append(up);
    d->itemManager->updateFileInfoWithUpdateItems(items, needsRenew);
}

bool treeViewController::processInformationWasUpdateInEventArray(const QList<FBEventItem>& events)
{
    // The rows show the new sizes whatever the order.
    for (const FBEventItem& event : events) {
        if (const auto item = event.fileSystemItem())
            d->model->reloadItem(item, false);
    }
    if (!d->events->sortsByFolderSize())
        return false;
    const FBEventItems::parentSet groups = FBEventItems::getParentSetFromItems(events, QStringLiteral("eventParent"));
    if (!groups.found)
        return false;
    bool all = true;
    for (const auto& parent : groups.parents) {
        if (d->events->abortAnimation)
            return false;
        if (!parent || parent->numberOfChildren() <= 0) {
            all = false;
            continue;
        }
        const QList<std::shared_ptr<FileSystemItem>> origin = treeChildrenOf(parent);
        parent->sortChildrenInSelf();
        noteTouchedParent(parent);
        treeViewEventItemSets().addOriginItems(
            origin, parent, treeChildrenOf(parent), parent, QList<std::shared_ptr<FileSystemItem>>());
    }
    return all;
}

// ---- The outline

void treeViewController::reorderingWithLastSelectedItem(const std::shared_ptr<FileSystemItem>& item, bool expand)
{
    if (d->treeViewEventItemSets && d->treeViewEventItemSets->numberOfItems() > 0) {
        QList<FBOutlineViewItemSet> sets;
        const auto rowsAnnounced
            = [&](const std::shared_ptr<FileSystemItem>& parent) { return d->model->announcedChildCount(parent) >= 0; };
        for (const auto& group : *d->treeViewEventItemSets->itemsSets()) {
            const auto* set = std::get_if<FBOutlineViewItemSet>(&group);
            if (!set)
                continue;
            const bool longLevel = set->originParent == set->targetParent
                && std::max(set->originItems.size(), set->targetItems.size()) > treeLongLevelRows;
            if (rowsAnnounced(set->originParent) && rowsAnnounced(set->targetParent) && !longLevel) {
                sets.append(*set);
                continue;
            }
            // A folder whose rows the outline never read (collapsed since it was listed) has no
            // rows to move: the outline cannot animate the change and would refuse every row edit
            // there. Each side follows its node instead: a read level gains or loses its rows, an
            // unread one redraws its own row, so its disclosure triangle shows whether it now has
            // children. A long level follows its node the same way, in runs of rows, rather than
            // row by row.
            d->model->reloadItem(set->originParent, true);
            if (set->targetParent != set->originParent)
                d->model->reloadItem(set->targetParent, true);
            for (const auto& item : set->reloadItems)
                d->model->reloadItem(item, true);
        }
        d->treeViewEventItemSets.reset();
        const std::shared_ptr<treeEventCore> core = d->events;
        StateSavingExtensions::reorderingWithItemSets(
            *d->treeView, sets, [core](const std::shared_ptr<FileSystemItem>&, qint64, bool, bool* stop) {
                if (core->abortAnimation)
                    *stop = true;
            });
    }
    if (d->events->abortAnimation)
        return;
    if (item)
        selectTreeViewItem(item, expand, QString(), false, true, false);
    else
        loadFirstFolder();
}

void treeViewController::selectUpperItemAtIndex(int row)
{
    const int rows = d->treeView->numberOfRows();
    int chosen = 0;
    if (row > 1) {
        for (int r = std::min(row - 1, rows - 1); r >= 0; --r) {
            if (d->treeView->itemAtRow(r)) {
                chosen = r;
                break;
            }
        }
    } else {
        for (int r = 1; r < rows; ++r) {
            if (d->treeView->itemAtRow(r)) {
                chosen = r;
                break;
            }
        }
    }
    d->treeView->selectRow(chosen, false);
}

void treeViewController::forceReloadItemsAtParent(const std::shared_ptr<FileSystemItem>& parent)
{
    if (d->events->abortAnimation) {
        completeStopAnimation();
        return;
    }
    d->model->reloadItem(parent, true);
    selectTreeViewItem(d->lastSelectedItem.lock(), false, QString(), false, false, false);
}

qint64 treeViewController::indexInParentOfItem(const std::shared_ptr<FileSystemItem>& item) const
{
    const auto parent = item && !item->isRoot() ? item->parentItem() : nullptr;
    if (!parent)
        return FBEventItem::noIndex;
    const QList<std::shared_ptr<FileSystemItem>> children = treeChildrenOf(parent);
    const qsizetype at = children.indexOf(item);
    return at < 0 ? FBEventItem::noIndex : qint64(at);
}

void treeViewController::processChangeAtRoot()
{
    if (!d->itemManager->rootItemIsExist())
        return;
    const std::shared_ptr<treeItemManager> manager = d->itemManager;
    QPointer<treeViewController> weakSelf(this);
    platform::DispatchQueue::global()->async([manager, weakSelf] {
        manager->updateRatesOfRootItem();
        platform::mainQueue()->async([weakSelf, manager] {
            if (weakSelf && manager == weakSelf->d->itemManager) {
                if (const auto root = manager->rootItem())
                    weakSelf->d->model->reloadItem(root, false);
            }
        });
    });
}

void treeViewController::watchListedBranch(const std::shared_ptr<FileSystemItem>& item)
{
    std::vector<std::shared_ptr<FileSystemItem>> walk { item };
    while (!walk.empty()) {
        const std::shared_ptr<FileSystemItem> node = std::move(walk.back());
        walk.pop_back();
        if (!node || node->state() == FileSystemItem::childrenState::notMade)
            continue;
        watchListedFolder(node);
        if (const auto children = node->childrenSnapshot())
            walk.insert(walk.end(), children->begin(), children->end());
    }
}
