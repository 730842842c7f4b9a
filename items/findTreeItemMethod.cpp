/*
 * Walks from the tree's root to the node of the item's path, looking up one path component per
 * step and collecting the nodes it meets. Each step either finds its level ready and goes on at
 * once, or leaves the walk waiting until determineFindItemWithCurrentTargetItem() is called for
 * that node. The completion handler is also polled between steps, so its owner can stop the walk.
 * The walk's position is guarded by one mutex, which is released before the handler, the manager
 * or a next step is called.
 */
#include "items/findTreeItemMethod.h"

#include "items/FileSystemItem.h"
#include "items/makeTreeItemOperation.h"
#include "items/treeItemManager.h"
#include "support/textcontroller/textController.h"

findTreeItemMethod::findTreeItemMethod(
    const std::shared_ptr<FileListItem>& item, const std::weak_ptr<treeItemManager>& manager)
    : m_findItem(item)
    , m_itemManager(manager)
{ }

std::shared_ptr<FileSystemItem> findTreeItemMethod::currentFindTargetItem() const
{
    std::lock_guard lock(m_lock);
    return m_currentFindTargetItem.lock();
}

// Calls the handler and tells the caller whether to give up: true after a final call, after a
// stop, or when no handler is left. A stop asked for in a progress call leads to the final call
// from here, so callers just return on true.
bool findTreeItemMethod::checkFindItemCompletionHandler(bool final)
{
    completionHandler handler;
    QList<std::shared_ptr<FileSystemItem>> found;
    {
        std::lock_guard lock(m_lock);
        // The final call takes the handler out under the lock, so of two competing final calls
        // only one gets it, and later polls see an empty handler and end the walk.
        handler = final ? std::exchange(m_completionHandler, {}) : m_completionHandler;
        found = m_foundItems;
    }
    if (!handler)
        return true;
    if (final)
        m_isProgress = false;
    bool stop = false;
    // Called without the lock, as the handler may come back into this object; the found nodes are
    // passed only with the final call.
    handler(final, &stop, m_findItem.lock(), final ? found : QList<std::shared_ptr<FileSystemItem>>());
    if (stop && !final)
        checkFindItemCompletionHandler(true);
    return stop || final;
}

void findTreeItemMethod::findItemWithHandler(completionHandler handler)
{
    {
        std::lock_guard lock(m_lock);
        m_completionHandler = std::move(handler);
    }
    // Polled before any work, so a walk already cancelled ends without touching the tree.
    if (checkFindItemCompletionHandler(false))
        return;
    m_isProgress = true;
    const auto manager = m_itemManager.lock();
    const auto item = m_findItem.lock();
    const auto root = manager ? manager->rootItem() : nullptr;
    const QString rootPath = root ? root->fullPath() : QString();
    const QString path = item ? item->fullPath() : QString();
    // A path outside the root ends the find at once with no nodes.
    if (!root || !FileSystemItem::pathIsUnderRoot(path, rootPath)) {
        checkFindItemCompletionHandler(true);
        return;
    }
    QString relative;
    // The remainder keeps its leading slash: root "/home" or "/home/" with path "/home/a/b" both
    // give "/a/b", which splits into "", "a" and "b". The empty first component makes the first
    // step look up the root's own path.
    if (rootPath == QStringLiteral("/"))
        relative = path;
    else
        relative = path.mid(rootPath.endsWith(QLatin1Char('/')) ? rootPath.size() - 1 : rootPath.size());
    {
        std::lock_guard lock(m_lock);
        m_foundItems.clear();
        m_currentFindIndex = 0;
        m_pathComponents = relative.split(QLatin1Char('/'));
    }
    continueFindItemWithPath(rootPath, root);
}

void findTreeItemMethod::continueFindItemWithPath(const QString& path, const std::shared_ptr<FileSystemItem>& node)
{
    if (checkFindItemCompletionHandler(false))
        return;
    const auto manager = m_itemManager.lock();
    QString next;
    {
        std::lock_guard lock(m_lock);
        m_currentFindTargetItem = node;
        const QString component = m_pathComponents.value(m_currentFindIndex);
        // An empty component adds nothing, so the step looks up the same path again instead of one
        // with a doubled slash.
        if (component.isEmpty())
            next = path;
        else if (manager && manager->isOnline())
            next = textController::addPathComponentWithHeader(path, component);
        else
            next = path.endsWith(QLatin1Char('/')) ? QString(path + component)
                                                   : QString(path + QLatin1Char('/') + component);
        m_currentPathString = next;
    }
    if (!manager) {
        checkFindItemCompletionHandler(true);
        return;
    }
    // Must be set before the making is asked for or redirected, since a result that arrives while
    // the flag is false is dropped and the walk would never resume.
    m_waiting = true;
    // A making already running for this node is given this walk's status and path instead of
    // starting a second one.
    if (const auto operation = manager->makeItemOperation(node); operation && !operation->wasComplete()) {
        operation->setItemStatus(treeStatusFindStep);
        operation->setPathString(next);
        // The making may have ended between the look and the change; then nobody would resume us.
        if (operation->wasComplete())
            determineFindItemWithCurrentTargetItem(node);
        return;
    }
    // A level another making holds reads as empty until it ends: it is waited for like one never made.
    if (node->canMakeChildren() || node->isProgressMakingChildren()) {
        manager->makeChildrenInItem(node, treeStatusFindStep, next);
        return;
    }
    determineFindItemWithCurrentTargetItem(node);
}

// Resumes the walk for a level. The node is compared before the flag is taken, so a result for
// another node doesn't use up the wait, and the exchange lets only one of several results for the
// right node through.
void findTreeItemMethod::determineFindItemWithCurrentTargetItem(const std::shared_ptr<FileSystemItem>& node)
{
    if (!node || node != currentFindTargetItem() || !m_waiting.exchange(false))
        return;
    QString path;
    {
        std::lock_guard lock(m_lock);
        path = m_currentPathString;
    }
    determineFindItemWithPath(path, node);
}

void findTreeItemMethod::determineFindItemWithPath(const QString& path, const std::shared_ptr<FileSystemItem>& node)
{
    if (checkFindItemCompletionHandler(false))
        return;
    std::shared_ptr<FileSystemItem> found;
    bool more = false;
    // If the item is gone by now, nothing is looked up and the walk ends with the nodes found so
    // far.
    if (m_findItem.lock()) {
        found = node->itemAtPath(path);
        std::lock_guard lock(m_lock);
        if (found)
            m_foundItems.append(found);
        ++m_currentFindIndex;
        // With "", "a" and "b" the index becomes 1, 2 and 3, and the walk ends at 3. A component
        // without a node ends it earlier, leaving a shorter list, so a full match has as many
        // nodes as components.
        more = found && m_currentFindIndex < m_pathComponents.size();
    }
    if (more)
        continueFindItemWithPath(path, found);
    else
        checkFindItemCompletionHandler(true);
}
