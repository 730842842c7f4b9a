/*
 * Declares the class that takes requests to make tree items, holds the queue for that work and
 * keeps the callers' handlers in a list apart from it. It is also the operations' delegate, so a
 * result comes back through checkMakeItemCompletionHandler. The handler methods identify a request
 * by its operation's address, and the two mutexes separate the queue from the handler list.
 */
#pragma once

#include "items/makeTreeItemOperation.h"
#include "items/treeItemCompletionHandlerSet.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace platform {
// A forward declaration is enough, since the queue is held by shared_ptr, which accepts an
// incomplete type here.
class OperationQueue;
}

// Makes the children of tree nodes in the background, three folders at a time, and hands each
// result to the caller that asked. Every caller hears exactly one final result.
class requestMakeTreeItem : public makeTreeItemOperationDelegate,
                            public std::enable_shared_from_this<requestMakeTreeItem> {
public:
    static constexpr int maxConcurrentMakings = 3;

    // The constructor is private, so outside code gets instances only from here, already in the
    // shared_ptr that shared_from_this() needs.
    static std::shared_ptr<requestMakeTreeItem> create();
    ~requestMakeTreeItem() override;

    void makeWithItem(const std::shared_ptr<FileSystemItem>& item, bool isRoot, qint32 status,
        const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
        const QString& pathString, makeTreeItemCompletionHandler handler);
    void checkMakeItemCompletionHandler(makeTreeItemOperation& operation, qint32 result) override;
    void cancelMakeItems();
    std::shared_ptr<makeTreeItemOperation> operationAtItem(const std::shared_ptr<FileSystemItem>& item) const;
    bool wasExisted(const std::shared_ptr<FileSystemItem>& item) const;
    void releaseMakingQueue();

    void addCompletionHandler(
        makeTreeItemCompletionHandler handler, const std::shared_ptr<makeTreeItemOperation>& operation);
    makeTreeItemCompletionHandler completionHandlerAtOperation(const makeTreeItemOperation* operation) const;
    void removeCompletionHandlerAtOperation(const makeTreeItemOperation* operation);

private:
    requestMakeTreeItem() = default;
    std::shared_ptr<treeItemCompletionHandlerSet> completionHandlerSetAtOperation(
        const makeTreeItemOperation* operation) const;

    mutable std::mutex m_synchronizeMakingQueue;
    std::shared_ptr<platform::OperationQueue> m_makingQueue;
    mutable std::mutex m_synchronizeCompletionHandler;
    QList<std::shared_ptr<treeItemCompletionHandlerSet>> m_completionHandlerSets;
};
