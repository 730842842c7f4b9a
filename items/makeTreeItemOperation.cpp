/*
 * Asks a tree node to make its children and passes each outcome to the requester through
 * processCompleteWithResult, which lets a single final result out. The work is a block set up in
 * the constructor; it ends by calling done, at once when there is nothing to make or later from
 * the node's callback. completeJob supplies an aborted result if none was reported, then lets go
 * of the nodes and the delegate.
 */
#include "items/makeTreeItemOperation.h"

#include "items/FileSystemItem.h"
#include "items/treeItemCodes.h"

makeTreeItemOperation::makeTreeItemOperation(const std::shared_ptr<FileSystemItem>& item, bool isRoot, qint32 status,
    const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
    const QString& pathString, const std::weak_ptr<makeTreeItemOperationDelegate>& delegate)
    : m_isRoot(isRoot)
    , m_itemStatus(status)
    , m_delegate(delegate)
    , m_item(item)
    , m_subItem(subItem)
    , m_expandItem(expandItem)
    , m_pathString(pathString)
{
    prepareMakeChildrenBlock();
}

makeTreeItemOperation::~makeTreeItemOperation() = default;

std::shared_ptr<FileSystemItem> makeTreeItemOperation::fileSystemItem() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_item;
}

std::shared_ptr<FileSystemItem> makeTreeItemOperation::subItem() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_subItem;
}

void makeTreeItemOperation::setSubItem(const std::shared_ptr<FileSystemItem>& item)
{
    std::lock_guard lock(m_fieldsLock);
    m_subItem = item;
}

QList<std::shared_ptr<FileSystemItem>> makeTreeItemOperation::expandItem() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_expandItem;
}

void makeTreeItemOperation::setExpandItem(const QList<std::shared_ptr<FileSystemItem>>& items)
{
    std::lock_guard lock(m_fieldsLock);
    m_expandItem = items;
}

QString makeTreeItemOperation::pathString() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_pathString;
}

void makeTreeItemOperation::setPathString(const QString& path)
{
    std::lock_guard lock(m_fieldsLock);
    m_pathString = path;
}

std::shared_ptr<void> makeTreeItemOperation::item() const
{
    // Lookups compare this as a bare address, so the item they search for should be converted to
    // void from a FileSystemItem pointer too.
    return fileSystemItem();
}

std::shared_ptr<FileListItem> makeTreeItemOperation::fileListItem() const
{
    // The node is handed out as its base class, but its dynamic type remains a subclass, so
    // queuedOperationOfPath passes over it.
    return fileSystemItem();
}

void makeTreeItemOperation::prepareMakeChildrenBlock()
{
    // This is set up from the constructor, when no shared pointer owns the operation yet. The
    // block therefore captures this and calls shared_from_this only when it runs.
    prepareBlock([this](doneBlock done) {
        auto self = std::static_pointer_cast<makeTreeItemOperation>(shared_from_this());
        if (isCancelled()) {
            processCompleteWithResult(treeMakeResultAborted);
            done();
            return;
        }
        const std::shared_ptr<FileSystemItem> node = fileSystemItem();
        if (!node) {
            processCompleteWithResult(treeMakeResultFailed);
            done();
            return;
        }
        // A node another making holds is not settled yet: the making below waits for that one.
        if (!node->canMakeChildren() && !node->isProgressMakingChildren()) {
            processCompleteWithResult(treeMakeResultDone);
            done();
            return;
        }
        // The callback holds the operation, so it lives as long as the node keeps the callback.
        node->makeChildrenIsRoot(m_isRoot, [self, done](bool, qint32 result, bool aborted, bool* stop) {
            // A cancel during the making takes effect here, at the node's next report: the node is
            // told to stop and whatever result it brought becomes the aborted one.
            if (self->isCancelled()) {
                *stop = true;
                result = treeMakeResultAborted;
            }
            self->processCompleteWithResult(result);
            // An aborted making ends the operation even if its last result was still progress.
            if (aborted || result != treeMakeResultProgress)
                done();
        });
    });
}

void makeTreeItemOperation::processCompleteWithResult(qint32 result)
{
    // For the reports progress, done, progress, aborted, the delegate hears the first two: done
    // sets the flag, and both later ones return early.
    if (result != treeMakeResultProgress) {
        // A caller hears one final result, however many reports follow.
        if (m_finalReported.exchange(true))
            return;
        m_wasComplete = true;
    } else if (m_finalReported.load()) {
        return;
    }
    // The lock is released when this lambda returns. The delegate reads the operation through
    // getters that take the same non-recursive mutex, so calling it under the lock would deadlock.
    const std::shared_ptr<makeTreeItemOperationDelegate> delegate = [&] {
        std::lock_guard lock(m_fieldsLock);
        return m_delegate.lock();
    }();
    if (delegate)
        delegate->checkMakeItemCompletionHandler(*this, result);
}

void makeTreeItemOperation::completeJob()
{
    // This has to come before the clearing below: the report needs the delegate, and the delegate
    // reads the nodes.
    if (!m_finalReported.load())
        processCompleteWithResult(treeMakeResultAborted);
    {
        std::lock_guard lock(m_fieldsLock);
        m_delegate.reset();
        m_item.reset();
        m_subItem.reset();
        m_expandItem.clear();
    }
    defaultAsyncBlockOperation::completeJob();
}
