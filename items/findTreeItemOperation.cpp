/*
 * Runs one tree walk as an asynchronous operation and passes its result, with the generation
 * number it was created with, to the delegate. The walk polls the operation for cancellation
 * through its progress calls, and its final call reports and then finishes the job. Finishing
 * drops both the walk and the delegate, so whatever arrives afterwards has nobody to report to.
 */
#include "items/findTreeItemOperation.h"

findTreeItemOperation::findTreeItemOperation(const std::shared_ptr<FileListItem>& item,
    const std::weak_ptr<treeItemManager>& manager, const std::shared_ptr<findItemDelegate>& delegate,
    quint64 generation)
    : m_findItemMethod(std::make_shared<findTreeItemMethod>(item, manager))
    , m_delegate(delegate)
    , m_generation(generation)
{
    prepareBlock([this](doneBlock done) {
        // Taken inside the block because shared_from_this() needs an owning shared_ptr, which
        // doesn't exist yet in the constructor. The handler's copy keeps the operation alive while
        // the walk waits.
        auto self = std::static_pointer_cast<findTreeItemOperation>(shared_from_this());
        // The local copy keeps the walk alive through the call below even if completeJob() resets
        // the member meanwhile.
        const auto method = findItemMethod();
        if (isCancelled() || !method) {
            done();
            return;
        }
        method->findItemWithHandler([self, done](bool complete, bool* stop, const std::shared_ptr<FileListItem>& item,
                                        const QList<std::shared_ptr<FileSystemItem>>& found) {
            if (!complete) {
                if (self->isCancelled())
                    *stop = true;
                return;
            }
            // Copied under the lock and called outside it, so the delegate may use this operation
            // freely; it is null once the job was completed by cancel().
            std::shared_ptr<findItemDelegate> delegate;
            {
                std::lock_guard lock(self->m_lock);
                delegate = self->m_delegate;
            }
            if (delegate)
                delegate->didFinishFindItem(self->m_generation, item, found);
            done();
        });
    });
}

std::shared_ptr<findTreeItemMethod> findTreeItemOperation::findItemMethod() const
{
    std::lock_guard lock(m_lock);
    return m_findItemMethod;
}

std::shared_ptr<FileListItem> findTreeItemOperation::findItem() const
{
    const auto method = findItemMethod();
    return method ? method->findItem() : nullptr;
}

void findTreeItemOperation::cancel()
{
    defaultAsyncBlockOperation::cancel();
    // Dropping the walk and the delegate here also breaks the cycles walk -> callback -> operation
    // and queue -> operation -> delegate -> queue that kept a whole listed tree alive.
    if (isExecuting())
        completeJob();
}

// Both references go before the base class finishes the job; from then on findItemMethod() and
// findItem() return null.
void findTreeItemOperation::completeJob()
{
    {
        std::lock_guard lock(m_lock);
        m_findItemMethod.reset();
        m_delegate.reset();
    }
    defaultAsyncBlockOperation::completeJob();
}
