#pragma once

#include <QList>

#include <memory>

class FileSystemItem;

// The tree pane as the tree item manager reports to it; every call arrives on the main thread.
class treeItemManagerDelegate {
public:
    virtual ~treeItemManagerDelegate() = default;
    // The children of a node that is not the root are made (open items are always empty).
    virtual void checkItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
        const QList<std::shared_ptr<FileSystemItem>>& openItems)
        = 0;
    // A new root and its first level are ready.
    virtual void processSetupRootItem(const std::shared_ptr<FileSystemItem>& rootItem, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem)
        = 0;
    virtual void rearrangeTreeView() { }
    virtual void rearrangeTreeViewWithoutScrollToSelection() { }
    virtual void reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item) { (void)item; }
};
