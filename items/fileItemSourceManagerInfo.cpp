/*
 * Requests facts about listed items and carries the results to the delegate. A pass over the whole
 * list is queued as one operation; updateFileInfoAtItem handles a single item, from the cache or
 * by a new measurement. The service's update notifications come in through
 * reloadInformationWithNotification, and both routes meet in reloadInformationAtItem, which
 * reaches the delegate on the main thread. Passes and reports are dropped while a listing is in
 * progress.
 */
#include "items/fileItemSourceManager.h"

#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileInformationService.h"
#include "items/waitingInitialInfoOperation.h"
#include "platform/MainThread.h"

void fileItemSourceManager::updateFileInformationsIncludeFolder()
{
    updateFileInformationsWithFolder(true, false);
}

void fileItemSourceManager::updateFileInformationsWithoutFolder()
{
    updateFileInformationsWithFolder(false, false);
}

void fileItemSourceManager::updateImageFileInformationsWithoutFolder()
{
    updateFileInformationsWithFolder(false, true);
}

void fileItemSourceManager::updateFileInformationsWithFolder(bool withFolder, bool aboutOnlyImageFile)
{
    (void)aboutOnlyImageFile;
    if (isProgressMaking() || !fileItems() || numberOfItems() == 0 || isOnline())
        return;
    // Stays empty without a browser, so the operation can tell "no order known" from a real sort
    // order.
    std::optional<int> order;
    if (browserControllerInterface* browser = browserCtr())
        order = int(browser->fileSortOrder());
    m_waitingInfoQueue.addOperation(
        waitingInitialInfoOperation::initWithItemManager(weak_from_this(), withFolder, order));
}

void fileItemSourceManager::updateFileInfoAtItem(
    const std::shared_ptr<FileListItem>& item, bool isInitialization, bool needsRenew)
{
    if (!item)
        return;
    fileInformationService& service = fileInformationService::sharedInstance();
    // Cached facts are reported straight away without a service operation, unless the caller
    // insists on a renewal.
    if (!needsRenew && service.canUseFileInfoForItem(item.get())) {
        reloadInformationAtItem(item, isInitialization, false);
        return;
    }
    // What the cache cannot answer is always measured afresh.
    if (isInitialization)
        service.addFileInfoOperationAtItem(item, true, browserObject());
    else
        service.addUpdateFileInfoOperationAtItem(item, true, browserObject());
}

void fileItemSourceManager::reloadInformationWithNotification(const platform::Notification& notification)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (!source || isProgressMaking())
        return;
    const QString path = notification.userInfo().value(informationUpdatedPathKey).toString();
    if (path.isEmpty() || !path.contains(source->fullPath()))
        return;
    const std::shared_ptr<FileListItem> item = source->itemAtPath(path);
    // The state is tested again because a listing may have started, or the source been dropped,
    // since the first test.
    if (!item || isProgressMaking() || !itemSource() || source->indexOfItem(item) == itemSourceNotFound)
        return;
    if (fileInformationService::sharedInstance().existFileInfoForItem(item.get()))
        (void)item->fileSize(); // the size accessor joins the cache entry's users once
    reloadInformationAtItem(item, false, notification.userInfo().value(needsRemakeIconKey).toBool());
}

void fileItemSourceManager::reloadInformationAtItem(
    const std::shared_ptr<FileListItem>& item, bool isInitialization, bool needsRemakeIcon)
{
    if (!item || !itemSource() || isProgressMaking())
        return;
    // Comes before the delegate test, so the thumbnail is renewed even when nobody is left to be
    // told.
    if (needsRemakeIcon)
        renewThumbnailsWithItem(item);
    if (m_delegate.expired())
        return;
    const std::weak_ptr<fileItemSourceManager> weakManager = weak_from_this();
    // The item is captured strongly and survives until the block runs; the manager is captured
    // weakly and may be gone.
    platform::postToMainThread([weakManager, item, isInitialization] {
        const std::shared_ptr<fileItemSourceManager> self = weakManager.lock();
        // Time passes between posting and running, so the conditions tested above are tested again
        // here.
        if (!self || !self->itemSource() || self->isProgressMaking())
            return;
        if (const std::shared_ptr<itemSourceManagerDelegate> receiver = self->delegate())
            receiver->informationWasUpdatedAtItem(item, isInitialization);
    });
}
