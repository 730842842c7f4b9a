/*
 * Holds the root node of a folder tree and routes the results of three kinds of background work:
 * making children, finding a node and measuring folder sizes. A made root replaces the stored one
 * and is announced on the main queue, while other nodes go to a running find, to the delegate or
 * to both. Size walks run on a queue of their own and hand nodes to the file-information service,
 * whose notifications come back through an observer. m_lock covers the root, the browser pointer,
 * the finder and the find callback, and is released before a callback or the delegate is called.
 */
#include "items/treeItemManager.h"

#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileInformationService.h"
#include "items/requestFindTreeItem.h"
#include "items/requestMakeTreeItem.h"
#include "items/treeItemCodes.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QTimer>

#include <unordered_set>

namespace {

const QString workingQueueName = QStringLiteral("rupek.tavrin2.treeItemManager.com");

// The node joins the file-information entry of its path once; the item's own size accessor does
// that check-and-join under the item's lock.
void checkUsedFileInfoCache(const FileSystemItem& node)
{
    (void)node.fileSize();
}

} // namespace

std::shared_ptr<treeItemManager> treeItemManager::initWithDelegate(
    const std::weak_ptr<treeItemManagerDelegate>& delegate)
{
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<treeItemManager> manager(new treeItemManager());
    manager->m_delegate = delegate;
    manager->m_requestMakeItem = requestMakeTreeItem::create();
    std::weak_ptr<treeItemManager> weakManager = manager;
    // The observer holds the manager weakly. A strong reference would keep it alive for as long as
    // the observer is registered, and the destructor that unregisters it would not run.
    manager->m_fileInformationObserver = platform::NotificationCenter::defaultCenter().addObserver(
        fileIformationWasUpdateNotificationName, nullptr, [weakManager](const platform::Notification& notification) {
            if (const auto self = weakManager.lock())
                self->reloadInformationWithNotification(notification);
        });
    return manager;
}

// By now no weak reference to the manager can be locked, so callbacks still queued elsewhere do
// nothing. The finder is null if no find was ever started.
treeItemManager::~treeItemManager()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_fileInformationObserver);
    if (m_requestFindItem)
        m_requestFindItem->releaseFindQueue();
    if (m_requestMakeItem)
        m_requestMakeItem->releaseMakingQueue();
}

// Prepares a root node and has its first level made. m_rootItem keeps the previous root until that
// making completes, so the accessors go on answering for the old tree in the meantime.
void treeItemManager::addRootItemWithItem(const std::shared_ptr<FileListItem>& item, qint32 status,
    const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
    browserControllerInterface* browserCtr)
{
    if (!item)
        return;
    std::shared_ptr<FileSystemItem> root;
    auto node = std::dynamic_pointer_cast<FileSystemItem>(item);
    // For treeStatusSameRoot a tree node is copied and the copy is emptied, so the node passed in
    // is not the one being remade. An item that is not a tree node is converted whatever the
    // status, and with other statuses a tree node becomes the root itself.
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
        // The QPointer turns null when the controller is destroyed. The flag records that there
        // was a QObject to begin with, so browserCtr() can tell a destroyed controller from one
        // that is no QObject and is returned as stored.
        m_browserObject = dynamic_cast<QObject*>(browserCtr);
        m_browserIsObject = !m_browserObject.isNull();
    }
    root->setDelegate(std::weak_ptr<FileListDelegate>(shared_from_this()));
    root->setIsRoot(true);
    if (root->networkType() == ftpNetworkType)
        root->FileListItem::setContentFtpManager(browserCtr ? browserCtr->contentFtpManager() : nullptr);
    if (browserCtr) {
        root->setFileSortOrder(browserCtr->fileSortOrder());
        root->setFolderIsTop(browserCtr->folderIsTop());
    }
    // Set before the request, because the completion clears it. In the reverse order a making that
    // ends quickly could clear the flag first and leave it stuck at true.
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
            // A failed making (-3) still installs the root, and the delegate sees the result. An
            // aborted one (-2) only clears the progress flag, so the former root stays in place
            // and the delegate hears nothing.
            if (result == treeMakeResultDone || result == treeMakeResultFailed)
                self->completeMakeChildrenInItem(made, isRoot, result, itemStatus, sub, expand, path);
            else
                self->m_isProgressMakingChildrenInRootItem = false;
        });
}

// Has the children of a node below the root made. When wasExisted() is true for the item, the call
// returns without a new request and without a report for this status.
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
            // Aborted results are passed on too, unlike in the root's handler, because a find
            // waiting for this node must learn that its making has ended.
            if (complete)
                self->completeMakeChildrenInItem(made, isRoot, result, itemStatus, sub, expand, path);
        });
}

std::shared_ptr<makeTreeItemOperation> treeItemManager::makeItemOperation(
    const std::shared_ptr<FileSystemItem>& item) const
{
    return m_requestMakeItem->operationAtItem(item);
}

// Routes an ended making. For nodes below the root, a find step (status 9) goes to the finder
// alone. A user expansion (status 5) of the node a find is waiting for reaches both the finder and
// the delegate, and the same expansion aborted (-2) reaches only the finder.
void treeItemManager::completeMakeChildrenInItem(const std::shared_ptr<FileSystemItem>& item, bool isRoot,
    qint32 result, qint32 status, const std::shared_ptr<FileSystemItem>& subItem,
    const QList<std::shared_ptr<FileSystemItem>>& expandItem, const QString& pathString)
{
    Q_UNUSED(pathString);
    std::weak_ptr<treeItemManager> weakSelf = shared_from_this();
    if (isRoot) {
        {
            // The root is stored before the delegate's call is queued, so rootItem() answers with
            // the new node when processSetupRootItem() runs, unless it has been replaced or
            // removed since.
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
    // The pointer is copied and the lock dropped before the finder is called. m_lock is not
    // recursive, so a finder that calls back into a method taking it would deadlock.
    const std::shared_ptr<requestFindTreeItem> finder = [&] {
        std::lock_guard lock(m_lock);
        return m_requestFindItem;
    }();
    if (status == treeStatusFindStep) {
        if (finder)
            finder->determineFindItemWithCurrentTargetItem(item);
        return;
    }
    // Must stay ahead of the abort check below, or a find would go on waiting for a node whose
    // making was cancelled.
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
    // A worker waits here until the delegate has handled the node. On the main thread the call is
    // made directly, since a synchronous wait for the main queue would be waiting for itself.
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
    // One copy of the pointer serves both the test and the call, so another thread replacing or
    // removing the root in between cannot turn it null. The other root accessors work the same
    // way.
    const auto root = rootItem();
    return root ? root->fullPath() : QString();
}

QUrl treeItemManager::rootItemURL() const
{
    const auto root = rootItem();
    return root ? root->previewItemURL() : QUrl();
}

browserControllerInterface* treeItemManager::browserCtr() const
{
    std::lock_guard lock(m_lock);
    if (m_browserIsObject && m_browserObject.isNull())
        return nullptr;
    return m_browserCtr;
}

bool treeItemManager::rootItemIsExist() const
{
    const auto root = rootItem();
    return root && root->isExist();
}

// Answers -2 when there is no root, so callers cannot take the value for a real network type
// without checking.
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

void treeItemManager::updateRatesOfRootItem()
{
    if (const auto root = rootItem())
        root->updateRates();
}

void treeItemManager::cancelMakeTreeItems()
{
    m_requestMakeItem->cancelMakeItems();
}

void treeItemManager::cancelUpdateFileInformation()
{
    const auto root = rootItem();
    if (!root || root->FileListItem::networkType() == ftpNetworkType || root->fullPath().isEmpty())
        return;
    // The service is given the browser as a QObject, so nothing is withdrawn if the controller is
    // gone or is not a QObject.
    const walkBrowser browser = currentWalkBrowser();
    if (browser.object)
        fileInformationService::sharedInstance().cancelInfoOperationsAtBrowser(browser.object.data());
}

void treeItemManager::cancelMakingAll()
{
    cancelUpdateFileInformation();
    cancelMakeTreeItems();
}

void treeItemManager::prepareRemove()
{
    cancelMakingAll();
    cancelMakeTreeItems();
    std::shared_ptr<FileSystemItem> root;
    {
        std::lock_guard lock(m_lock);
        // The move leaves m_rootItem null under the lock, so later callers see no root, while
        // stopAccess() runs on the local pointer after the lock is released.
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
        // The callback and its generation change together under the lock. When find 1 is replaced
        // by find 2, a late result carrying 1 no longer matches and completeFindItem() drops it.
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
    // Starting a timer that is already running restarts it, so a replacing find waits a full
    // interval of 100 ms before its first progress call.
    m_findItemCompletionHandlerTimer->start();
    // Comes last, so that a find ending at once already has its callback, generation and timer in
    // place.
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
        // Copied rather than taken out, because later ticks and the final call need it too. It
        // runs without the lock, since a callback may itself call stopFindItem(), which locks
        // again.
        handler = m_findItemCompletionHandler;
    }
    if (!handler)
        return;
    bool stop = false;
    handler(false, &stop, nullptr, {});
    if (stop)
        stopFindItem();
}

// Ends the find at the caller's wish: the callback gets its final call here, with no item. Raising
// the generation makes a result already queued by completeFindItem() stale, and taking the
// callback out means that a second stop calls nothing.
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
    // Called after the timer is stopped. A callback that starts another find would otherwise have
    // the new find's timer stopped under it.
    if (handler) {
        bool stop = false;
        handler(true, &stop, nullptr, {});
    }
}

void treeItemManager::completeFindItem(quint64 generation, const std::shared_ptr<FileListItem>& item,
    const QList<std::shared_ptr<FileSystemItem>>& foundItems)
{
    std::weak_ptr<treeItemManager> weakSelf = weak_from_this();
    // The generation is compared on the main queue at delivery, not when the walk ends, so a find
    // replaced or stopped while this block was waiting is caught as well.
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

// ---- File information

treeItemManager::walkBrowser treeItemManager::currentWalkBrowser() const
{
    walkBrowser browser;
    if (browserControllerInterface* controller = browserCtr()) {
        // Stays null for a controller that is not a QObject, and registerInfoOperationAtItem()
        // then requests no measurement.
        browser.object = dynamic_cast<QObject*>(controller);
        browser.showFolderSize = controller->showFolderSize();
    }
    return browser;
}

void treeItemManager::updateFileInfoAtRootItem()
{
    updateFileInfoAtItem(rootItem(), {}, false);
}

void treeItemManager::updateFileInfoWithUpdateItems(
    const QList<std::shared_ptr<FileSystemItem>>& items, bool needsRenew)
{
    updateFileInfoAtItem(rootItem(), items, needsRenew);
}

void treeItemManager::updateFileInfoAtItem(
    const std::shared_ptr<FileSystemItem>& item, const QList<std::shared_ptr<FileSystemItem>>& items, bool needsRenew)
{
    // The network type tested is that of the current root, not of the item passed in.
    if (networkType() == ftpNetworkType || !item)
        return;
    // The controller lives on the main thread and may go before the walk runs, so what the walk
    // needs of it is read here.
    const walkBrowser browser = currentWalkBrowser();
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard lock(m_lock);
        if (!m_workingQueue)
            m_workingQueue = platform::DispatchQueue::create(workingQueueName, true);
        queue = m_workingQueue;
    }
    std::weak_ptr<treeItemManager> weakSelf = weak_from_this();
    // The block owns the nodes but not the manager: the nodes live until the walk has run, and if
    // the manager is released first the block does nothing.
    queue->barrierAsync([weakSelf, item, items, needsRenew, browser] {
        if (const auto self = weakSelf.lock())
            self->doUpdateFileInfoAtItem(item, items, needsRenew, browser);
    });
}

void treeItemManager::doUpdateFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item,
    const QList<std::shared_ptr<FileSystemItem>>& items, bool needsRenew, const walkBrowser& browser)
{
    // Raw pointers are enough for the membership test, because items keeps the nodes alive
    // throughout the walk.
    std::unordered_set<const FileSystemItem*> chosen;
    for (const auto& node : items)
        chosen.insert(node.get());
    // Depth first, parents before their children, without recursion: a made tree may be deep.
    std::vector<std::shared_ptr<FileSystemItem>> pending { item };
    while (!pending.empty()) {
        const std::shared_ptr<FileSystemItem> node = std::move(pending.back());
        pending.pop_back();
        // A node whose children are being made is skipped along with everything below it, and its
        // own size is not requested either.
        if (!node || node->isProgressMakingChildren())
            continue;
        registerInfoOperationAtItem(node, needsRenew, browser);
        if (node->state() != FileSystemItem::childrenState::made)
            continue;
        const FileSystemItem::childListSnapshot snapshot = node->childrenSnapshot();
        if (!snapshot)
            continue;
        std::vector<std::shared_ptr<FileSystemItem>> visit;
        for (const auto& child : *snapshot) {
            if (node->isProgressMakingChildren())
                break;
            // With needsRenew the walk follows only chosen nodes, so a chosen node is reached only
            // if each node between it and the start is chosen too. Without it the walk follows
            // children that have no size yet, and a child with a known size is passed over
            // together with its subtree.
            const bool wanted = needsRenew ? chosen.count(child.get()) > 0 : child->fileSize() == itemSizeNotFound;
            if (wanted)
                visit.push_back(child);
        }
        // Reversed because the vector serves as a stack. Children A, B, C are pushed as C, B, A,
        // so A and its subtree are handled before B.
        pending.insert(pending.end(), visit.rbegin(), visit.rend());
    }
}

// Information that already exists is only announced to the delegate, unless needsRenew asks for a
// new measurement. The root is left out, whether it is recognised by its flag or by being the
// stored root.
void treeItemManager::registerInfoOperationAtItem(
    const std::shared_ptr<FileSystemItem>& item, bool needsRenew, const walkBrowser& browser)
{
    if (!item || item->isRoot() || item == rootItem())
        return;
    fileInformationService& service = fileInformationService::sharedInstance();
    if (!needsRenew && service.existFileInfoForItem(item.get())) {
        reloadInformationAtItem(item);
        return;
    }
    // Every tree node is a folder, and folders are measured only with the browser's folder sizes on.
    if (!browser.showFolderSize || browser.object.isNull())
        return;
    service.addUpdateFileInfoOperationAtItem(item, needsRenew, browser.object.data());
}

void treeItemManager::reloadInformationWithNotification(const platform::Notification& notification)
{
    const auto root = rootItem();
    if (!root)
        return;
    const QString path = notification.userInfo().value(informationUpdatedPathKey).toString();
    const QString rootPath = root->fullPath();
    if (!FileSystemItem::pathIsUnderRoot(path, rootPath))
        return;
    // For the root itself the entry is joined, but no reload is sent to the delegate.
    if (path == rootPath) {
        checkUsedFileInfoCache(*root);
        return;
    }
    const auto node = root->itemInChildrenAtPath(path);
    if (!node)
        return;
    // Joined before the reload is queued, so the node has its entry when the delegate is told. If
    // there is no entry, the reload is sent all the same.
    if (fileInformationService::sharedInstance().existFileInfoForItem(node.get()))
        checkUsedFileInfoCache(*node);
    reloadInformationAtItem(node);
}

void treeItemManager::reloadInformationAtItem(const std::shared_ptr<FileSystemItem>& item)
{
    // This early test saves queuing a block that nobody would receive. The delegate is locked
    // again on the main queue, because it may have gone by then.
    if (!item || !m_delegate.lock())
        return;
    std::weak_ptr<treeItemManager> weakSelf = weak_from_this();
    platform::mainQueue()->async([weakSelf, item] {
        const auto self = weakSelf.lock();
        const auto delegate = self ? self->m_delegate.lock() : nullptr;
        if (delegate)
            delegate->reloadFileInfoAtItem(item);
    });
}
