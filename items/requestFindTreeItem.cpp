/*
 * Keeps a queue of width one on which walks look for an item in the tree, and passes their results
 * to the item manager. A new find first cancels what is queued, and the questions about progress
 * and target go to the first operation in the queue. The manager is held weakly, so a result that
 * comes after it has gone is dropped. Once releaseFindQueue has run, the object stays unusable:
 * later finds do nothing.
 */
#include "items/requestFindTreeItem.h"

#include "items/treeItemManager.h"
#include "platform/OperationQueue.h"

std::shared_ptr<requestFindTreeItem> requestFindTreeItem::initWithItemManager(
    const std::weak_ptr<treeItemManager>& manager)
{
    // The constructor is private, so make_shared cannot reach it. A shared owner is required,
    // because findItem calls shared_from_this.
    std::shared_ptr<requestFindTreeItem> requester(new requestFindTreeItem());
    requester->m_itemManager = manager;
    requester->m_findQueue = std::make_shared<platform::OperationQueue>(QStringLiteral("findTreeItemQueue"));
    requester->m_findQueue->setMaxConcurrentOperationCount(1);
    return requester;
}

requestFindTreeItem::~requestFindTreeItem()
{
    releaseFindQueue();
}

void requestFindTreeItem::findItem(const std::shared_ptr<FileListItem>& item, quint64 generation)
{
    // Must stay ahead of the lock below: cancelFindItems takes the same non-recursive mutex.
    cancelFindItems();
    std::lock_guard lock(m_lock);
    if (!m_findQueue)
        return;
    m_findQueue->addOperation(
        std::make_shared<findTreeItemOperation>(item, m_itemManager, shared_from_this(), generation));
}

void requestFindTreeItem::cancelFindItems()
{
    std::lock_guard lock(m_lock);
    if (m_findQueue && m_findQueue->operationCount() > 0)
        m_findQueue->cancelAllOperations();
}

std::shared_ptr<findTreeItemOperation> requestFindTreeItem::currentFindOperation() const
{
    std::lock_guard lock(m_lock);
    if (!m_findQueue)
        return nullptr;
    // As the queue runs one operation at a time, the first is the one running or next to run.
    const auto operations = m_findQueue->operations();
    return operations.isEmpty() ? nullptr : std::dynamic_pointer_cast<findTreeItemOperation>(operations.first());
}

bool requestFindTreeItem::isProgressFindItem() const
{
    const auto operation = currentFindOperation();
    // Both the operation and its method may be null, which counts as no progress.
    const auto method = operation ? operation->findItemMethod() : nullptr;
    return method && method->isProgress();
}

std::shared_ptr<FileSystemItem> requestFindTreeItem::currentFindTargetItem() const
{
    const auto operation = currentFindOperation();
    const auto method = operation ? operation->findItemMethod() : nullptr;
    return method ? method->currentFindTargetItem() : nullptr;
}

void requestFindTreeItem::determineFindItemWithCurrentTargetItem(const std::shared_ptr<FileSystemItem>& node)
{
    const auto operation = currentFindOperation();
    const auto method = operation ? operation->findItemMethod() : nullptr;
    // A node that arrives when no walk is in progress is ignored.
    if (method && method->isProgress())
        method->determineFindItemWithCurrentTargetItem(node);
}

void requestFindTreeItem::didFinishFindItem(quint64 generation, const std::shared_ptr<FileListItem>& item,
    const QList<std::shared_ptr<FileSystemItem>>& foundItems)
{
    // The generation goes back unchanged, so the manager can tell which find this result answers.
    if (const auto manager = m_itemManager.lock())
        manager->completeFindItem(generation, item, foundItems);
}

void requestFindTreeItem::releaseFindQueue()
{
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard lock(m_lock);
        // Moving the pointer out leaves null behind, so a second release does nothing and findItem
        // sees that the queue has gone.
        queue = std::move(m_findQueue);
    }
    if (queue)
        queue->cancelAllOperations();
}
