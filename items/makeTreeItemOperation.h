/*
 * Declares an operation that fills one tree node and hands each result, together with the values
 * given in the request, to a delegate held weakly. The root flag is fixed, the status and the two
 * completion flags are atomic, and the remaining fields share one mutex, so getters may be called
 * from other threads during the run. Finishing the job clears the nodes and the delegate, so read
 * them before that.
 */
#pragma once

#include "items/operationQueueLookups.h"
#include "support/defaultoperation/defaultAsyncBlockOperation.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class FileSystemItem;
class makeTreeItemOperation;

class makeTreeItemOperationDelegate {
public:
    virtual ~makeTreeItemOperationDelegate() = default;
    // Called on the thread that reports, with any number of progress results and at most one final
    // one.
    virtual void checkMakeItemCompletionHandler(makeTreeItemOperation& operation, qint32 result) = 0;
};

// Makes the children of one tree node on the making queue and reports every result to its
// requester; it finishes on the first final report, and one cancelled before it ran reports -2.
class makeTreeItemOperation : public defaultAsyncBlockOperation, public itemOperation {
public:
    makeTreeItemOperation(const std::shared_ptr<FileSystemItem>& item, bool isRoot, qint32 status,
        const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
        const QString& pathString, const std::weak_ptr<makeTreeItemOperationDelegate>& delegate);
    ~makeTreeItemOperation() override;

    bool isRoot() const { return m_isRoot; }
    bool wasComplete() const { return m_wasComplete.load(); }
    qint32 itemStatus() const { return m_itemStatus.load(); }
    void setItemStatus(qint32 status) { m_itemStatus = status; }
    std::shared_ptr<FileSystemItem> fileSystemItem() const;
    std::shared_ptr<FileSystemItem> subItem() const;
    void setSubItem(const std::shared_ptr<FileSystemItem>& item);
    QList<std::shared_ptr<FileSystemItem>> expandItem() const;
    void setExpandItem(const QList<std::shared_ptr<FileSystemItem>>& items);
    QString pathString() const;
    void setPathString(const QString& path);

    std::shared_ptr<void> item() const override;
    std::shared_ptr<FileListItem> fileListItem() const override;

    void processCompleteWithResult(qint32 result);
    void completeJob() override;

private:
    void prepareMakeChildrenBlock();

    const bool m_isRoot;
    // True after any final result, failed and aborted ones included.
    std::atomic<bool> m_wasComplete { false };
    std::atomic<bool> m_finalReported { false };
    std::atomic<qint32> m_itemStatus;
    mutable std::mutex m_fieldsLock;
    std::weak_ptr<makeTreeItemOperationDelegate> m_delegate;
    // A strong reference, so the node outlives its wait in the queue; completeJob drops it.
    std::shared_ptr<FileSystemItem> m_item;
    std::shared_ptr<FileSystemItem> m_subItem;
    QList<std::shared_ptr<FileSystemItem>> m_expandItem;
    QString m_pathString;
};
