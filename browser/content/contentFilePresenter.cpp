// The content area's file presenter: watching the listed folder, and turning each report of the
// presenter, of the item-source manager and of the area's own renames into a change event.

#include "browser/content/contentEventCore.h"
#include "browser/content/contentViewController.h"
#include "browser/presenterPaths.h"

#include "access/CanAccessAtSourcePaths.h"
#include "browser/content/baseViewController.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "platform/MainThread.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"
#include "ui/performBlock.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Trailing slashes are cut first, so "/a/b/" gives "b". The root "/" gives an empty name, and a
// path without a slash comes back whole, since lastIndexOf then yields -1 and the cut starts at 0.
QString presenterLastComponent(const QString& path)
{
    QString stripped = path;
    while (stripped.size() > 1 && stripped.endsWith(QLatin1Char('/')))
        stripped.chop(1);
    return stripped.mid(stripped.lastIndexOf(QLatin1Char('/')) + 1);
}

// Only the last name is tested: "/a/.b/c" is not hidden here. Folders further up are the concern
// of presenterIsHiddenBelow.
bool presenterIsHiddenName(const QString& path)
{
    return presenterLastComponent(path).startsWith(QLatin1Char('.'));
}

// What is at path, links not followed: nothing, a folder or anything else.
struct presenterEntry {
    bool exists = false;
    bool isDir = false;
};

// Any lstat failure reads as nothing being there. Since links are not followed, a link to a folder
// exists but is no folder, and a link with a missing target still exists.
presenterEntry presenterLook(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { true, S_ISDIR(info.st_mode) };
}

// The name matches a search below the folder: its lower-cased, normalised form holds the search.
bool presenterNameMatches(const QString& path, const QString& normalizedSearch)
{
    // An empty search has to be ruled out first, because every string contains the empty string
    // and each name would match.
    return !normalizedSearch.isEmpty()
        && textController::normalizeString(presenterLastComponent(path).toLower()).contains(normalizedSearch);
}

} // namespace

// ---- The shared core

contentEventCore::contentEventCore(contentViewController* owner)
    : m_owner(owner)
    , m_batchQueue(platform::DispatchQueue::create(QStringLiteral("content change batches")))
{ }

contentViewController* contentEventCore::owner() const
{
    return m_owner.data();
}

std::shared_ptr<fileItemSourceManager> contentEventCore::manager() const
{
    // The weak pointer is turned into a strong one under the lock, so the caller's copy keeps the
    // manager alive while it is used. The result is null once the manager is gone.
    return platform::synchronized(this, [&] { return m_manager.lock(); });
}

void contentEventCore::setManager(std::weak_ptr<fileItemSourceManager> manager)
{
    platform::synchronized(this, [&] { m_manager = std::move(manager); });
}

void contentEventCore::detach()
{
    // The flag goes up before the batch is dropped, so that new reports are already refused by
    // isIgnoredReport. abortAnimation is for reports that were past that test: the event makers
    // check it again before adding.
    m_detached = true;
    abortAnimation = true;
    dropProcessItems();
}

void contentEventCore::setSettings(const windowSettings& settings)
{
    platform::synchronized(this, [&] { m_settings = settings; });
}

contentEventCore::windowSettings contentEventCore::settings() const
{
    return platform::synchronized(this, [&] { return m_settings; });
}

bool contentEventCore::usingSearchUnderPath() const
{
    // One copy is taken so that the method and the search text come from the same moment. Methods
    // 0 and 2 are the ones that search below the folder, and only with a text to look for.
    const windowSettings current = settings();
    return (current.searchMethod == 0 || current.searchMethod == 2) && !current.normalizedSearch.isEmpty();
}

void contentEventCore::setPresenter(std::shared_ptr<platform::FilePresenter> presenter)
{
    platform::synchronized(this, [&] { m_presenter = std::move(presenter); });
}

std::shared_ptr<platform::FilePresenter> contentEventCore::presenter() const
{
    return platform::synchronized(this, [&] { return m_presenter; });
}

std::shared_ptr<platform::FilePresenter> contentEventCore::takePresenter()
{
    // Reading and clearing happen under one lock, so two callers cannot both get the presenter to
    // stop.
    return platform::synchronized(this, [&] { return std::exchange(m_presenter, nullptr); });
}

bool contentEventCore::managerIsListing() const
{
    const std::shared_ptr<fileItemSourceManager> source = manager();
    // A missing manager counts as listing, which makes the callers drop the event rather than work
    // without a list.
    return !source || source->isProgressMaking();
}

bool contentEventCore::isIgnoredReport() const
{
    // Reports are refused once the area is detached, while the manager lists, and while contents
    // are being set.
    return m_detached || managerIsListing() || isProgressContentsSetting;
}

bool contentEventCore::isListedFolder(const QString& folder) const
{
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (!source || folder.isEmpty())
        return false;
    // Both sides go through presenterComparable, so the test does not depend on how each path
    // happens to be spelled. An empty folder on either side never matches.
    const QString listed = presenterComparable(source->pathOfFoundation());
    return !listed.isEmpty() && presenterComparable(folder) == listed;
}

bool contentEventCore::passesMediaFilter(const QString& path) const
{
    // With the filter off the disk is not read at all. With it on folders pass whatever their
    // name, and the rest is judged by format, even when nothing is at the path any more.
    if (!settings().displayOnlyMediaFile)
        return true;
    const presenterEntry entry = presenterLook(path);
    return (entry.exists && entry.isDir) || kindra::isSupportedFormats(path);
}

void contentEventCore::onOwner(std::function<void(contentViewController&)> fn) const
{
    // The core is held weakly and the owner is tested when the block runs, not when it is queued:
    // the area may have gone in between, and then fn is not called.
    const std::weak_ptr<const contentEventCore> weak = weak_from_this();
    performBlock::inMainThreadBlock([weak, fn = std::move(fn)] {
        const auto self = weak.lock();
        if (self && !self->m_detached && self->m_owner)
            fn(*self->m_owner);
    });
}

// ---- Presenter callbacks

void contentEventCore::presentedSubitemAtURLDidMoveToURL(const QString& oldPath, const QString& newPath)
{
    // An empty old path is let past the hidden-name test, since it stands for a move in from an
    // unwatched place.
    if (isIgnoredReport() || (!oldPath.isEmpty() && presenterIsHiddenName(oldPath)))
        return;
    abortAnimation = false;
    isItemMoved = false;
    isAnimationInPresenter = true;
    // The report is first reduced to one action, then adjusted for hidden names, and only then
    // turned into at most one event.
    const std::shared_ptr<fileItemSourceManager> source = manager();
    enum { nothing, add, remove, rename } action = nothing;
    // A move in from an unwatched place comes without an old path.
    const bool fromHere = !oldPath.isEmpty() && isListedFolder(presenterParentOf(oldPath));
    const bool toHere = isListedFolder(presenterParentOf(newPath));
    // The old path may be listed without lying directly in the folder: a search below the folder
    // also lists entries of sub-folders.
    const bool oldListed = source && !oldPath.isEmpty() && source->itemAtPath(oldPath);
    // Suppose a becomes b and then c before the batch runs. The list still holds a, so the first
    // report queues a move from a to b. In the second b is not listed, and retargetPendingMove
    // makes the pending event end at c, with no further event needed. If no such move is pending,
    // c is added as a new entry.
    if (fromHere && toHere) {
        isItemMoved = true;
        // Renamed again before the batch ran: the pending move of the book now ends here.
        if (!oldListed && !presenterIsHiddenName(newPath) && retargetPendingMove(oldPath, newPath))
            action = nothing;
        else
            action = oldListed ? rename : add;
    } else if (fromHere) {
        // The flag is used up by the next change report for an entry of the folder, which then
        // checks the list and the disk instead of isRenameItem.
        isItemMoved = true;
        action = remove;
    } else if (toHere) {
        isItemMoved = true;
        action = add;
    } else if (usingSearchUnderPath() && source) {
        // Neither end lies directly in the folder, so only a search below it can be affected. A
        // listed entry keeps its row while its new name matches and it stays inside the folder and
        // out of the Trash; otherwise the row goes. An unlisted one joins when its new name
        // matches and passes the filter.
        const QString listed = source->pathOfFoundation();
        const bool newMatches = presenterNameMatches(newPath, settings().normalizedSearch);
        if (oldListed && newMatches) {
            if (!listed.isEmpty())
                action
                    = platform::pathIsInsideFolder(newPath, listed) && !platform::isInTrash(newPath) ? rename : remove;
        } else if (oldListed) {
            action = remove;
        } else if (newMatches && passesMediaFilter(newPath)) {
            action = add;
        }
    }
    // A name that listings skip never becomes a row: a rename to it removes the row.
    if (presenterIsHiddenName(newPath)) {
        // A remove needs no change here, as it uses the old path only.
        if (action == rename)
            action = remove;
        else if (action == add)
            action = nothing;
    }
    if (!abortAnimation) {
        switch (action) {
        case add:
            // A listed path needs no add: it is the system's late report of a move already applied
            // (the area's own rename among them).
            if (!source || !source->itemAtPath(newPath))
                addPathToItemView(newPath);
            break;
        case remove:
            removePathFromItemView(oldPath);
            break;
        case rename:
            renameFromOldPath(oldPath, newPath);
            break;
        case nothing:
            break;
        }
    }
    isAnimationInPresenter = false;
}

void contentEventCore::presentedSubitemDidChangeAtURL(const QString& path)
{
    // This report covers writing, creation and deletion alike; processChangeAtPath finds out which
    // by looking at the disk.
    if (isIgnoredReport())
        return;
    abortAnimation = false;
    const std::shared_ptr<fileItemSourceManager> source = manager();
    // Hidden entries of the listed folder are not shown; the folder's own place (under /tmp, say)
    // hides nothing.
    if (!presenterIsHiddenBelow(path, source ? source->pathOfFoundation() : QString())) {
        isAnimationInPresenter = true;
        if (source && usingSearchUnderPath())
            removeGoneEntriesBelow(path);
        bool process = false;
        if (isListedFolder(presenterParentOf(path))) {
            // Just after a move the report counts only if the path is listed or on disk, and
            // exchange clears the flag so that this holds for one report. Otherwise it counts
            // unless isRenameItem is set.
            if (isItemMoved.exchange(false))
                process = (source && source->itemAtPath(path)) || presenterLook(path).exists;
            else
                process = !isRenameItem;
        } else if (source) {
            // For an entry deeper down the name must match the search. With no search text nothing
            // matches, so such a change makes no row.
            const windowSettings current = settings();
            const QString listed = source->pathOfFoundation();
            process = (current.searchMethod == 0 || current.searchMethod == 2) && !listed.isEmpty()
                && platform::pathIsInsideFolder(presenterParentOf(path), listed)
                && presenterNameMatches(path, current.normalizedSearch);
        }
        // removeGoneEntriesBelow can take a while, so the flag is tested again. Leaving here also
        // skips the information update at the end.
        if (abortAnimation) {
            isAnimationInPresenter = false;
            return;
        }
        if (process)
            processChangeAtPath(path);
        isAnimationInPresenter = false;
    }
    // This runs for hidden entries too: they make no row of their own, but
    // updateInformationPathToItemView still decides whether their change matters.
    updateInformationPathToItemView(path);
}

void contentEventCore::presentedSubitemDidAppearAtURL(const QString& path)
{
    if (isIgnoredReport() || presenterIsHiddenName(path))
        return;
    // An entry of a sub-folder is no row of the list; it may change the sub-folder's facts.
    if (!isListedFolder(presenterParentOf(path))) {
        presentedSubitemDidChangeAtURL(path);
        return;
    }
    abortAnimation = false;
    isAnimationInPresenter = true;
    if (!abortAnimation) {
        // The flag is cleared just above, so this test catches only an abort set by another thread
        // in between.
        const std::shared_ptr<fileItemSourceManager> source = manager();
        // A temporary file renamed over a listed entry: the row shows the new facts.
        if (source && source->itemAtPath(path))
            processChangeAtPath(path);
        else
            addPathToItemView(path);
    }
    isAnimationInPresenter = false;
}

// There is no isIgnoredReport test at this point; moveRootToPath itself gives up while the manager
// is listing.
void contentEventCore::presentedItemDidMoveToURL(const QString& newPath)
{
    abortAnimation = false;
    // A move into the Trash is the tree's to follow.
    if (platform::isInTrash(newPath))
        return;
    isAnimationInPresenter = true;
    if (!abortAnimation)
        moveRootToPath(newPath);
    isAnimationInPresenter = false;
}

void contentEventCore::presentedItemDidChange()
{
    abortAnimation = false;
}

void contentEventCore::accommodatePresentedItemDeletion()
{
    // The deletions of the folder's entries, reported one by one, empty the list.
    abortAnimation = false;
}

void contentEventCore::presentedItemNeedsRescan()
{
    // No event is queued, because it is unknown what was missed. onOwner tests for detachment once
    // more on the main thread.
    if (m_detached)
        return;
    // Reports were lost: list the folder again, keeping the selection and the scroll point.
    onOwner([](contentViewController& owner) { owner.relistAfterLostReports(); });
}

void contentEventCore::removeGoneEntriesBelow(const QString& path)
{
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (!source || path.isEmpty())
        return;
    const std::shared_ptr<FileListItem> listed = source->itemAtPath(path);
    const presenterEntry entry = presenterLook(path);
    // A listed file written in place has nothing below it; a listed folder that is gone takes what
    // was found below it along with its own removal.
    if ((listed && !listed->isFolder() && entry.exists) || (listed && !entry.exists))
        return;
    const auto below = source->itemsUnderPath(path);
    if (!below)
        return;
    // The entry at path itself is left out: the caller handles it separately through
    // processChangeAtPath.
    const QString own = presenterComparable(path);
    for (const auto& item : *below) {
        // Every entry costs a look at the disk, so an abort is honoured between entries. Removals
        // already queued stay in the batch.
        if (abortAnimation)
            return;
        const QString itemPath = item->fullPath();
        if (presenterComparable(itemPath) != own && !presenterLook(itemPath).exists)
            removePathFromItemView(itemPath);
    }
}

// ---- Event makers

void contentEventCore::processChangeAtPath(const QString& path)
{
    // Disk and list together decide: there and listed is a change, there and unlisted an addition,
    // gone but listed a removal, and gone and unlisted nothing.
    const presenterEntry entry = presenterLook(path);
    // The filter applies only to files that exist, so a deleted entry still reaches the removal
    // below whatever its format.
    if (settings().displayOnlyMediaFile && entry.exists && !entry.isDir && !kindra::isSupportedFormats(path))
        return;
    const std::shared_ptr<fileItemSourceManager> source = manager();
    const bool listed = source && source->itemAtPath(path);
    if (entry.exists) {
        if (listed)
            modifyItemAtPath(path);
        else
            addPathToItemView(path);
    } else if (listed) {
        removePathFromItemView(path);
    }
}

void contentEventCore::modifyItemAtPath(const QString& path)
{
    // The index stored in the event is the row's place in the list at the time of the report;
    // events ahead of it in the batch may shift it.
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (!source || source->isProgressMaking() || abortAnimation)
        return;
    addProcessEventItem(
        FBEventItem::withCategoryPathIndex(FBEventItem::modifyCategory, path, source->indexOfPath(path)));
}

void contentEventCore::addPathToItemView(const QString& path)
{
    // This is where the media filter is enforced for additions, whichever callback they come from.
    // The place in the list is not known yet, hence noIndex.
    if (managerIsListing() || abortAnimation || !passesMediaFilter(path))
        return;
    addProcessEventItem(FBEventItem::withCategoryPathIndex(FBEventItem::addCategory, path, FBEventItem::noIndex));
}

void contentEventCore::removePathFromItemView(const QString& path)
{
    // No look at the disk here: the callers have already settled that the row must go, which may
    // be because of a move or a name that no longer matches.
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (!source || source->isProgressMaking() || abortAnimation)
        return;
    addProcessEventItem(
        FBEventItem::withCategoryPathIndex(FBEventItem::removeCategory, path, source->indexOfPath(path)));
}

void contentEventCore::updateInformationPathToItemView(const QString& path)
{
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (!source || source->isProgressMaking() || abortAnimation || path.isEmpty())
        return;
    // With folder sizes shown, any path can change a listed size, so each gets an event. Without
    // them only a comic or movie counts, and only when its parent folder exists and is a row. With
    // /books listed, a comic written to /books/series thus refreshes the row of series.
    if (!settings().showFolderSize) {
        if (!kindra::isComicsFormats(path) && !kindra::isMovie(path))
            return;
        const QString parent = presenterParentOf(path);
        if (!presenterLook(parent).exists || !source->itemAtPath(parent))
            return;
    }
    addProcessEventItem(
        FBEventItem::withCategoryPathIndex(FBEventItem::informationWillUpdateCategory, path, FBEventItem::noIndex));
}

bool contentEventCore::retargetPendingMove(const QString& oldPath, const QString& newPath)
{
    const QString wanted = presenterComparable(oldPath);
    // Search and change happen under one lock, so the batch cannot be taken between finding the
    // move and giving it its new end.
    return platform::synchronized(this, [&] {
        if (!m_processItems || !m_processItems->items())
            return false;
        for (FBEventItem& event : *m_processItems->items()) {
            // The first move whose destination matches is changed and the search stops. Its item
            // and index stay as they were, so the row is still found by its original entry.
            if (event.eventCategory() == FBEventItem::moveCategory
                && presenterComparable(event.eventDestPath()) == wanted) {
                event.setEventDestPath(newPath);
                return true;
            }
        }
        return false;
    });
}

void contentEventCore::renameFromOldPath(const QString& oldPath, const QString& newPath)
{
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (!source || source->isProgressMaking() || abortAnimation)
        return;
    // The event carries the item itself and not only its old path. An entry that is not in the
    // list makes no event.
    const std::shared_ptr<FileListItem> item = source->itemAtPath(oldPath);
    if (!item)
        return;
    addProcessEventItem(FBEventItem::moveEvent(item, source->indexOfItem(item), newPath));
}

void contentEventCore::informationWasUpdatedAtItem(const std::shared_ptr<FileListItem>& item, bool isInitialization)
{
    isAnimationInPresenter = true;
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (item && source && !source->isProgressMaking() && !abortAnimation) {
        const qint64 index = source->indexOfItem(item);
        // An item that has left the list since its facts were requested gets no event.
        if (index != itemSourceNotFound) {
            // One pending information event per item: later arrivals of a batch add nothing. The
            // set answers in constant time, so a flood of arrivals costs one re-sort per batch.
            const bool pending = platform::synchronized(
                this, [&] { return m_processItems && m_pendingInformationItems.contains(item.get()); });
            // An initialization event goes in even when one for the same item is already pending.
            if (isInitialization || !pending)
                addProcessEventItem(FBEventItem::informationEvent(item, index));
        }
    }
    isAnimationInPresenter = false;
}

void contentEventCore::moveRootToPath(const QString& newPath)
{
    if (managerIsListing() || abortAnimation)
        return;
    // The flag stays up until the block on the main thread has run, so each way out has to lower
    // it. If the core is gone by then, its flag is gone with it.
    isProgressRegisterAnimation = true;
    const std::shared_ptr<fileItemSourceManager> source = manager();
    if (!source || source->pathOfFoundation().isEmpty()) {
        isProgressRegisterAnimation = false;
        return;
    }
    const std::weak_ptr<contentEventCore> weak = weak_from_this();
    performBlock::inMainThreadBlock([weak, newPath] {
        const auto self = weak.lock();
        if (!self)
            return;
        // A detached core gives a null owner, so the folder is not followed, yet the flag below is
        // still lowered.
        contentViewController* owner = self->m_detached ? nullptr : self->m_owner.data();
        if (owner && !self->abortAnimation)
            owner->followMovedFoundation(newPath);
        self->isProgressRegisterAnimation = false;
    });
}

// ---- The content area's registration

bool contentViewController::usingSearchUnderPath() const
{
    return m_events->usingSearchUnderPath();
}

void contentViewController::refreshEventSettings()
{
    // Without a browser the defaults stay: no media filter, no folder sizes and no search text.
    // The search method comes from the user defaults either way.
    contentEventCore::windowSettings settings;
    if (browserControllerInterface* browser = browserCtr()) {
        settings.displayOnlyMediaFile = browser->displayOnlyMediaFile();
        settings.showFolderSize = browser->showFolderSize();
        // Lower-casing comes before normalising, in the same order as in presenterNameMatches; a
        // different order on one side could make names miss the search.
        settings.normalizedSearch = textController::normalizeString(browser->searchString().toLower());
    }
    settings.searchMethod = platform::UserDefaults::standard().integerForKey(QStringLiteral("searchMethod"));
    m_events->setSettings(settings);
}

void contentViewController::setFilePresenter()
{
    // The old presenter is taken out first, so its late reports no longer find themselves the
    // current one. The abort flag is cleared last, and also when addFilePresenter decides that the
    // folder cannot be watched.
    removeFilePresenter();
    addFilePresenter();
    m_events->abortAnimation = false;
}

void contentViewController::addFilePresenter()
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return;
    // An FTP folder, a manager without a source and a folder that cannot be read are left without
    // a presenter; filePresenter then returns null.
    const qint64 type = manager->networkType();
    if (type == ftpNetworkType || type == fileItemSourceManager::noSourceNetworkType)
        return;
    const QString path = manager->pathOfFoundation();
    if (path.isEmpty() || !QFileInfo(path).isReadable())
        return;
    doAddFilePresenter();
}

void contentViewController::doAddFilePresenter()
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return;
    // This must come before the watch depth is chosen further down, which reads the search and
    // folder-size settings back from the core.
    refreshEventSettings();
    const QString path = manager->pathOfFoundation();
    const std::shared_ptr<platform::FilePresenter> presenter = platform::FilePresenter::create(path);
    const std::weak_ptr<contentEventCore> weak = m_events;
    // The handlers are stored in the presenter, so a strong pointer to it inside them would keep
    // it alive for ever.
    const std::weak_ptr<platform::FilePresenter> weakPresenter = presenter;
    // Reports reach the area only while this presenter is its own: a removed one stops on its queue
    // a moment later and may still deliver what it had read by then, which no listing asked for.
    const auto coreOf = [weak, weakPresenter]() -> std::shared_ptr<contentEventCore> {
        std::shared_ptr<contentEventCore> core = weak.lock();
        const std::shared_ptr<platform::FilePresenter> own = weakPresenter.lock();
        return core && own && core->presenter() == own ? core : nullptr;
    };
    const QString presented = textController::normalizeString(path);
    presenter->setWatchesContents(true);
    presenter->setRenamedHandler([coreOf](const QString&, const QString& newPath) {
        if (const auto core = coreOf())
            core->presentedItemDidMoveToURL(newPath);
    });
    // A move of the folder into the Trash is the tree's to follow.
    presenter->setRemovedHandler([](const QString&) {});
    presenter->setSubitemMovedHandler([coreOf](const QString& oldPath, const QString& newPath) {
        if (const auto core = coreOf())
            core->presentedSubitemAtURLDidMoveToURL(oldPath, newPath);
    });
    presenter->setSubitemChangedHandler([coreOf, presented](const QString& changed) {
        const auto core = coreOf();
        if (!core)
            return;
        // A report about the folder itself is told apart by its normalised path; everything else
        // is treated as an entry below it.
        if (textController::normalizeString(changed) == presented)
            core->accommodatePresentedItemDeletion();
        else
            core->presentedSubitemDidChangeAtURL(changed);
    });
    presenter->setSubitemAppearedHandler([coreOf](const QString& appeared) {
        if (const auto core = coreOf())
            core->presentedSubitemDidAppearAtURL(appeared);
    });
    presenter->setNeedsRescanHandler([coreOf] {
        if (const auto core = coreOf())
            core->presentedItemNeedsRescan();
    });
    // The direct sub-folders are watched one level deep, so a book added to one refreshes its
    // facts; a search below the folder, or folder sizes, need the whole tree below.
    const bool deep = m_events->usingSearchUnderPath() || m_events->settings().showFolderSize;
    // The folder paths are copied here, so that the block on the presenter's queue needs neither
    // the manager nor its items. For a deep watch the list stays empty and the loop there does
    // nothing.
    QStringList subFolders;
    if (!deep) {
        if (const auto list = manager->fileItems()) {
            for (const auto& item : *list) {
                if (item && item->isFolder())
                    subFolders.append(item->fullPath());
            }
        }
    }
    // The presenter is registered before it starts: coreOf compares against the registered one, so
    // reports sent earlier would be dropped.
    m_events->setPresenter(presenter);
    m_events->isPresent = true;
    // Adding the watches reads the disk: done on the presenter's own queue, where its reports run.
    presenter->queue()->async([presenter, path, deep, subFolders] {
        if (deep)
            presenter->addContentScope(path, true);
        for (const QString& folder : subFolders)
            presenter->addContentScope(folder, false);
        // Starting comes after all folders have been added, in the same block, so no other block
        // on this queue can run in between.
        presenter->start();
    });
}

void contentViewController::removeFilePresenter()
{
    // Once taken, the presenter is no longer the core's, and coreOf turns its reports away even
    // before stop has run. The block holds the presenter alive until it is stopped on its own
    // queue.
    m_events->isPresent = false;
    if (const std::shared_ptr<platform::FilePresenter> presenter = m_events->takePresenter())
        presenter->queue()->async([presenter] { presenter->stop(); });
}

std::shared_ptr<platform::FilePresenter> contentViewController::filePresenter() const
{
    return m_events->presenter();
}

void contentViewController::followMovedFoundation(const QString& newPath)
{
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager || manager->pathOfFoundation().isEmpty())
        return;
    baseViewController* current = currentBaseViewCtr();
    // The selection is read before the paths change, and given back to the view once the list has
    // its new paths.
    const itemArray selected = current ? current->currentSelectedItems() : itemArray();
    manager->updateFoundationFromOldPath(manager->pathOfFoundation(), newPath);
    // The presenter was created for the old path, so a new one is needed. This must follow the
    // manager's update, since the path is read from there.
    setFilePresenter();
    if (current)
        current->reloadItemViewWithItems(selected);
    updateAddressBarAndStatusBar();
}

void contentViewController::relistAfterLostReports()
{
    browserControllerInterface* browser = browserCtr();
    // The current search text is passed along, so a search in use survives the new listing.
    updateItemViewSourceWith(browser ? browser->searchString() : QString(), false, false);
}
