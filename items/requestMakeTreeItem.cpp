/*
 * Queues the making of tree nodes and routes each operation's reports to the handler given with
 * the request. Handlers are kept in a separate list and matched to their operation by address; a
 * final result removes the entry. The queue and the handler list have a mutex each, and
 * makeWithItem takes the queue's first and the list's inside it, so no code may nest them the
 * other way round. Operations refer back to this object weakly.
 */
#include "items/requestMakeTreeItem.h"

#include "items/FileSystemItem.h"
#include "items/operationQueueLookups.h"
#include "items/treeItemCodes.h"
#include "platform/OperationQueue.h"

std::shared_ptr<requestMakeTreeItem> requestMakeTreeItem::create()
{
    return std::shared_ptr<requestMakeTreeItem>(new requestMakeTreeItem());
}

requestMakeTreeItem::~requestMakeTreeItem()
{
    // By now the operations' weak references to this object have expired, so aborted results
    // caused by this cancelling reach no handler.
    releaseMakingQueue();
}

void requestMakeTreeItem::makeWithItem(const std::shared_ptr<FileSystemItem>& item, bool isRoot, qint32 status,
    const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
    const QString& pathString, makeTreeItemCompletionHandler handler)
{
    // Without an item nothing is queued, and the handler is not called.
    if (!item)
        return;
    std::lock_guard lock(m_synchronizeMakingQueue);
    // Made on first use, and made anew if a request follows releaseMakingQueue.
    if (!m_makingQueue) {
        m_makingQueue = std::make_shared<platform::OperationQueue>(QStringLiteral("makeTreeItemQueue"));
        m_makingQueue->setMaxConcurrentOperationCount(maxConcurrentMakings);
    }
    auto operation = std::make_shared<makeTreeItemOperation>(
        item, isRoot, status, subItem, expandItem, pathString, weak_from_this());
    // The handler must be listed before the operation is queued, since the operation may start and
    // report at once and would then find no handler.
    addCompletionHandler(std::move(handler), operation);
    m_makingQueue->addOperation(operation);
}

void requestMakeTreeItem::checkMakeItemCompletionHandler(makeTreeItemOperation& operation, qint32 result)
{
    // The set is never changed once made, so its callback is called through it without a copy.
    const std::shared_ptr<treeItemCompletionHandlerSet> set = completionHandlerSetAtOperation(&operation);
    bool stop = false;
    // The handler runs with the list unlocked, so it may request further makings; the local shared
    // pointer keeps the set alive meanwhile.
    if (set) {
        set->completionHandler(result != treeMakeResultProgress, &stop, operation.fileSystemItem(), operation.isRoot(),
            result, operation.itemStatus(), operation.subItem(), operation.expandItem(), operation.pathString());
    }
    if (result != treeMakeResultProgress)
        removeCompletionHandlerAtOperation(&operation);
    // A handler that sets stop on a progress report is called once more: the cancel turns the
    // node's next report into an aborted final result, which then removes the handler.
    if (stop)
        operation.cancel();
}

void requestMakeTreeItem::cancelMakeItems()
{
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard lock(m_synchronizeMakingQueue);
        queue = m_makingQueue;
    }
    // Cancelled outside the lock, so a handler that hears the aborted result can call
    // makeWithItem, which takes that lock.
    if (queue)
        queue->cancelAllOperations();
}

std::shared_ptr<makeTreeItemOperation> requestMakeTreeItem::operationAtItem(
    const std::shared_ptr<FileSystemItem>& item) const
{
    std::lock_guard lock(m_synchronizeMakingQueue);
    if (!m_makingQueue || !item)
        return nullptr;
    for (const auto& operation : m_makingQueue->operations()) {
        auto making = std::dynamic_pointer_cast<makeTreeItemOperation>(operation);
        // Unlike wasExisted, this also returns an operation that is cancelled or has already
        // reported its final result.
        if (making && making->fileSystemItem() == item)
            return making;
    }
    return nullptr;
}

bool requestMakeTreeItem::wasExisted(const std::shared_ptr<FileSystemItem>& item) const
{
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard lock(m_synchronizeMakingQueue);
        queue = m_makingQueue;
    }
    if (!queue || !item)
        return false;
    auto making = std::dynamic_pointer_cast<makeTreeItemOperation>(
        queuedOperationOfItem(*queue, std::static_pointer_cast<void>(item)));
    // An operation can still be in the queue after its final report; it no longer counts as a
    // making under way.
    return making && !making->wasComplete();
}

void requestMakeTreeItem::releaseMakingQueue()
{
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard lock(m_synchronizeMakingQueue);
        queue = std::move(m_makingQueue);
    }
    if (queue)
        queue->cancelAllOperations();
}

void requestMakeTreeItem::addCompletionHandler(
    makeTreeItemCompletionHandler handler, const std::shared_ptr<makeTreeItemOperation>& operation)
{
    if (!handler || !operation)
        return;
    std::lock_guard lock(m_synchronizeCompletionHandler);
    m_completionHandlerSets.append(std::make_shared<treeItemCompletionHandlerSet>(std::move(handler), operation));
}

makeTreeItemCompletionHandler requestMakeTreeItem::completionHandlerAtOperation(
    const makeTreeItemOperation* operation) const
{
    const auto set = completionHandlerSetAtOperation(operation);
    return set ? set->completionHandler : makeTreeItemCompletionHandler();
}

std::shared_ptr<treeItemCompletionHandlerSet> requestMakeTreeItem::completionHandlerSetAtOperation(
    const makeTreeItemOperation* operation) const
{
    std::lock_guard lock(m_synchronizeCompletionHandler);
    for (const auto& set : m_completionHandlerSets) {
        // An operation that has gone locks to null, so its set cannot match a live operation that
        // was given the same address.
        if (set->operation.lock().get() == operation)
            return set;
    }
    return nullptr;
}

void requestMakeTreeItem::removeCompletionHandlerAtOperation(const makeTreeItemOperation* operation)
{
    std::lock_guard lock(m_synchronizeCompletionHandler);
    // Going from the back keeps removeAt from shifting entries not yet visited. With sets for gone
    // A, live B and gone C, removing B drops C, then B, and returns; A stays until a later call.
    for (qsizetype i = m_completionHandlerSets.size() - 1; i >= 0; --i) {
        const auto owner = m_completionHandlerSets[i]->operation.lock();
        // Sets whose operation has gone are dropped too, so the list does not grow for ever.
        if (owner.get() == operation || !owner) {
            m_completionHandlerSets.removeAt(i);
            if (owner)
                return;
        }
    }
}
