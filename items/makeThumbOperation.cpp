/*
 * Carries out one thumbnail request: it gives up when the item is gone, reuses a picture that is
 * large enough, or else has the item make one. A ready thumbnail is announced by a call posted to
 * the main thread, while a failure worth another try is told directly on the running thread. Only
 * the delegate can change after construction, so it alone is guarded by the lock.
 */
#include "items/makeThumbOperation.h"

#include "items/FileListItem.h"
#include "platform/MainThread.h"
#include "platform/desktop/Thumbnailer.h"

#include <cmath>

std::shared_ptr<makeThumbOperation> makeThumbOperation::initWithItem(
    const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon)
{
    return std::shared_ptr<makeThumbOperation>(new makeThumbOperation(item, size, asIcon));
}

makeThumbOperation::makeThumbOperation(const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon)
    : m_item(item)
    , m_thumbnailSize(size)
    , m_asIcon(asIcon)
{ }

bool makeThumbOperation::isForItem(const std::shared_ptr<FileListItem>& item) const
{
    // When neither owner sorts before the other, both share one control block, which stays
    // allocated as long as m_item refers to it. The null test keeps an empty pointer from matching
    // an operation made without an item.
    return item && !m_item.owner_before(item) && !item.owner_before(m_item);
}

std::shared_ptr<makeThumbOperationDelegate> makeThumbOperation::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate.lock();
}

void makeThumbOperation::setDelegate(const std::weak_ptr<makeThumbOperationDelegate>& delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

void makeThumbOperation::postReloadIcon(const std::shared_ptr<FileListItem>& item) const
{
    std::weak_ptr<makeThumbOperationDelegate> weakDelegate;
    {
        std::lock_guard lock(m_lock);
        weakDelegate = m_delegate;
    }
    if (weakDelegate.expired())
        return;
    std::weak_ptr<FileListItem> weakItem = item;
    // The posted call holds both sides weakly, so it keeps neither alive and must check them again
    // when it runs.
    platform::postToMainThread([weakDelegate, weakItem] {
        const std::shared_ptr<makeThumbOperationDelegate> delegate = weakDelegate.lock();
        const std::shared_ptr<FileListItem> item = weakItem.lock();
        if (delegate && item)
            delegate->reloadIconAtItem(item);
    });
}

void makeThumbOperation::main()
{
    if (isCancelled())
        return;
    const std::shared_ptr<FileListItem> item = m_item.lock();
    if (!item)
        return;

    // Sizes are compared in whole units and both sides must reach the request: a held width of
    // 127.6 serves 127.2, as both floor to 127, but 126.9 does not.
    const QSizeF held = item->thumbnailSize();
    if (!item->thumbnailIcon().isNull() && !item->remakeThumbnailIcon()
        && std::floor(held.width()) >= std::floor(m_thumbnailSize.width())
        && std::floor(held.height()) >= std::floor(m_thumbnailSize.height())) {
        postReloadIcon(item);
        return;
    }

    if (item->makeThumbnailIconWithSize(m_thumbnailSize, m_asIcon)) {
        // Cancelling during the making drops only the report.
        if (!isCancelled())
            postReloadIcon(item);
        return;
    }

    // Only a kind our thumbnailer has a maker for can succeed on a later try.
    if (platform::Thumbnailer::sharedInstance().canMake(item->fullPath())
        && item->failedCountToMakeThumbnail() < maxFailedCountToMakeThumbnail) {
        if (const std::shared_ptr<makeThumbOperationDelegate> receiver = delegate())
            receiver->failedToMakeThumbnailAtItem(item);
    }
}
