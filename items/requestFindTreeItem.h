#pragma once

#include "items/findTreeItemOperation.h"

#include <memory>
#include <mutex>

namespace platform {
class OperationQueue;
}

// Runs one walk at a time; a new find cancels the walk before it, which ends at its next step.
// Each walk carries the generation number of the find that asked for it.
class requestFindTreeItem : public findItemDelegate, public std::enable_shared_from_this<requestFindTreeItem> {
public:
    static std::shared_ptr<requestFindTreeItem> initWithItemManager(const std::weak_ptr<treeItemManager>& manager);
    ~requestFindTreeItem() override;

    void findItem(const std::shared_ptr<FileListItem>& item, quint64 generation);
    void cancelFindItems();
    std::shared_ptr<findTreeItemOperation> currentFindOperation() const;
    bool isProgressFindItem() const;
    std::shared_ptr<FileSystemItem> currentFindTargetItem() const;
    void determineFindItemWithCurrentTargetItem(const std::shared_ptr<FileSystemItem>& node);
    void didFinishFindItem(quint64 generation, const std::shared_ptr<FileListItem>& item,
        const QList<std::shared_ptr<FileSystemItem>>& foundItems) override;
    void releaseFindQueue();

private:
    requestFindTreeItem() = default;

    mutable std::mutex m_lock;
    std::shared_ptr<platform::OperationQueue> m_findQueue;
    std::weak_ptr<treeItemManager> m_itemManager;
};
