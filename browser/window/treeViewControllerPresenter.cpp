// The folder tree pane's file presenter: watching the root and every listed folder below it, and
// turning each report of the presenter and of the tree model into a change event.

#include "browser/presenterPaths.h"
#include "browser/window/treeEventCore.h"
#include "browser/window/treeViewControllerState.h"

#include "items/browserControllerInterface.h"
#include "items/treeItemCodes.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "platform/MainThread.h"
#include "platform/Trash.h"
#include "support/kindra/kindra.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// What is at path (links followed, as listings follow them): nothing, a folder or anything else.
struct treeEntry {
    bool exists = false;
    bool isDir = false;
};

// Any failure of stat reads as nothing there, not just a missing entry: a dangling link or a
// folder above that can't be searched gives exists = false too, and callers then treat a listed
// row as gone.
treeEntry treeLook(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { true, S_ISDIR(info.st_mode) };
}

} // namespace

// ---- The shared core

treeEventCore::treeEventCore(treeViewController* pane, std::weak_ptr<treeItemManager> manager)
    : m_pane(pane)
    , m_manager(std::move(manager))
{ }

// The flag goes up before the events are dropped, so a registration that starts later returns at
// its first test. Work already queued for the main thread tests the flag again when it runs and
// then leaves the pane alone.
void treeEventCore::detach()
{
    m_detached = true;
    abortAnimation = true;
    dropProcessItems();
}

// The manager is held weakly, so this is null once it has gone. Callers keep the returned pointer
// for as long as they use the manager and test it first.
std::shared_ptr<treeItemManager> treeEventCore::manager() const
{
    return m_manager.lock();
}

void treeEventCore::setSettings(const browserSettings& settings)
{
    m_showFolderSize = settings.showFolderSize;
    m_fileSortOrder = settings.fileSortOrder;
}

treeEventCore::browserSettings treeEventCore::settings() const
{
    return { m_showFolderSize.load(), m_fileSortOrder.load() };
}

// Both conditions are needed: order 10 with folder sizes hidden gives false, and so does order 3
// with them shown. The answer decides whether a change inside a folder is worth an event for that
// folder's row.
bool treeEventCore::sortsByFolderSize() const
{
    const qint64 order = m_fileSortOrder.load();
    return m_showFolderSize.load() && (order == 10 || order == 11);
}

// The watched set describes what the current presenter was told, so it is emptied under the same
// lock that swaps the presenter. With stale keys left in, watchFolder would skip those folders for
// the new presenter.
void treeEventCore::setPresenter(std::shared_ptr<platform::FilePresenter> presenter)
{
    platform::synchronized(this, [&] {
        m_presenter = std::move(presenter);
        m_watchedFolders.clear();
    });
}

std::shared_ptr<platform::FilePresenter> treeEventCore::presenter() const
{
    return platform::synchronized(this, [&] { return m_presenter; });
}

// Hands the presenter over and leaves null behind in one locked step, so of two callers just one
// gets it and stops it.
std::shared_ptr<platform::FilePresenter> treeEventCore::takePresenter()
{
    return platform::synchronized(this, [&] {
        m_watchedFolders.clear();
        return std::exchange(m_presenter, nullptr);
    });
}

// Without a presenter nothing is recorded, so the presenter must be set before folders are
// announced. The set holds comparable keys, which makes a second request for the same folder do
// nothing, while the presenter gets the path as the caller wrote it.
void treeEventCore::watchFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString key = presenterComparable(path);
    std::shared_ptr<platform::FilePresenter> presenter;
    platform::synchronized(this, [&] {
        if (m_presenter && !m_watchedFolders.contains(key)) {
            m_watchedFolders.insert(key);
            presenter = m_presenter;
        }
    });
    // The call is queued after the lock is released, on the presenter's own queue. The block holds
    // its own reference, so the presenter outlives a takePresenter that happens meanwhile.
    if (presenter)
        presenter->queue()->async([presenter, path] { presenter->watchFolder(path); });
}

void treeEventCore::unwatchFolder(const QString& path)
{
    const QString key = presenterComparable(path);
    std::shared_ptr<platform::FilePresenter> presenter;
    platform::synchronized(this, [&] {
        // remove answers false for a folder that was not watched, so an unmatched request queues
        // nothing.
        if (m_presenter && m_watchedFolders.remove(key))
            presenter = m_presenter;
    });
    if (presenter)
        presenter->queue()->async([presenter, path] { presenter->unwatchFolder(path); });
}

// For a branch that leaves the tree: the folder itself and the watched folders below it are taken
// out of the set in one locked pass, then released together in one block on the presenter's queue.
void treeEventCore::unwatchFoldersAtOrBelow(const QString& path)
{
    const QString key = presenterComparable(path);
    QStringList gone;
    std::shared_ptr<platform::FilePresenter> presenter;
    platform::synchronized(this, [&] {
        presenter = m_presenter;
        for (auto it = m_watchedFolders.begin(); it != m_watchedFolders.end();) {
            if (platform::pathIsInsideFolder(*it, key)) {
                gone.append(*it);
                // erase already returns the following position, so the iterator is advanced by
                // hand just in the other branch.
                it = m_watchedFolders.erase(it);
            } else {
                ++it;
            }
        }
    });
    if (presenter && !gone.isEmpty()) {
        presenter->queue()->async([presenter, gone] {
            for (const QString& folder : gone)
                presenter->unwatchFolder(folder);
        });
    }
}

bool treeEventCore::isWatchedFolder(const QString& path) const
{
    const QString key = presenterComparable(path);
    return platform::synchronized(this, [&] { return m_watchedFolders.contains(key); });
}

int treeEventCore::watchedFolderCount() const
{
    return platform::synchronized(this, [&] { return int(m_watchedFolders.size()); });
}

// Reports are dropped while the root is being replaced or its children are being made, and when
// pane or manager is gone. The manager can still vanish after this answer, which is why code that
// follows locks it again and tests it.
bool treeEventCore::isIgnoredReport() const
{
    if (m_detached || isProgressSetRootItem)
        return true;
    const std::shared_ptr<treeItemManager> source = manager();
    return !source || source->isProgressMakingChildrenInRootItem();
}

std::shared_ptr<FileSystemItem> treeEventCore::nodeAtPath(const QString& path) const
{
    const std::shared_ptr<treeItemManager> source = manager();
    if (!source)
        return nullptr;
    // The root answers for its own path, which the lookup below it does not cover.
    if (const auto root = source->rootItem();
        root && presenterComparable(root->fullPath()) == presenterComparable(path))
        return root;
    return source->itemInChildrenAtPath(path);
}

// Null means the path has no parent or the tree has no node for it. Callers take that as a change
// outside the shown tree and drop it.
std::shared_ptr<FileSystemItem> treeEventCore::parentNodeOf(const QString& path) const
{
    const QString parent = presenterParentOf(path);
    return parent.isEmpty() ? nullptr : nodeAtPath(parent);
}

// Carries work from whichever thread a report arrives on to the main thread. The core is held
// weakly, so queued work doesn't keep it alive.
void treeEventCore::onPane(std::function<void(treeViewController&)> fn, bool barrier) const
{
    const std::weak_ptr<const treeEventCore> weak = weak_from_this();
    auto work = [weak, fn = std::move(fn)] {
        const auto self = weak.lock();
        // Tested when the work runs, not when it is queued: the pane may have been detached in
        // between, and its raw pointer must not be used after that.
        if (self && !self->m_detached && self->m_pane)
            fn(*self->m_pane);
    };
    if (barrier)
        platform::mainQueue()->barrierAsync(std::move(work));
    else
        platform::mainQueue()->async(std::move(work));
}

// Called in place of registering a change while abortAnimation is set, so that the pane can
// complete its stop on the main thread.
void treeEventCore::stopOnMain() const
{
    onPane([](treeViewController& pane) { pane.completeStopAnimation(); }, false);
}

// ---- Registration

void treeEventCore::registerProcessItem(int category, const QString& path, const std::shared_ptr<FileSystemItem>& item,
    qint64 index, const std::shared_ptr<FileSystemItem>& parent, const QString& destPath,
    const std::shared_ptr<FileSystemItem>& destParent)
{
    // The shorter overloads end here. The event is stored under the lock on the calling thread,
    // and the pane is then told on the main thread to close the batch after its delay. Which
    // arguments matter depends on the category; the rest may be null or empty.
    const std::shared_ptr<treeItemManager> source = manager();
    if (m_detached || !source || source->isProgressMakingChildrenInRootItem())
        return;
    if (category == FBEventItem::noneCategory)
        return;
    // Must be set before beginUpdateTreeView below, which marks the tree as updating just when it
    // finds this flag raised.
    isProgressRegisterAnimation = true;
    platform::synchronized(this, [&] {
        // The first event after a take or a drop opens a new batch. The set of nodes with a
        // waiting information event belongs to one batch, so it starts empty with it.
        if (!m_processItems) {
            m_processItems.emplace();
            m_pendingInformationItems.clear();
        }
        // This takes the core's lock again while it is already held, so the lock has to stay
        // reentrant.
        beginUpdateTreeView();
        switch (category) {
        case FBEventItem::addCategory:
        case FBEventItem::modifyCategory:
        case FBEventItem::removeCategory:
            // These three name the entry by path and parent, without a node: an added folder has
            // none yet.
            m_processItems->addItemWithEventCategory(category, path, parent);
            break;
        case FBEventItem::moveCategory:
            // A move carries the existing node with its old and new parent, so the old path isn't
            // needed.
            m_processItems->addItemWithMoveEventItem(item, parent, destPath, destParent);
            break;
        case FBEventItem::informationWillUpdateCategory:
            m_processItems->addItemWithWillUpdateInformationEventItem(item);
            break;
        case FBEventItem::informationWasUpdatedCategory:
            m_processItems->addItemWithWasUpdatedInformationEventItem(item, index, parent);
            // The raw pointer serves as an identity to look up and is not dereferenced through
            // this set.
            m_pendingInformationItems.insert(item.get());
            break;
        case FBEventItem::rootMovedCategory:
            // The node comes from the manager, not from the item argument, which the root's move
            // report passes as null.
            m_processItems->addItemWithMoveEventInRootItem(source->rootItem(), destPath);
            break;
        default:
            break;
        }
    });
    const std::weak_ptr<treeEventCore> weak = weak_from_this();
    platform::mainQueue()->barrierAsync([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Just the pane call depends on the pane being attached. The flag below is lowered either
        // way, or it would stay raised after a detach.
        if (!self->m_detached && self->m_pane)
            self->m_pane->endUpdateTreeViewWithDelay();
        self->isProgressRegisterAnimation = false;
    });
}

void treeEventCore::registerProcessItem(int category, const std::shared_ptr<FileSystemItem>& item)
{
    registerProcessItem(category, QString(), item, FBEventItem::noIndex, nullptr, QString(), nullptr);
}

void treeEventCore::registerProcessItem(
    int category, const QString& path, const std::shared_ptr<FileSystemItem>& parent)
{
    registerProcessItem(category, path, nullptr, FBEventItem::noIndex, parent, QString(), nullptr);
}

// A change is dropped when the parent is unknown or is having its children made at that moment.
// The modify and remove variants keep the same rule.
void treeEventCore::addPathToTreeView(const QString& path, const std::shared_ptr<FileSystemItem>& parent)
{
    if (parent && !parent->isProgressMakingChildren())
        registerProcessItem(FBEventItem::addCategory, path, parent);
}

void treeEventCore::modifyPathToTreeView(const QString& path, const std::shared_ptr<FileSystemItem>& parent)
{
    if (parent && !parent->isProgressMakingChildren())
        registerProcessItem(FBEventItem::modifyCategory, path, parent);
}

void treeEventCore::removePathFromTreeView(const QString& path, const std::shared_ptr<FileSystemItem>& parent)
{
    if (parent && !parent->isProgressMakingChildren())
        registerProcessItem(FBEventItem::removeCategory, path, parent);
}

// Registers nothing unless rows are sorted by folder size, so with another order a change to a
// file inside a folder costs no event here.
void treeEventCore::updateFileInformationAtItemFromTreeView(const std::shared_ptr<FileSystemItem>& item)
{
    if (item && sortsByFolderSize() && !item->isProgressMakingChildren())
        registerProcessItem(FBEventItem::informationWillUpdateCategory, item);
}

void treeEventCore::informationWasUpdatedAtItem(const std::shared_ptr<FileSystemItem>& item)
{
    if (!item)
        return;
    // Two reports for one node before the batch is taken give one event. Taking or dropping the
    // batch empties the set, so a third report after that registers again.
    const bool pending = platform::synchronized(
        this, [&] { return m_processItems && m_pendingInformationItems.contains(item.get()); });
    if (pending)
        return;
    // The root has no parent, so its event goes out with a null parent and index -1.
    const std::shared_ptr<FileSystemItem> parent = item->isRoot() ? nullptr : item->parentItem();
    // The steps never read the index: -1 stands for "no place known".
    qint64 index = -1;
    if (parent) {
        if (const auto children = parent->childrenSnapshot()) {
            for (size_t i = 0; i < children->size(); ++i) {
                if ((*children)[i] == item) {
                    index = qint64(i);
                    break;
                }
            }
        }
    }
    registerProcessItem(FBEventItem::informationWasUpdatedCategory, QString(), item, index, parent, QString(), nullptr);
}

// Compares the disk with the tree. A folder that is listed gives a modify, one that is not listed
// an add, and a listed path with nothing on disk a remove. Files, packages and unlisted missing
// paths give no event.
void treeEventCore::processChangeAtPath(const QString& path)
{
    if (abortAnimation) {
        stopOnMain();
        return;
    }
    // The disk is read here again although the change report has already looked: a folder deleted
    // between the two looks is then handled as a removal.
    const treeEntry entry = treeLook(path);
    const std::shared_ptr<FileSystemItem> parent = parentNodeOf(path);
    if (!parent)
        return;
    const bool listed = parent->indexOfPath(path) != treeIndexNotFound;
    if (entry.exists) {
        // A package is a folder on disk but is treated like a file here, so it gets no row.
        if (!entry.isDir || kindra::isPackages(path))
            return;
        if (listed)
            modifyPathToTreeView(path, parent);
        else
            addPathToTreeView(path, parent);
    } else if (listed) {
        removePathFromTreeView(path, parent);
    }
}

// ---- The batch

void treeEventCore::beginUpdateTreeView()
{
    platform::synchronized(this, [&] {
        if (!isAnimationInTreeViewUpdate && isProgressRegisterAnimation)
            isAnimationInTreeViewUpdate = true;
    });
}

// Moves the waiting events out and leaves no batch behind, in one locked step: an event registered
// just before is in the result, one registered just after opens the next batch. Empty when nothing
// was registered.
std::optional<FBEventItems> treeEventCore::takeProcessItems()
{
    return platform::synchronized(this, [&] {
        m_pendingInformationItems.clear();
        return std::exchange(m_processItems, std::nullopt);
    });
}

// An open batch can still hold no events, so its count is tested and not just its existence.
bool treeEventCore::hasProcessItems() const
{
    return platform::synchronized(this, [&] { return m_processItems && m_processItems->numberOfItems() > 0; });
}

qint64 treeEventCore::pendingEventCount() const
{
    return platform::synchronized(this, [&] { return m_processItems ? m_processItems->numberOfItems() : 0; });
}

void treeEventCore::dropProcessItems()
{
    platform::synchronized(this, [&] {
        m_processItems.reset();
        m_pendingInformationItems.clear();
    });
}

// ---- Presenter callbacks

void treeEventCore::presentedSubitemDidAppearAtURL(const QString& path)
{
    if (isIgnoredReport())
        return;
    // The parent is looked up before the abort test, so an appearance outside the shown tree
    // doesn't set off the stop.
    const std::shared_ptr<FileSystemItem> parent = parentNodeOf(path);
    if (!parent)
        return;
    if (abortAnimation) {
        stopOnMain();
        return;
    }
    addPathToTreeView(path, parent);
}

// Sorts a change into three cases: a hidden entry, a folder, and anything else, which includes a
// missing entry. The parent's information is renewed along the way because a change to a file
// without a row can still alter the size its folder is sorted by.
void treeEventCore::presentedSubitemDidChangeAtURL(const QString& path)
{
    if (isIgnoredReport())
        return;
    const std::shared_ptr<treeItemManager> source = manager();
    const std::shared_ptr<FileSystemItem> parent = parentNodeOf(path);
    const auto renewParent = [&] {
        if (parent)
            updateFileInformationAtItemFromTreeView(parent);
    };
    if (presenterIsHiddenBelow(path, source ? source->rootPath() : QString())) {
        renewParent();
        return;
    }
    const treeEntry entry = treeLook(path);
    if (entry.exists && entry.isDir) {
        processChangeAtPath(path);
        renewParent();
        return;
    }
    // The entry is missing or is no longer a folder. If the tree still lists it, that row goes;
    // otherwise it was a plain file or an unknown path, and just the parent's size may have
    // changed.
    if (parent && parent->indexOfPath(path) != treeIndexNotFound)
        removePathFromTreeView(path, parent);
    else
        renewParent();
}

void treeEventCore::presentedSubitemAtURLDidMoveToURL(const QString& oldPath, const QString& newPath)
{
    if (isIgnoredReport())
        return;
    const QString rootPath = manager() ? manager()->rootPath() : QString();
    // Dropped when neither end is visible. Renaming .x to .y stops here, but .x to a goes on
    // because a row may appear, and a to .x goes on because a row must go.
    if ((oldPath.isEmpty() || presenterIsHiddenBelow(oldPath, rootPath)) && presenterIsHiddenBelow(newPath, rootPath))
        return;
    const treeEntry entry = treeLook(newPath);
    if (entry.exists && entry.isDir) {
        updateSubItemFrom(oldPath, newPath);
        return;
    }
    // Moved away again before this report, or a file: what the tree listed at the old path is gone.
    if (!oldPath.isEmpty()) {
        const std::shared_ptr<FileSystemItem> oldParent = parentNodeOf(oldPath);
        if (oldParent && oldParent->indexOfPath(oldPath) != treeIndexNotFound)
            removePathFromTreeView(oldPath, oldParent);
    }
}

// Turns one move into a move, remove or add event. With root /r, a listed /r/a/x moved to /r/b/x
// is a move if the tree has a node for /r/b, and a remove if it has none or if the target is /s/x.
// When the old path was not listed, the folder counts as new at its target.
void treeEventCore::updateSubItemFrom(const QString& oldPath, const QString& newPath)
{
    const std::shared_ptr<treeItemManager> source = manager();
    if (!source)
        return;
    const std::shared_ptr<FileSystemItem> oldParent = oldPath.isEmpty() ? nullptr : parentNodeOf(oldPath);
    const qint64 at = oldParent ? oldParent->indexOfPath(oldPath) : treeIndexNotFound;
    // The node itself is fetched, since the move event reuses it instead of making a new one for
    // the new path.
    const std::shared_ptr<FileSystemItem> moved = at != treeIndexNotFound ? oldParent->itemAtIndex(at) : nullptr;
    const std::shared_ptr<FileSystemItem> newParent = parentNodeOf(newPath);
    if (oldParent && moved) {
        if (abortAnimation) {
            stopOnMain();
            return;
        }
        // Inside the root by whole components, and not into a Trash (the user's, a volume's, or a
        // hidden ".Trash" folder below the root, which the hidden test covers).
        const QString rootPath = source->rootPath();
        const bool inside = platform::pathIsInsideFolder(presenterComparable(newPath), presenterComparable(rootPath))
            && !platform::isInTrash(newPath) && !presenterIsHiddenBelow(newPath, rootPath);
        if (inside && newParent)
            registerProcessItem(
                FBEventItem::moveCategory, QString(), moved, FBEventItem::noIndex, oldParent, newPath, newParent);
        else
            removePathFromTreeView(oldPath, oldParent);
        return;
    }
    // Reached when the old place is unknown or was not listed. A hidden target or one whose parent
    // has no node gives no event.
    if (newParent && !presenterIsHiddenBelow(newPath, source->rootPath()))
        addPathToTreeView(newPath, newParent);
}

void treeEventCore::presentedItemDidMoveToURL(const QString& newPath)
{
    if (isIgnoredReport())
        return;
    // A root moved into the Trash is left alone.
    if (platform::isInTrash(newPath))
        return;
    if (abortAnimation) {
        stopOnMain();
        return;
    }
    registerProcessItem(
        FBEventItem::rootMovedCategory, QString(), nullptr, FBEventItem::noIndex, nullptr, newPath, nullptr);
}

void treeEventCore::presentedItemDidChange()
{
    if (isIgnoredReport())
        return;
    if (abortAnimation) {
        stopOnMain();
        return;
    }
    // A change of the root folder itself is not put in the batch: the pane handles it on the main
    // thread.
    onPane([](treeViewController& pane) { pane.processChangeAtRoot(); }, false);
}

void treeEventCore::accommodatePresentedItemDeletion()
{
    // The deletion is granted; the pane does nothing else (the content area offers the way out).
}

void treeEventCore::presentedItemNeedsRescan()
{
    // Just the detached state is tested, not isIgnoredReport: the pane makes its own check for a
    // root being set when the call reaches it.
    if (m_detached)
        return;
    // Reports were lost: the root is read again, keeping the open rows.
    onPane([](treeViewController& pane) { pane.relistAfterLostReports(); }, false);
}

// ---- The pane's registration

std::shared_ptr<treeEventCore> treeViewController::eventCore() const
{
    return d->events;
}

// The old presenter is taken out before the new one is created, and abortAnimation is cleared
// last, so that reports register events again instead of asking for a stop.
void treeViewController::setFilePresetner()
{
    removeFilePresenter();
    addFilePresenter();
    d->events->abortAnimation = false;
}

void treeViewController::addFilePresenter()
{
    // An FTP root gets no presenter. Later calls to watchFolder then find none and do nothing.
    if (d->itemManager->networkType() == treePaneFtpNetworkType)
        return;
    const std::shared_ptr<FileSystemItem> root = d->itemManager->rootItem();
    if (!root || d->itemManager->rootPath().isEmpty())
        return;
    doAddFilePresenter();
}

void treeViewController::doAddFilePresenter()
{
    const QString path = d->itemManager->rootPath();
    // The settings are copied into the core here so that its report handlers can read them without
    // touching the browser object.
    if (browserControllerInterface* browser = d->browser())
        d->events->setSettings({ browser->showFolderSize(), browser->fileSortOrder() });
    const std::shared_ptr<platform::FilePresenter> presenter = platform::FilePresenter::create(path);
    // The core owns the presenter and the presenter owns these handlers. A strong reference to the
    // core in them would form a cycle that keeps both alive.
    const std::weak_ptr<treeEventCore> weak = d->events;
    presenter->setWatchesContents(true);
    presenter->setRenamedHandler([weak](const QString&, const QString& newPath) {
        if (const auto core = weak.lock())
            core->presentedItemDidMoveToURL(newPath);
    });
    // Into the Trash: the root is left alone.
    presenter->setRemovedHandler([](const QString&) {});
    presenter->setSubitemMovedHandler([weak](const QString& oldPath, const QString& newPath) {
        if (const auto core = weak.lock())
            core->presentedSubitemAtURLDidMoveToURL(oldPath, newPath);
    });
    presenter->setSubitemChangedHandler(
        [weak, presenter = std::weak_ptr<platform::FilePresenter>(presenter)](const QString& changed) {
            const auto core = weak.lock();
            const auto self = presenter.lock();
            if (!core)
                return;
            // The root's own deletion comes as a change of its own (current) path.
            if (self && textController::normalizeString(changed) == textController::normalizeString(self->path()))
                core->accommodatePresentedItemDeletion();
            else
                core->presentedSubitemDidChangeAtURL(changed);
        });
    presenter->setSubitemAppearedHandler([weak](const QString& appeared) {
        if (const auto core = weak.lock())
            core->presentedSubitemDidAppearAtURL(appeared);
    });
    presenter->setItemChangedHandler([weak] {
        if (const auto core = weak.lock())
            core->presentedItemDidChange();
    });
    presenter->setNeedsRescanHandler([weak] {
        if (const auto core = weak.lock())
            core->presentedItemNeedsRescan();
    });
    // Must come before the branch is watched: watchFolder records nothing while the core has no
    // presenter.
    d->events->setPresenter(presenter);
    // The folder set: the root plus every node whose children are made.
    watchListedBranch(d->itemManager->rootItem());
    // Starting reads the disk: done on the presenter's own queue, where its reports run.
    presenter->queue()->async([presenter] { presenter->start(); });
}

// Stopping runs on the presenter's queue, where its reports run, and the block keeps the presenter
// alive until that is done. With no presenter set this does nothing.
void treeViewController::removeFilePresenter()
{
    if (const std::shared_ptr<platform::FilePresenter> presenter = d->events->takePresenter())
        presenter->queue()->async([presenter] { presenter->stop(); });
}

// The root is left out because the presenter was created for its path. A folder whose children are
// not made has no rows below it to keep current.
void treeViewController::watchListedFolder(const std::shared_ptr<FileSystemItem>& item)
{
    if (!item || item->isRoot() || item->state() == FileSystemItem::childrenState::notMade)
        return;
    d->events->watchFolder(item->fullPath());
}

void treeViewController::relistAfterLostReports()
{
    // A root that is being set is read anyway, so a second reading is not started on top of it.
    if (!d->itemManager->rootItem() || d->isProgressSetRootItem)
        return;
    restoreStateWithResetRoot(true);
}

void treeViewController::reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item)
{
    d->events->informationWasUpdatedAtItem(item);
}
