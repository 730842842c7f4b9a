// The file-information operations of the file-operation service.
#include "items/FileListItem.h"
#include "items/operationQueueLookups.h"
#include "support/kindra/kindra.h"
#include "tasks/FBFileManager.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// An empty path is refused before stat is called. stat follows symbolic links, so a link whose
// target is gone counts as missing, as does a path that stat fails on for another reason.
bool existsAtPath(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// Both sides must be zero, as in the QSizeF(0, 0) stored when only the byte size is known; 0 by 10
// does not count.
bool isZeroSize(const QSizeF& size)
{
    return size.width() == 0 && size.height() == 0;
}

} // namespace

bool FBFileManager::canUseFileInfoForItem(const FileListItem* item)
{
    if (!item || !m_fileInfoCache)
        return false;
    const QString path = item->fullPath();
    const std::shared_ptr<FBFileInfoCacheItem> entry = m_fileInfoCache->fileInfoForKey(path);
    if (!entry || entry->fileSize() == fileInfoSizeNotFound)
        return false;
    // An image registered from a listing has a byte size but no pixel size yet, so it still needs
    // measuring; for other files the byte size is enough.
    return !kindra::isImage(path) || !isZeroSize(entry->imageSize());
}

bool FBFileManager::existFileInfoForItem(const FileListItem* item)
{
    return item && existFileInfoForPath(item->fullPath());
}

bool FBFileManager::existFileInfoForPath(const QString& path)
{
    return m_fileInfoCache && m_fileInfoCache->fileInfoForKey(path) != nullptr;
}

// A missing item gets the same answer as a missing entry, so callers have one value to test for.
qint64 FBFileManager::fileSizeForItem(const FileListItem* item)
{
    if (!item || !m_fileInfoCache)
        return fileInfoSizeNotFound;
    return m_fileInfoCache->fileSizeForKey(item->fullPath());
}

QSizeF FBFileManager::imageSizeForItem(const FileListItem* item)
{
    if (!item || !m_fileInfoCache)
        return QSizeF(0, 0);
    return m_fileInfoCache->imageSizeForKey(item->fullPath());
}

bool FBFileManager::addFileInfoOperationAtItem(
    const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser)
{
    if (!item)
        return false;
    const QString path = item->fullPath();
    if (!existsAtPath(path))
        return false;
    // A hit is answered by the announcement the lookup posts, so the requester still hears of the
    // result although false is returned. With needsRenew the cache is not asked, and the path is
    // measured again.
    if (!needsRenew && isExistFileInfoCacheOfItem(item.get()))
        return false;
    // Looking up and adding under one lock keeps two requests for a path from both queuing.
    std::lock_guard lock(m_lock);
    if (auto queued = std::dynamic_pointer_cast<fileInfoOperation>(queuedOperationOfPath(m_infoOperationQueue, path))) {
        // The same item asking again adds nothing. Another item object with the same path adds a
        // reference for its browser, which cancelInfoOperationsAtBrowser later takes back.
        if (queued->fileItem() != item)
            queued->increaseReferrenceAtBrowser(browser);
        return false;
    }
    const std::shared_ptr<fileInfoOperation> operation
        = fileInfoOperation::initWithFileItem(item, needsRenew, browser, this);
    if (!operation)
        return false;
    m_infoOperationQueue.addOperation(operation);
    return true;
}

// At most one kind of request per path stays pending. With a plain one pending, a second plain
// request is merged into it, while a renewing one removes it and takes its place. With a renewing
// one pending, both kinds are merged. A null item adds nothing but still restarts the delay.
void FBFileManager::addUpdateFileInfoOperationAtItem(
    const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser)
{
    if (item) {
        const QString path = item->fullPath();
        std::lock_guard lock(m_lock);
        bool makeNew = true;
        bool hasPending = false;
        // Walked from the end, so that removing an entry does not shift the ones still to be
        // visited.
        for (qsizetype i = m_updateFileInformationItems.size() - 1; i >= 0; --i) {
            const std::shared_ptr<fileInfoOperation>& pending = m_updateFileInformationItems.at(i);
            if (pending->fullPath() != path)
                continue;
            hasPending = true;
            if (needsRenew && !pending->needsRenew())
                m_updateFileInformationItems.removeAt(i);
        }
        if (hasPending) {
            // A renewing request replaces pending plain ones; otherwise the pending one serves.
            makeNew = needsRenew
                && std::none_of(m_updateFileInformationItems.cbegin(), m_updateFileInformationItems.cend(),
                    [&](const std::shared_ptr<fileInfoOperation>& pending) { return pending->fullPath() == path; });
        }
        if (makeNew) {
            if (auto operation = fileInfoOperation::initWithFileItem(item, needsRenew, browser, this))
                m_updateFileInformationItems.append(operation);
        }
    }
    startUpdateFileInfoProcessWithDelay();
}

// Each call begins the delay anew: with the 0.5-second delay, requests at 0.0 and 0.3 seconds are
// flushed together at 0.8.
void FBFileManager::startUpdateFileInfoProcessWithDelay()
{
    m_flush.restart();
}

void FBFileManager::startUpdateFileInfoProcess()
{
    QList<std::shared_ptr<fileInfoOperation>> pending;
    {
        std::lock_guard lock(m_lock);
        // The swap empties the shared list in one step and lets the loop below run without the
        // lock. A request that arrives during the loop goes into the new list and waits for the
        // next flush.
        pending.swap(m_updateFileInformationItems);
    }
    for (const std::shared_ptr<fileInfoOperation>& operation : pending)
        addFileInfoOperation(operation, operation->firstBrowserCtr());
}

// The cache is asked again here because a pending operation has waited since it was made, and its
// path may have been registered meanwhile. In that case the announcement replaces the measurement.
bool FBFileManager::addFileInfoOperation(const std::shared_ptr<fileInfoOperation>& operation, QObject* browser)
{
    if (!operation)
        return false;
    // Announced outside the service's lock: observers may call back from other threads.
    if (!operation->needsRenew() && isExistFileInfoCacheOfItem(operation->fileItem().get()))
        return false;
    // This is the lock addFileInfoOperationAtItem holds for its own search and add, so a flush and
    // a direct request cannot both queue the same path.
    std::lock_guard lock(m_lock);
    if (auto queued = std::dynamic_pointer_cast<fileInfoOperation>(
            queuedOperationOfPath(m_infoOperationQueue, operation->fullPath()))) {
        if (queued->fileItem() != operation->fileItem())
            queued->increaseReferrenceAtBrowser(browser);
        return false;
    }
    m_infoOperationQueue.addOperation(operation);
    return true;
}

// More than a query: a hit also posts the notification, so use existFileInfoForPath where
// observers must not be woken.
bool FBFileManager::isExistFileInfoCacheOfItem(const FileListItem* item)
{
    if (!item)
        return false;
    const QString path = item->fullPath();
    if (!existFileInfoForPath(path))
        return false;
    postFileInformationWasUpdate(path, false);
    return true;
}

bool FBFileManager::increaseFileInfoAccessAtItem(const FileListItem* item)
{
    return item && increaseFileInfoAccessAtPath(item->fullPath());
}

// A true result leaves an access open, to be ended through discountFileInfoAccessAtPath or the
// item's release notification. After false there is nothing to end.
bool FBFileManager::increaseFileInfoAccessAtPath(const QString& path)
{
    if (!m_fileInfoCache)
        return false;
    const std::shared_ptr<FBFileInfoCacheItem> entry = m_fileInfoCache->fileInfoForKey(path);
    if (!entry)
        return false;
    entry->beginContentAccess();
    return true;
}

void FBFileManager::discountFileInfoAccessWithNotification(const platform::Notification& notification)
{
    // A notification without the key yields an empty string and is ignored.
    const QString path = notification.userInfo().value(fileListItemDiscountPathKey).toString();
    if (!path.isEmpty())
        discountFileInfoAccessAtPath(path, 1);
}

void FBFileManager::discountFileInfoAccessAtPath(const QString& path, qint64 count)
{
    if (!m_fileInfoCache)
        return;
    for (qint64 i = 0; i < count; ++i)
        m_fileInfoCache->discountFileInfoForKey(path);
}

void FBFileManager::registerFileInfoWithFileSizeWithImageSizeForKeyFotStartItem(
    qint64 fileSize, const QSizeF& imageSize, const QString& path, FileListItem* item)
{
    if (!m_fileInfoCache || path.isEmpty())
        return;
    m_fileInfoCache->setFileInfoWithFileSize(fileSize, imageSize, path);
    if (item)
        item->setUsedFileInfoCache(true);
}

void FBFileManager::registerFileInfoWithFileSizeForKeyFotItem(qint64 fileSize, const QString& path, FileListItem* item)
{
    if (!m_fileInfoCache || path.isEmpty())
        return;
    if (const std::shared_ptr<FBFileInfoCacheItem> entry = m_fileInfoCache->fileInfoForKey(path)) {
        // Without an item nobody would end the access, so none is begun.
        if (item) {
            entry->beginContentAccess();
            item->setUsedFileInfoCache(true);
        }
        // Storing the listing's values here would put a zero pixel size in place of a measured
        // one, such as 640 by 480.
        return;
    }
    registerFileInfoWithFileSizeWithImageSizeForKeyFotStartItem(fileSize, QSizeF(0, 0), path, item);
}

bool FBFileManager::renameFileInfoFromOldKey(const QString& oldPath, const QString& newPath)
{
    return m_fileInfoCache && m_fileInfoCache->renameFileInfoFromOldKey(oldPath, newPath);
}

void FBFileManager::cancelAllFileInfoOperations()
{
    {
        std::lock_guard lock(m_lock);
        // The pending list is emptied before the queue is cancelled, so that a later flush has
        // nothing left to put into the queue.
        m_updateFileInformationItems.clear();
    }
    m_infoOperationQueue.cancelAllOperations();
}

void FBFileManager::cancelInfoOperationsAtBrowser(QObject* browser)
{
    for (const std::shared_ptr<platform::Operation>& queued : m_infoOperationQueue.operations()) {
        auto operation = std::dynamic_pointer_cast<fileInfoOperation>(queued);
        if (!operation || operation->isCancelled())
            continue;
        operation->decreaseReferrenceAtBrowser(browser);
        // A measurement with two requests, one from each of two browsers, runs on when the first
        // withdraws (count 1) and is cancelled when the second does (count 0).
        if (operation->referrenceCount() < 1)
            operation->cancel();
    }
}

QList<std::shared_ptr<fileInfoOperation>> FBFileManager::updateFileInformationItems() const
{
    std::lock_guard lock(m_lock);
    // The list is copied under the lock, so later changes to the pending list do not reach the
    // caller; the operations in it are the same shared objects.
    return m_updateFileInformationItems;
}

void FBFileManager::postFileInformationWasUpdate(const QString& path, bool needsRemakeIcon)
{
    // The sender is null, so observers tell the file by the path in the user info.
    m_center->post(fileIformationWasUpdateNotificationName, nullptr,
        { { informationUpdatedPathKey, path }, { needsRemakeIconKey, needsRemakeIcon } });
}
