#pragma once

#include "items/operationQueueLookups.h"
#include "platform/Operation.h"

#include <memory>

class ReadItem;

// Makes one page's thumbnail on the thread of the queue that runs it, then tells the main thread
// with "completeMakingThumbnail". The thumbnail maker's queue and the thumbnail bar's queue both
// run it. Holds its page weakly: a page removed meanwhile is simply skipped.
class makeThumbnailsOperation : public platform::Operation, public itemOperation {
public:
    // A page whose file changed while its thumbnail was made is made again, at most this often in all.
    static constexpr int maxAttempts = 3;

    static std::shared_ptr<makeThumbnailsOperation> initWithReadItem(const std::shared_ptr<ReadItem>& item);
    // Ties the completion to an owner: once owner has gone (its maker was released), nothing is
    // posted, also for a thumbnail that finished just before. Without an owner it always posts.
    void setOwner(const std::weak_ptr<const void>& owner);

    std::shared_ptr<ReadItem> readItem() const { return m_item.lock(); }
    // itemOperation: the page, for the queue lookups.
    std::shared_ptr<void> item() const override { return m_item.lock(); }

    void main() override;
    // Posts "completeMakingThumbnail" on the main thread, later, and only while the page still exists:
    // the operation never waits for the main thread, which may itself be waiting on a lock this
    // thread holds or on the queue.
    static void postNotificationCompleteMakingThumbnail(
        const std::shared_ptr<ReadItem>& item, const std::weak_ptr<const void>& owner = {}, bool hasOwner = false);

private:
    explicit makeThumbnailsOperation(const std::shared_ptr<ReadItem>& item);

    std::weak_ptr<ReadItem> m_item;
    std::weak_ptr<const void> m_owner;
    bool m_hasOwner = false;
};
