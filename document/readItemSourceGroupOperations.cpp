// What the viewer, the displays and the reading history run on the group's page-index space: the
// current source and its neighbours, bookmarks, rotation and flipping, sort changes, the enclosing
// file list that gives the previous and next book, and the image-size check of the strip.
#include "document/readItemSourceGroup.h"

#include "document/ReadItem.h"
#include "document/documentViewerInterface.h"
#include "document/enclosingFileListsService.h"
#include "document/makeThumbnailer.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "support/filehandler/fileHandler.h"

#include <algorithm>

namespace {

// Whether a batch option selects the page at index: 0 the even page numbers (indexes 1, 3 …),
// 1 the odd page numbers (indexes 0, 2 …), 2 every page.
bool batchSelects(qint32 option, qint64 index)
{
    // Indexes count from 0 and page numbers from 1, so the even page numbers fall on odd indexes.
    // In a five-page group option 0 selects indexes 1 and 3, option 1 selects 0, 2 and 4.
    switch (option) {
    case 0:
        return index % 2 == 1;
    case 1:
        return index % 2 == 0;
    case 2:
        return true;
    // An unknown option selects nothing, so a batch call with it leaves the pages alone and
    // returns false.
    default:
        return false;
    }
}

} // namespace

// ---- current source and history ----

QString readItemSourceGroup::currentItemSourcePath() const
{
    const std::shared_ptr<readItemSource> source = currentReadSource();
    return source ? source->fullPath() : QString();
}

// Converts the group-wide current index into an index within the source that holds it. With
// sources of 10 and 5 pages, group index 12 is index 2 of the second source.
qint64 readItemSourceGroup::currentItemSourceIndex() const
{
    const std::optional<readItemInternalIndex> found = getItemSourceWithInternalIndex(currentIndex());
    if (!found || !found->source || found->internalIndex < 0 || found->internalIndex >= found->source->numberOfItems())
        return readItemNotFound;
    return found->internalIndex;
}

QString readItemSourceGroup::currentItemPath() const
{
    const std::shared_ptr<ReadItem> page = itemAtIndex(currentIndex());
    return page ? page->fullPath() : QString();
}

// Having no current source counts as local. A source nested in an online one does not, even if it
// is not online itself.
bool readItemSourceGroup::currentItemSourceIsLocalSource() const
{
    const std::shared_ptr<readItemSource> source = currentReadSource();
    if (!source)
        return true;
    if (source->isOnline())
        return false;
    const std::shared_ptr<readItemSource> outer = source->originalEnclosingReadSource();
    return !(outer && outer->isOnline());
}

qint64 readItemSourceGroup::currentIndexForHistory() const
{
    const std::shared_ptr<readItemSource> source = currentReadSource();
    // Without a source the position is 0, but the last line can still return readItemNotFound when
    // the current index resolves to no page.
    if (!source)
        return 0;
    // A nested source is stored under its outermost path, where the whole book is one index space.
    if (source->originalEnclosingReadSource())
        return currentIndex();
    return currentItemSourceIndex();
}

// Makes the same nested-source test as currentIndexForHistory, so position and total are measured
// in the same index space. Change both together, or a stored position can exceed its total.
qint64 readItemSourceGroup::totalPageNumberForHistory() const
{
    const std::shared_ptr<readItemSource> source = currentReadSource();
    if (!source)
        return 0;
    return source->originalEnclosingReadSource() ? numberOfItems() : source->numberOfItems();
}

// Only local paths are returned. A nested source answers with its outer source's path, and an
// online source, or one inside an online source, gives an empty string.
QString readItemSourceGroup::currentItemSourceIconTargetPath() const
{
    const std::shared_ptr<readItemSource> source = currentReadSource();
    if (!source || source->isOnline())
        return QString();
    if (const std::shared_ptr<readItemSource> outer = source->originalEnclosingReadSource())
        return outer->isOnline() ? QString() : outer->fullPath();
    return source->fullPath();
}

bool readItemSourceGroup::hasCustomIconAtIconTargetPath() const
{
    const QString path = currentItemSourceIconTargetPath();
    // The empty path is tested first, so the file system is not asked about online sources.
    return !path.isEmpty() && fileHandler::hasCustomIconAtPath(path);
}

// Walks the sources as a ring from the current one, forward for position 0 and backward for 1, and
// returns the first that has pages. The result is null with fewer than two sources, or when the
// others are all empty.
std::shared_ptr<readItemSource> readItemSourceGroup::getItemSourceAtPosition(int position) const
{
    if (position != 0 && position != 1)
        return nullptr;
    const QList<std::shared_ptr<readItemSource>> sources = readSources();
    const qsizetype count = sources.size();
    if (count < 2)
        return nullptr;
    const qsizetype from = sources.indexOf(currentReadSource());
    if (from < 0)
        return nullptr;
    // Stepping by count - 1 modulo count moves back by one without going negative. With four
    // sources and from = 0 the loop visits 3, 2, 1 and stops on reaching 0 again.
    const qsizetype step = position == 0 ? 1 : count - 1;
    for (qsizetype i = (from + step) % count; i != from; i = (i + step) % count) {
        if (sources.at(i)->numberOfItems() > 0)
            return sources.at(i);
    }
    return nullptr;
}

std::shared_ptr<readItemSource> readItemSourceGroup::nextItemSource() const
{
    return getItemSourceAtPosition(0);
}

std::shared_ptr<readItemSource> readItemSourceGroup::prevoiousItemSource() const
{
    return getItemSourceAtPosition(1);
}

// Adds up the page counts before the source, which is matched by pointer and not by path. For
// sources of 10, 5 and 8 pages the third starts at 15; an empty source shares its start with the
// one after it.
qint64 readItemSourceGroup::firstIndexOfSource(const std::shared_ptr<readItemSource>& source) const
{
    if (!source)
        return readItemNotFound;
    qint64 before = 0;
    for (const std::shared_ptr<readItemSource>& candidate : readSources()) {
        if (candidate == source)
            return before;
        before += candidate->numberOfItems();
    }
    return readItemNotFound;
}

qint64 readItemSourceGroup::firstIndexAtNextItemSource() const
{
    return firstIndexOfSource(nextItemSource());
}

qint64 readItemSourceGroup::firstIndexAtPreviousItemSource() const
{
    const qint64 first = firstIndexOfSource(currentReadSource());
    if (first == readItemNotFound)
        return readItemNotFound;
    // Going back first returns to the start of the current source. Only when that page is already
    // displayed does it go on to the source before, which for the first source wraps round to the
    // last one with pages.
    if (!isDisplayedIndex(first))
        return first;
    return firstIndexOfSource(prevoiousItemSource());
}

QVariantMap readItemSourceGroup::effects() const
{
    // The viewer is asked on the main thread only; workers get the settings it handed out last,
    // which it replaces whole under their own lock.
    std::shared_ptr<viewerItemSettings> settings;
    if (platform::isMainThread() && m_viewerObject) {
        settings = m_viewer->itemSettings();
        platform::synchronized(this, [&] { m_effectsSettings = settings; });
    } else {
        // Also taken on the main thread when there is no viewer. Until settings have been stored
        // the result is an empty map.
        settings = platform::synchronized(this, [&] { return m_effectsSettings; });
    }
    return settings ? settings->current().itemEffects : QVariantMap();
}

// ---- bookmarks ----

std::optional<platform::IndexSet> readItemSourceGroup::bookmarkedIndexes() const
{
    return platform::synchronized(this, [&] { return m_bookmarkedIndexes; });
}

void readItemSourceGroup::restoreBookmarkedItems(const QVariantList& records, const QString& sourcePath)
{
    restoreBookmarkedItemsAtSourcePath(records, sourcePath);
}

// Hands the records to the first source whose path matches and stops there. With no match nothing
// changes and the result is false.
bool readItemSourceGroup::restoreBookmarkedItemsAtSourcePath(const QVariantList& records, const QString& sourcePath)
{
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        const std::shared_ptr<readItemSource> outer = source->originalEnclosingReadSource();
        // A nested source is matched by its outer path, the same one the history stores it under.
        const QString path = outer ? outer->fullPath() : source->fullPath();
        if (path == sourcePath) {
            source->setBookmarkedItems(records);
            renewBookmarkedIndexes();
            return true;
        }
    }
    return false;
}

// Joins the bookmarks of the sources into one set of group indexes. It has to run again after a
// change of page order or page counts, since the stored indexes are positions.
void readItemSourceGroup::renewBookmarkedIndexes()
{
    const QList<std::shared_ptr<readItemSource>> sources = readSources();
    std::optional<platform::IndexSet> united;
    // An empty group gets an empty set, while sources that report no set at all leave the value
    // unset. Readers can tell the two apart.
    if (sources.isEmpty())
        united = platform::IndexSet();
    qint64 before = 0;
    for (const std::shared_ptr<readItemSource>& source : sources) {
        if (std::optional<platform::IndexSet> own = source->bookmarkedIndexes()) {
            // Moves the source's own indexes to its place in the group: behind a source of 10
            // pages, bookmarks 1 and 3 become 11 and 13.
            own->shiftIndexesStartingAtIndex(0, before);
            if (!united)
                united = platform::IndexSet();
            united->addIndexes(*own);
        }
        before += source->numberOfItems();
    }
    // The set is built outside the lock and swapped in whole, so a reader gets either the old one
    // or the new one.
    platform::synchronized(this, [&] { m_bookmarkedIndexes = std::move(united); });
}

// ---- thumbnails ----

std::shared_ptr<makeThumbnailer> readItemSourceGroup::thumbnailer() const
{
    // The shared pointer is copied under the lock, so the object stays alive while callers use it
    // after the lock is released.
    return platform::synchronized(this, [&] { return m_thumbnailer; });
}

void readItemSourceGroup::makeThumbnailAtItem(const std::shared_ptr<ReadItem>& item)
{
    if (const std::shared_ptr<makeThumbnailer> maker = thumbnailer())
        maker->makeThumbnailAtItem(item);
}

void readItemSourceGroup::checkMakeThumbnails()
{
    if (std::shared_ptr<makeThumbnailer> maker = thumbnailer())
        maker->checkIsUsingQuickload();
}

void readItemSourceGroup::removeAllThumbnails()
{
    // Under the group's lock, as page requests start: a request never sees half the thumbnails gone.
    platform::synchronized(this, [&] {
        const qint64 count = numberOfItems();
        for (qint64 index = 0; index < count; ++index)
            removeThumbnail(index);
    });
}

bool readItemSourceGroup::removeThumbnail(qint64 index)
{
    std::shared_ptr<ReadItem> page = itemAtIndex(index);
    if (!page)
        return false;
    // A thumbnail still being made is only told to stop. Nothing is removed here, and false tells
    // the caller so.
    if (page->isMakingThumbImageData()) {
        page->setAbortMakingThumbImageData(true);
        return false;
    }
    return page->removeThumbnailImageData();
}

void readItemSourceGroup::remakeThumbnailAtIndex(qint64 index)
{
    if (std::shared_ptr<makeThumbnailer> maker = thumbnailer())
        maker->remakeThumbnailAtIndex(index);
}

// ---- transformations ----

bool readItemSourceGroup::transformPageAtIndex(qint64 index, const std::function<void(ReadItem&)>& change)
{
    const std::shared_ptr<ReadItem> page = itemAtIndex(index);
    if (!page)
        return false;
    // True means that the page exists and the change was run on it, not that its transformation is
    // now different.
    change(*page);
    return true;
}

bool readItemSourceGroup::transformPagesWithOption(qint32 option, const std::function<void(ReadItem&)>& change)
{
    bool changed = false;
    const qint64 count = numberOfItems();
    for (qint64 index = 0; index < count; ++index) {
        // The call stands left of the || on purpose: the other way round, the first success would
        // short-circuit and the remaining selected pages would be left as they were.
        if (batchSelects(option, index))
            changed = transformPageAtIndex(index, change) || changed;
    }
    return changed;
}

bool readItemSourceGroup::doRotateClockwiseImageAtIndex(qint64 index)
{
    return transformPageAtIndex(index, [](ReadItem& page) { page.rotateClockwise(); });
}

bool readItemSourceGroup::doRotateCounterClockwiseImageAtIndex(qint64 index)
{
    return transformPageAtIndex(index, [](ReadItem& page) { page.rotateCounterClockwise(); });
}

bool readItemSourceGroup::doFlipImageAtIndex(qint64 index, int axis)
{
    return transformPageAtIndex(index, [axis](ReadItem& page) { page.flipAxis(axis); });
}

bool readItemSourceGroup::doRotateFilesWithDirection(int direction, qint32 option)
{
    return transformPagesWithOption(option, [direction](ReadItem& page) { page.rotateToDirection(direction); });
}

bool readItemSourceGroup::doFlipFilesWithAxis(int axis, qint32 option)
{
    return transformPagesWithOption(option, [axis](ReadItem& page) { page.flipAxis(axis); });
}

// The resting state is the transformation from the page's metadata, not zero rotation. A page
// already in that state returns false, so resetTransformationAll collects only the pages it really
// reset.
bool readItemSourceGroup::resetTransformationAtIndex(qint64 index)
{
    const std::shared_ptr<ReadItem> page = itemAtIndex(index);
    if (!page || page->transformation() == page->transformationByMetadata())
        return false;
    page->resetTransformation();
    return true;
}

platform::IndexSet readItemSourceGroup::resetTransformationAll()
{
    platform::IndexSet reset;
    const qint64 count = numberOfItems();
    for (qint64 index = 0; index < count; ++index) {
        if (resetTransformationAtIndex(index))
            reset.addIndex(index);
    }
    return reset;
}

// ---- sorting ----

void readItemSourceGroup::changeSortOrder(qint64 order, bool forceReload)
{
    // A new order sorts the group and keeps the current page current. The same order does nothing,
    // unless forceReload asks for the page to be requested again without sorting.
    if (order != sortOrder()) {
        setSortOrder(order);
        // The page is followed through the sort: if the one at index 4 lands at 9, the current
        // index becomes 9. In an empty group the index is left as it is.
        const qint64 index = reorderFilesWithKeyIndex(currentIndex());
        if (index != readItemNotFound)
            platform::synchronized(this, [&] { setCurrentIndex(index); });
    } else if (!forceReload) {
        return;
    }
    // Event 1 stays on the given index and only decides whether a spread can be shown there.
    prepareViewer(currentIndex(), 1, 0, 0);
}

qint64 readItemSourceGroup::reorderFilesWithKeyIndex(qint64 index)
{
    // The index is resolved to its page before the sort, because afterwards the same number may
    // name another page.
    return reorderFilesWithKeyItem(itemAtIndex(index));
}

qint64 readItemSourceGroup::reorderFilesWithKeyItem(const std::shared_ptr<ReadItem>& item)
{
    reorderFiles();
    // Must follow the sort, as the joined bookmark set still holds the old positions.
    renewBookmarkedIndexes();
    const qint64 index = indexOfItem(item.get());
    if (index != readItemNotFound)
        return index;
    // If the key page cannot be found, the first page takes its place; only an empty group gives
    // readItemNotFound.
    return numberOfItems() > 0 ? 0 : readItemNotFound;
}

// ---- enclosing file list ----

void readItemSourceGroup::makeEnclosingFileListOnWorkingQueue()
{
    // Comes first because the queue is used below without a null check.
    ensureQueues();
    std::shared_ptr<platform::DispatchQueue> queue = platform::synchronized(this, [&] { return m_workingQueue; });
    // The queued job holds only a weak reference, so waiting in the queue does not keep a closed
    // group alive.
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    queue->async([weakSelf] {
        if (std::shared_ptr<readItemSourceGroup> self = weakSelf.lock())
            self->makeEnclosingFileList();
    });
}

void readItemSourceGroup::makeEnclosingFileList()
{
    // One caller at a time talks to the service; a caller arriving meanwhile leaves the decision
    // to it, and so does a teardown, so the service hears every take and give-up in order.
    const bool starts = platform::synchronized(this, [&] {
        if (m_enclosingListBusy) {
            // Makes the running caller go round its loop again, so this caller can leave without
            // its request being lost.
            m_enclosingListRecheck = true;
            return false;
        }
        m_enclosingListBusy = true;
        return true;
    });
    if (!starts)
        return;
    const std::shared_ptr<enclosingFileListsService> service = enclosingFileListsService::service();
    for (;;) {
        const std::shared_ptr<readItemSource> current = currentReadSource();
        // The service is asked before the lock is taken, so the locked block below has to check
        // again that the source still belongs to the group.
        const QString currentFolder = current ? service->enclosingFolderPathFromItemSource(current) : QString();
        std::shared_ptr<readItemSource> giveUp;
        std::shared_ptr<readItemSource> take;
        platform::synchronized(this, [&] {
            m_enclosingListRecheck = false;
            // A pending release goes before the current source: this round gives the registration
            // back and takes nothing new.
            if (m_enclosingListReleasePending) {
                m_enclosingListReleasePending = false;
                giveUp = std::exchange(m_registeredItemSource, nullptr);
                m_registeredFolderPath.clear();
                return;
            }
            if (!current || m_abort.load() || !m_sourceGroup.contains(current) || current == m_registeredItemSource)
                return;
            // Two books in the same folder share one registration. Moving between them only
            // changes the remembered source, and the service is not called.
            if (m_registeredItemSource && m_registeredFolderPath == currentFolder) {
                m_registeredItemSource = current;
                return;
            }
            // On the first registration this is null, so only the adding below runs.
            giveUp = m_registeredItemSource;
            take = current;
            m_registeredItemSource = current;
            m_registeredFolderPath = currentFolder;
        });
        // The service is called outside the group's lock, and the old folder is given up before
        // the new one is added.
        if (giveUp)
            service->removeEnclosingFileListItemAtItemSource(giveUp);
        if (take)
            service->addEnclosingFileListItemAtItemSource(take);
        // Checking the flags and clearing the busy mark are one locked step. A caller arriving
        // later finds the mark clear and starts its own round; one arriving earlier has left a
        // flag that is seen here.
        const bool again = platform::synchronized(this, [&] {
            if (m_enclosingListRecheck || m_enclosingListReleasePending)
                return true;
            m_enclosingListBusy = false;
            return false;
        });
        if (!again)
            return;
    }
}

void readItemSourceGroup::abortRegisteredEnclosingFileList()
{
    // The registration itself stays in place; only the service's work for it is aborted.
    const std::shared_ptr<readItemSource> registered
        = platform::synchronized(this, [&] { return m_registeredItemSource; });
    if (registered)
        enclosingFileListsService::service()->abortEnclosingFileListItemAtItemSource(registered);
}

void readItemSourceGroup::giveUpRegisteredEnclosingFileList()
{
    std::shared_ptr<readItemSource> registered;
    platform::synchronized(this, [&] {
        if (m_enclosingListBusy) {
            // The running makeEnclosingFileList does the release in its next round. The local
            // pointer stays null, so nothing is removed here as well.
            m_enclosingListReleasePending = true;
            return;
        }
        // Taking the pointer out under the lock lets only one caller remove this registration; a
        // second call finds null.
        registered = std::exchange(m_registeredItemSource, nullptr);
        m_registeredFolderPath.clear();
    });
    if (registered)
        enclosingFileListsService::service()->removeEnclosingFileListItemAtItemSource(registered);
}

qint64 readItemSourceGroup::enclosingFileItemsCount() const
{
    const std::shared_ptr<readItemSource> source = currentReadSource();
    return source ? enclosingFileListsService::service()->numberOfItemsAtItemSource(source) : 0;
}

QVariant readItemSourceGroup::neighbourItem(bool next) const
{
    const std::shared_ptr<readItemSource> source = currentReadSource();
    if (!source)
        return {};
    const std::shared_ptr<enclosingFileListsService> service = enclosingFileListsService::service();
    const QVariant item = next ? service->nextItemOfItemSource(source) : service->previousItemOfItemSource(source);
    if (item.isValid() && !item.isNull())
        return item;
    // Without a neighbour the service is asked to update its list, but this call still answers
    // empty. The caller has to ask again to see the outcome.
    service->updateEnclosingFileListItemAtItemSource(source);
    return {};
}

QVariant readItemSourceGroup::previousItem() const
{
    return neighbourItem(false);
}

QVariant readItemSourceGroup::nextItem() const
{
    return neighbourItem(true);
}

// ---- image sizes ----

bool readItemSourceGroup::itemsHaveImageSizeUntilIndex(qint64 index) const
{
    // Under the group's lock, so no page request changes the list while the strip waits on it.
    return platform::synchronized(this, [&] {
        // Counts pages across the sources, so it is compared with a group index.
        qint64 position = 0;
        for (const std::shared_ptr<readItemSource>& source : m_sourceGroup) {
            for (const std::shared_ptr<ReadItem>& page : source->readSource()) {
                // The page at index is itself checked: for index 2 the pages 0, 1 and 2 need a
                // size, and the loop ends at position 3.
                if (position > index)
                    return true;
                if (page->imageSize() == QSizeF(0, 0))
                    return false;
                ++position;
            }
        }
        // Reached when the list ends at or before index, so an index past the end asks about every
        // page, and an empty group answers true.
        return true;
    });
}
