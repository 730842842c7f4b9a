/*
 * Makes thumbnails for the rows on screen and drops work for those scrolled away. updateThumbnails
 * asks the front view for its displayed indexes, cancels queued operations outside them, then
 * registers one for each displayed item that needs it. Finished operations report through
 * reloadIconAtItem, which has the view redraw the row; failures go to the view on the main thread.
 * New registrations and icon reloads are skipped while a listing is being made.
 */
#include "items/fileItemSourceManager.h"

#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/commonItemViewControllerInterface.h"
#include "items/makeThumbOperation.h"
#include "platform/MainThread.h"

namespace {

// Whether path is folder itself or lies below it, as whole path components.
bool pathIsAtOrBelow(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || !path.startsWith(folder))
        return false;
    // With folder "/a/b", the path "/a/b/c" has a slash at position 4 and matches, while "/a/bc"
    // has a "c" there and does not. A folder ending in a slash, such as "/", has already matched a
    // whole component. The size test comes first, so at() stays within the path.
    return path.size() == folder.size() || folder.endsWith(QLatin1Char('/'))
        || path.at(folder.size()) == QLatin1Char('/');
}

} // namespace

void fileItemSourceManager::setDisplayThumbnailIcon(bool display)
{
    if (const itemListSnapshot items = fileItems()) {
        for (const std::shared_ptr<FileListItem>& item : *items)
            item->setDisplayThumbnailIcon(display);
    }
}

void fileItemSourceManager::updateThumbnailsWithDelay()
{
    m_updateThumbnailsCoalescer.restart();
}

void fileItemSourceManager::updateThumbnails()
{
    // Stays empty without a front view; the two calls below then cancel the whole queue and
    // register nothing.
    platform::IndexSet displayed;
    if (commonItemViewControllerInterface* view = frontViewCtr())
        displayed = view->displayedIndexSet();
    // Cancelling goes first, so rows that have left the screen give up their places in the queue
    // before new ones join it.
    checkThumbnailsWithDisplayedIndexSet(displayed);
    renewThumbnailsWithDisplayedIndexSet(displayed);
}

void fileItemSourceManager::checkThumbnailsWithDisplayedIndexSet(const platform::IndexSet& indexes)
{
    if (indexes.isEmpty()) {
        m_thumbQueue.cancelAllOperations();
        return;
    }
    if (m_thumbQueue.operationCount() == 0)
        return;
    const qint64 count = numberOfItems();
    for (const std::shared_ptr<platform::Operation>& queued : m_thumbQueue.operations()) {
        const auto operation = std::dynamic_pointer_cast<makeThumbOperation>(queued);
        if (!operation)
            continue;
        // An item no longer listed is left to finish; its result reloads nothing.
        const qint64 index = indexOfItem(operation->item());
        if (index >= 0 && index < count && !indexes.containsIndex(index))
            operation->cancel();
    }
}

void fileItemSourceManager::renewThumbnailsWithDisplayedIndexSet(const platform::IndexSet& indexes)
{
    browserControllerInterface* browser = browserCtr();
    if (!browser || !browser->displayThumbnailIcon())
        return;
    // Without a front view this zero size is passed on, and canMakeThumbnailWithSize decides about
    // it for each item.
    QSizeF size(0, 0);
    bool asIcon = false;
    if (commonItemViewControllerInterface* view = frontViewCtr()) {
        size = view->targetThumbnailSize();
        asIcon = view->currentItemViewCategory() != commonItemViewControllerInterface::gridViewCategory;
    }
    const itemListSnapshot items = fileItems();
    if (!items)
        return;
    const qint64 count = qint64(items->size());
    for (const qint64 index : indexes) {
        // Leaving at the first index past the end relies on the set running in ascending order.
        // The displayed indexes may be older than the list, which can have shrunk since.
        if (index >= count)
            break;
        registerMakeThumbnailWithItem((*items)[size_t(index)], size, asIcon);
    }
}

void fileItemSourceManager::renewThumbnailsWithItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item)
        return;
    item->removeThumbnailIcon();
    // The front view is asked on the main thread only; this may run on the thread of a measurement.
    const std::weak_ptr<fileItemSourceManager> weakManager = weak_from_this();
    // The item is held weakly as well, so waiting for the main thread does not keep alive an item
    // that has left the list.
    const std::weak_ptr<FileListItem> weakItem = item;
    const auto renew = [weakManager, weakItem] {
        const std::shared_ptr<fileItemSourceManager> self = weakManager.lock();
        const std::shared_ptr<FileListItem> renewed = weakItem.lock();
        if (!self || !renewed)
            return;
        browserControllerInterface* browser = self->browserCtr();
        if (!browser || !browser->displayThumbnailIcon())
            return;
        const qint64 index = self->indexOfItem(renewed);
        // A set of one index sends the item through the same path as a displayed range, with the
        // same size and category lookup.
        if (index >= 0 && index < self->numberOfItems())
            self->renewThumbnailsWithDisplayedIndexSet(platform::IndexSet(index));
    };
    if (platform::isMainThread())
        renew();
    else
        platform::postToMainThread(renew);
}

void fileItemSourceManager::registerMakeThumbnailWithItem(
    const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon)
{
    if (!item || !itemSource() || isProgressMaking())
        return;
    if (item->failedCountToMakeThumbnail() > maxFailedCountToMakeThumbnail)
        return;
    if (!item->canMakeThumbnailWithSize(size))
        return;
    // Keeps one item from being queued twice at the same size. A cancelled operation does not
    // count, so a row that scrolls away and back gets a new one; a different size is queued beside
    // the old.
    for (const std::shared_ptr<platform::Operation>& queued : m_thumbQueue.operations()) {
        const auto operation = std::dynamic_pointer_cast<makeThumbOperation>(queued);
        if (operation && !operation->isCancelled() && operation->isForItem(item)
            && operation->thumbnailSize().width() == size.width()
            && operation->thumbnailSize().height() == size.height())
            return;
    }
    const std::shared_ptr<makeThumbOperation> operation = makeThumbOperation::initWithItem(item, size, asIcon);
    // Set before queueing, since the operation may finish at once and needs someone to report to.
    operation->setDelegate(weak_from_this());
    m_thumbQueue.addOperation(operation);
}

// Drops the icons only; queued operations go on and can set new ones unless cancelMakeThumbnails
// is called too.
void fileItemSourceManager::cleanThumbnails()
{
    if (const itemListSnapshot items = fileItems()) {
        for (const std::shared_ptr<FileListItem>& item : *items)
            item->removeThumbnailIcon();
    }
}

void fileItemSourceManager::reloadIconAtItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item || item->fullPath().isEmpty() || !itemSource() || isProgressMaking())
        return;
    reloadItem(item);
}

void fileItemSourceManager::failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item)
        return;
    // The view decides on a retry and makes it on the main thread; it is reached there too, since
    // a window's controllers may only be looked up on that thread.
    const std::weak_ptr<fileItemSourceManager> weakManager = weak_from_this();
    platform::postToMainThread([weakManager, item] {
        const std::shared_ptr<fileItemSourceManager> self = weakManager.lock();
        if (!self)
            return;
        if (commonItemViewControllerInterface* view = self->frontViewCtr())
            view->failedToMakeThumbnailAtItem(item);
    });
}

void fileItemSourceManager::reloadItem(const std::shared_ptr<FileListItem>& item)
{
    const std::shared_ptr<FileSystemItem> base = foundation();
    if (!item || !base)
        return;
    // Whole components: a result for /a/bc is not one of /a/b's rows.
    const QString path = item->normalizedFullPath();
    // When the foundation is an alias, results may carry paths below its original, so either root
    // will do. An empty original path matches nothing, as pathIsAtOrBelow refuses an empty folder.
    if (!pathIsAtOrBelow(path, base->normalizedFullPath())
        && !pathIsAtOrBelow(path, base->normalizedAliasOriginalPath()))
        return;
    if (commonItemViewControllerInterface* view = frontViewCtr())
        view->reloadItem(item);
}
