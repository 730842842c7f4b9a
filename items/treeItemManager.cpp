#include "items/treeItemManager.h"

#include "browser/window/browserControllerInterface.h"
#include "items/FileSystemItem.h"
#include "items/requestFindTreeItem.h"
#include "items/requestMakeTreeItem.h"
#include "items/treeItemCodes.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"

#include <QTimer>

std::shared_ptr<treeItemManager> treeItemManager::initWithDelegate(
    const std::weak_ptr<treeItemManagerDelegate>& delegate)
{
    std::shared_ptr<treeItemManager> manager(new treeItemManager());
    manager->m_delegate = delegate;
    manager->m_requestMakeItem = requestMakeTreeItem::create();
    return manager;
}

treeItemManager::~treeItemManager()
{
    if (m_requestFindItem)
        m_requestFindItem->releaseFindQueue();
    if (m_requestMakeItem)
        m_requestMakeItem->releaseMakingQueue();
}

void treeItemManager::addRootItemWithItem(const std::shared_ptr<FileListItem>& item, qint32 status,
    const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
    browserControllerInterface* browserCtr)
{
    if (!item)
        return;
    std::shared_ptr<FileSystemItem> root;
    auto node = std::dynamic_pointer_cast<FileSystemItem>(item);
    if (status == treeStatusSameRoot && node) {
        root = node->copyWithZone();
        root->removeChildren();
    } else if (status == treeStatusSameRoot || !node) {
        root = FileSystemItem::initWithItem(*item);
    } else {
        root = node;
    }
    {
        std::lock_guard lock(m_lock);
        m_browserCtr = browserCtr;
    }
    root->setDelegate(std::weak_ptr<FileListDelegate>(shared_from_this()));
    root->setIsRoot(true);
    if (browserCtr) {
        root->setFileSortOrder(browserCtr->fileSortOrder());
        root->setFolderIsTop(browserCtr->folderIsTop());
    }
    m_isProgressMakingChildrenInRootItem = true;
    std::weak_ptr<treeItemManager> weakSelf = shared_from_this();
    m_requestMakeItem->makeWithItem(root, true, status, subItem, expandItem, QString(),
        [weakSelf](bool complete, bool* stop, const std::shared_ptr<FileSystemItem>& made, bool isRoot, qint32 result,
            qint32 itemStatus, const std::shared_ptr<FileSystemItem>& sub,
            const QList<std::shared_ptr<FileSystemItem>>& expand, const QString& path) {
            const auto self = weakSelf.lock();
            if (!self) {
                *stop = true;
                return;
            }
            if (!complete)
                return;
            if (result == treeMakeResultDone || result == treeMakeResultFailed)
                self->completeMakeChildrenInItem(made, isRoot, result, itemStatus, sub, expand, path);
            else
                self->m_isProgressMakingChildrenInRootItem = false;
        });
}

void treeItemManager::makeChildrenInItem(
    const std::shared_ptr<FileSystemItem>& item, qint32 status, const QString& pathString)
{
    Q_UNUSED(pathString);
    if (!item || m_requestMakeItem->wasExisted(item))
        return;
    std::weak_ptr<treeItemManager> weakSelf = shared_from_this();
    m_requestMakeItem->makeWithItem(item, false, status, nullptr, {}, QString(),
        [weakSelf](bool complete, bool* stop, const std::shared_ptr<FileSystemItem>& made, bool isRoot, qint32 result,
            qint32 itemStatus, const std::shared_ptr<FileSystemItem>& sub,
            const QList<std::shared_ptr<FileSystemItem>>& expand, const QString& path) {
            const auto self = weakSelf.lock();
            if (!self) {
                *stop = true;
                return;
            }
            if (complete)
                self->completeMakeChildrenInItem(made, isRoot, result, itemStatus, sub, expand, path);
        });
}

std::shared_ptr<makeTreeItemOperation> treeItemManager::makeItemOperation(
    const std::shared_ptr<FileSystemItem>& item) const
{
    return m_requestMakeItem->operationAtItem(item);
}

void treeItemManager::completeMakeChildrenInItem(const std::shared_ptr<FileSystemItem>& item, bool isRoot,
    qint32 result, qint32 status, const std::shared_ptr<FileSystemItem>& subItem,
    const QList<std::shared_ptr<FileSystemItem>>& expandItem, const QString& pathString)
{
    Q_UNUSED(pathString);
    std::weak_ptr<treeItemManager> weakSelf = shared_from_this();
    if (isRoot) {
        {
            std::lock_guard lock(m_lock);
            m_rootItem = item;
        }
        m_isProgressMakingChildrenInRootItem = false;
        platform::mainQueue()->async([weakSelf, item, result, status, subItem, expandItem] {
            const auto self = weakSelf.lock();
            const auto delegate = self ? self->m_delegate.lock() : nullptr;
            if (delegate)
                delegate->processSetupRootItem(item, result, status, subItem, expandItem);
        });
        return;
    }
    const std::shared_ptr<requestFindTreeItem> finder = [&] {
        std::lock_guard lock(m_lock);
        return m_requestFindItem;
    }();
    if (status == treeStatusFindStep) {
        if (finder)
            finder->determineFindItemWithCurrentTargetItem(item);
        return;
    }
    if (finder && finder->currentFindTargetItem() == item)
        finder->determineFindItemWithCurrentTargetItem(item);
    if (result == treeMakeResultAborted)
        return;
    const auto deliver = [weakSelf, item, result, status, subItem, expandItem] {
        const auto self = weakSelf.lock();
        const auto delegate = self ? self->m_delegate.lock() : nullptr;
        if (delegate)
            delegate->checkItem(item, result, status, subItem, expandItem, {});
    };
    if (platform::isMainThread())
        deliver();
    else
        platform::mainQueue()->sync(deliver);
}

std::shared_ptr<FileSystemItem> treeItemManager::rootItem() const
{
    std::lock_guard lock(m_lock);
    return m_rootItem;
}

QString treeItemManager::rootPath() const
{
    const auto root = rootItem();
    return root ? root->fullPath() : QString();
}

bool treeItemManager::rootItemIsExist() const
{
    const auto root = rootItem();
    return root && root->isExist();
}

qint64 treeItemManager::networkType() const
{
    const auto root = rootItem();
    return root ? root->FileListItem::networkType() : -2;
}

bool treeItemManager::isOnline() const
{
    const auto root = rootItem();
    return root && root->isOnline();
}

qint64 treeItemManager::numberOfChildren() const
{
    const auto root = rootItem();
    return root ? root->numberOfChildren() : 0;
}

void treeItemManager::removeAllChildren()
{
    if (const auto root = rootItem())
        root->removeAllChildren();
}

void treeItemManager::sortChildrenInLoop()
{
    if (const auto root = rootItem())
        root->sortChildrenInLoop();
}

std::shared_ptr<FileSystemItem> treeItemManager::itemInChildrenAtPath(const QString& path) const
{
    const auto root = rootItem();
    return root ? root->itemInChildrenAtPath(path) : nullptr;
}

void treeItemManager::updateRootItemSortOrder(qint64 sortOrder, bool folderIsTop)
{
    updateItem(rootItem(), sortOrder, folderIsTop);
}

void treeItemManager::updateItem(const std::shared_ptr<FileSystemItem>& item, qint64 sortOrder, bool folderIsTop)
{
    if (!item)
        return;
    item->setFileSortOrder(sortOrder);
    item->setFolderIsTop(folderIsTop);
}

void treeItemManager::cancelMakeTreeItems()
{
    m_requestMakeItem->cancelMakeItems();
}

void treeItemManager::prepareRemove()
{
    cancelMakeTreeItems();
    std::shared_ptr<FileSystemItem> root;
    {
        std::lock_guard lock(m_lock);
        root = std::move(m_rootItem);
    }
    if (root)
        root->stopAccess();
}

void treeItemManager::findItemWithMakingChildren(
    const std::shared_ptr<FileListItem>& item, findCompletionHandler handler)
{
    std::shared_ptr<requestFindTreeItem> finder;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        m_findItemCompletionHandler = std::move(handler);
        generation = ++m_findGeneration;
        if (!m_requestFindItem)
            m_requestFindItem = requestFindTreeItem::initWithItemManager(weak_from_this());
        finder = m_requestFindItem;
    }
    // Polled, not fired on every pass of the event loop, so a find does not keep the main thread busy.
    if (!m_findItemCompletionHandlerTimer) {
        m_findItemCompletionHandlerTimer = std::make_unique<QTimer>();
        m_findItemCompletionHandlerTimer->setInterval(treeFindPollIntervalMs);
        std::weak_ptr<treeItemManager> weakSelf = weak_from_this();
        QObject::connect(m_findItemCompletionHandlerTimer.get(), &QTimer::timeout, [weakSelf] {
            if (const auto self = weakSelf.lock())
                self->checkFindItemCompletionHandler();
        });
    }
    m_findItemCompletionHandlerTimer->start();
    finder->findItem(item, generation);
}

bool treeItemManager::hasFindTimer() const
{
    return m_findItemCompletionHandlerTimer && m_findItemCompletionHandlerTimer->isActive();
}

void treeItemManager::checkFindItemCompletionHandler()
{
    findCompletionHandler handler;
    {
        std::lock_guard lock(m_lock);
        handler = m_findItemCompletionHandler;
    }
    if (!handler)
        return;
    bool stop = false;
    handler(false, &stop, nullptr, {});
    if (stop)
        stopFindItem();
}

void treeItemManager::stopFindItem()
{
    std::shared_ptr<requestFindTreeItem> finder;
    findCompletionHandler handler;
    {
        std::lock_guard lock(m_lock);
        finder = m_requestFindItem;
        handler = std::exchange(m_findItemCompletionHandler, {});
        ++m_findGeneration;
    }
    if (finder)
        finder->cancelFindItems();
    if (m_findItemCompletionHandlerTimer)
        m_findItemCompletionHandlerTimer->stop();
    if (handler) {
        bool stop = false;
        handler(true, &stop, nullptr, {});
    }
}

void treeItemManager::completeFindItem(quint64 generation, const std::shared_ptr<FileListItem>& item,
    const QList<std::shared_ptr<FileSystemItem>>& foundItems)
{
    std::weak_ptr<treeItemManager> weakSelf = weak_from_this();
    platform::mainQueue()->async([weakSelf, generation, item, foundItems] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        findCompletionHandler handler;
        {
            std::lock_guard lock(self->m_lock);
            // The walk of a replaced find ends too; its result must not use up the new find's callback.
            if (generation != self->m_findGeneration.load())
                return;
            handler = std::exchange(self->m_findItemCompletionHandler, {});
        }
        if (self->m_findItemCompletionHandlerTimer)
            self->m_findItemCompletionHandlerTimer->stop();
        if (handler) {
            bool stop = false;
            handler(true, &stop, item, foundItems);
        }
    });
}
