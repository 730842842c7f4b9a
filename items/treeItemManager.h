#pragma once

#include "items/FileListItem.h"
#include "items/treeItemManagerDelegate.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class FileSystemItem;
class browserControllerInterface;
class requestMakeTreeItem;
class makeTreeItemOperation;
class requestFindTreeItem;
class QTimer;

// The model behind the browser's folder tree: turns a chosen item into the root node, has the
// children of the root and of expanded nodes made in the background, and reports each result to
// the tree pane on the main thread.
class treeItemManager : public FileListDelegate, public std::enable_shared_from_this<treeItemManager> {
public:
    static std::shared_ptr<treeItemManager> initWithDelegate(const std::weak_ptr<treeItemManagerDelegate>& delegate);
    ~treeItemManager() override;

    void addRootItemWithItem(const std::shared_ptr<FileListItem>& item, qint32 status,
        const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
        browserControllerInterface* browserCtr);
    void makeChildrenInItem(const std::shared_ptr<FileSystemItem>& item, qint32 status, const QString& pathString);
    std::shared_ptr<makeTreeItemOperation> makeItemOperation(const std::shared_ptr<FileSystemItem>& item) const;

    std::shared_ptr<FileSystemItem> rootItem() const;
    QString rootPath() const;
    bool rootItemIsExist() const;
    qint64 networkType() const;
    bool isOnline() const;
    qint64 numberOfChildren() const;
    bool isProgressMakingChildrenInRootItem() const { return m_isProgressMakingChildrenInRootItem.load(); }

    void removeAllChildren();
    void sortChildrenInLoop();
    std::shared_ptr<FileSystemItem> itemInChildrenAtPath(const QString& path) const;
    void updateRootItemSortOrder(qint64 sortOrder, bool folderIsTop);
    void updateItem(const std::shared_ptr<FileSystemItem>& item, qint64 sortOrder, bool folderIsTop);
    void cancelMakeTreeItems();
    void prepareRemove();

    // (isComplete, stop, item, foundItems); progress calls carry no item and no nodes.
    using findCompletionHandler = std::function<void(
        bool, bool*, const std::shared_ptr<FileListItem>&, const QList<std::shared_ptr<FileSystemItem>>&)>;
    // Main thread. Replaces any running find, whose callback hears nothing more.
    void findItemWithMakingChildren(const std::shared_ptr<FileListItem>& item, findCompletionHandler handler);
    void stopFindItem();
    void checkFindItemCompletionHandler();
    // A walk ended; a result of a replaced find is dropped.
    void completeFindItem(quint64 generation, const std::shared_ptr<FileListItem>& item,
        const QList<std::shared_ptr<FileSystemItem>>& foundItems);
    bool hasFindTimer() const;

    void completeMakeChildrenInItem(const std::shared_ptr<FileSystemItem>& item, bool isRoot, qint32 result,
        qint32 status, const std::shared_ptr<FileSystemItem>& subItem,
        const QList<std::shared_ptr<FileSystemItem>>& expandItem, const QString& pathString);

private:
    treeItemManager() = default;

    mutable std::mutex m_lock;
    std::weak_ptr<treeItemManagerDelegate> m_delegate;
    std::shared_ptr<FileSystemItem> m_rootItem;
    std::shared_ptr<requestMakeTreeItem> m_requestMakeItem;
    browserControllerInterface* m_browserCtr = nullptr;
    std::atomic<bool> m_isProgressMakingChildrenInRootItem { false };
    std::shared_ptr<requestFindTreeItem> m_requestFindItem;
    findCompletionHandler m_findItemCompletionHandler;
    std::atomic<quint64> m_findGeneration { 0 };
    std::unique_ptr<QTimer> m_findItemCompletionHandlerTimer;
};
