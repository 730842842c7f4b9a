#include "document/makeThumbnailsOperation.h"

#include "document/ReadItem.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"

#include <QVariantMap>

std::shared_ptr<makeThumbnailsOperation> makeThumbnailsOperation::initWithReadItem(
    const std::shared_ptr<ReadItem>& item)
{
    return std::shared_ptr<makeThumbnailsOperation>(new makeThumbnailsOperation(item));
}

makeThumbnailsOperation::makeThumbnailsOperation(const std::shared_ptr<ReadItem>& item)
    : m_item(item)
{ }

void makeThumbnailsOperation::setOwner(const std::weak_ptr<const void>& owner)
{
    m_owner = owner;
    m_hasOwner = true;
}

void makeThumbnailsOperation::main()
{
    std::shared_ptr<ReadItem> page = m_item.lock();
    if (!page)
        return;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (isCancelled() || page->hasThumbImage())
            return;
        const bool stored = page->makeThumbImageData();
        if (isCancelled()) {
            // A thumbnail already made stays; an FTP download still on its way is stopped.
            if (page->isOnline())
                page->setAbortMakingThumbImageData(true);
            return;
        }
        if (stored) {
            postNotificationCompleteMakingThumbnail(page, m_owner, m_hasOwner);
            return;
        }
        // An FTP page's bytes come later and the page reports them itself; a stopped page needs nothing.
        if (page->isOnline() || page->abortMakingThumbImageData())
            return;
        // Otherwise the page's file changed while its thumbnail was made: that picture was thrown
        // away, and the new file gets its own.
    }
}

void makeThumbnailsOperation::postNotificationCompleteMakingThumbnail(
    const std::shared_ptr<ReadItem>& item, const std::weak_ptr<const void>& owner, bool hasOwner)
{
    if (!item)
        return;
    std::weak_ptr<ReadItem> weakItem = item;
    platform::mainQueue()->async([weakItem, owner, hasOwner] {
        // Makers are released on the main thread too, so this test does not race with a release.
        if (hasOwner && owner.expired())
            return;
        std::shared_ptr<ReadItem> page = weakItem.lock();
        if (!page)
            return;
        const QString uid = page->imageUID();
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("completeMakingThumbnail"), page.get(),
            uid.isEmpty() ? QVariantMap() : QVariantMap { { QStringLiteral("imageUID"), uid } });
    });
}
