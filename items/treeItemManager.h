#pragma once

#include "items/FileListItem.h"
#include "items/treeItemManagerDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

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

namespace platform {
class DispatchQueue;
class Notification;
} // namespace platform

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
    QUrl rootItemURL() const;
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
    void updateRatesOfRootItem();
    void cancelMakeTreeItems();
    // Withdraws this browser's waiting folder-size measurements (never on an FTP tree).
    void cancelUpdateFileInformation();
    void cancelMakingAll();
    void prepareRemove();

    // Folder sizes of the tree: walks run one at a time as barrier blocks on the working queue and
    // read children through snapshots. Nothing happens on an FTP tree.
    void updateFileInfoAtRootItem();
    void updateFileInfoWithUpdateItems(const QList<std::shared_ptr<FileSystemItem>>& items, bool needsRenew);
    void updateFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item,
        const QList<std::shared_ptr<FileSystemItem>>& items, bool needsRenew);
    // "fileIformationWasUpdate", on the posting thread.
    void reloadInformationWithNotification(const platform::Notification& notification);
    // Tells the pane on the main thread that the node's information changed.
    void reloadInformationAtItem(const std::shared_ptr<FileSystemItem>& item);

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
    // The browser as a walk sees it: its identity for the file-information service and its
    // folder-size option, both read on the thread that asked for the walk.
    struct walkBrowser {
        QPointer<QObject> object;
        bool showFolderSize = false;
    };

    treeItemManager() = default;
    // The stored browser controller, or null once a QObject controller has been destroyed.
    browserControllerInterface* browserCtr() const;
    walkBrowser currentWalkBrowser() const;
    void doUpdateFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item,
        const QList<std::shared_ptr<FileSystemItem>>& items, bool needsRenew, const walkBrowser& browser);
    void registerInfoOperationAtItem(
        const std::shared_ptr<FileSystemItem>& item, bool needsRenew, const walkBrowser& browser);

    mutable std::mutex m_lock;
    std::weak_ptr<treeItemManagerDelegate> m_delegate;
    std::shared_ptr<FileSystemItem> m_rootItem;
    std::shared_ptr<requestMakeTreeItem> m_requestMakeItem;
    browserControllerInterface* m_browserCtr = nullptr;
    // Guards m_browserCtr when the controller is a QObject, as the real ones are.
    QPointer<QObject> m_browserObject;
    bool m_browserIsObject = false;
    std::shared_ptr<platform::DispatchQueue> m_workingQueue;
    quint64 m_fileInformationObserver = 0;
    std::atomic<bool> m_isProgressMakingChildrenInRootItem { false };
    std::shared_ptr<requestFindTreeItem> m_requestFindItem;
    findCompletionHandler m_findItemCompletionHandler;
    std::atomic<quint64> m_findGeneration { 0 };
    std::unique_ptr<QTimer> m_findItemCompletionHandlerTimer;
};
