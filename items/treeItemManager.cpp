#include "items/treeItemManager.h"

#include "browser/window/browserControllerInterface.h"
#include "items/FileSystemItem.h"
#include "items/requestMakeTreeItem.h"
#include "items/treeItemCodes.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"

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
    if (status == treeStatusFindStep || result == treeMakeResultAborted)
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
