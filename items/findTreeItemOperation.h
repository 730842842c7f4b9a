#pragma once

#include "items/findTreeItemMethod.h"
#include "support/defaultoperation/defaultAsyncBlockOperation.h"

#include <memory>

class findItemDelegate {
public:
    virtual ~findItemDelegate() = default;
    virtual void didFinishFindItem(quint64 generation, const std::shared_ptr<FileListItem>& item,
        const QList<std::shared_ptr<FileSystemItem>>& foundItems)
        = 0;
};

// The asynchronous operation of one walk; it finishes when its walk makes the final call.
class findTreeItemOperation : public defaultAsyncBlockOperation {
public:
    findTreeItemOperation(const std::shared_ptr<FileListItem>& item, const std::weak_ptr<treeItemManager>& manager,
        const std::shared_ptr<findItemDelegate>& delegate, quint64 generation);

    std::shared_ptr<findTreeItemMethod> findItemMethod() const;
    std::shared_ptr<FileListItem> findItem() const;
    // A cancelled walk may be waiting for a listing that never reports (cancelled listings of
    // inner folders are not reported), so a running operation finishes here rather than at the
    // walk's next step; it reports nothing.
    void cancel() override;
    void completeJob() override;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<findTreeItemMethod> m_findItemMethod;
    std::shared_ptr<findItemDelegate> m_delegate;
    const quint64 m_generation;
};
