#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class FileListItem;
class FileSystemItem;
class QWidget;
class contentViewControllerInterface;

// The browser's folder-tree pane, as the tree item manager sees it (its delegate) and as the content
// area drives it. Everything runs on the main thread. The three manager reports are required; every
// other operation has a body that does nothing, so a fake pane overrides only what it needs.
class treeViewControllerInterface {
public:
    virtual ~treeViewControllerInterface() = default;

    // The root was set up with that result and the caller's status code.
    virtual void processSetupRootItem(const std::shared_ptr<FileSystemItem>& item, int result, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileSystemItem>& expandItem)
        = 0;
    // The children of item were made with that result and status.
    virtual void checkItem(const std::shared_ptr<FileSystemItem>& item, int result, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileSystemItem>& expandItem,
        const QList<std::shared_ptr<FileSystemItem>>& openItems)
        = 0;
    // Registers one information-updated change for the node unless one already waits.
    virtual void reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item) = 0;

    // ---- What the content area calls
    // The pane's widget (the outline in its frame).
    virtual QWidget* view() const { return nullptr; }
    // The content area that hears the pane's hand-overs.
    virtual void setDelegate(contentViewControllerInterface* delegate) { (void)delegate; }
    // Asks for a new root with a root status, a folder to open below it and expanded paths.
    virtual void setRootItemWithItem(const std::shared_ptr<FileSystemItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const QStringList& expandItem)
    {
        (void)item, (void)status, (void)subItem, (void)expandItem;
    }
    virtual std::shared_ptr<FileSystemItem> currentSelectedTreeItem() const { return nullptr; }
    // The tree model's root path, empty without a root.
    virtual QString rootPath() const { return {}; }
    // The root's network type, -2 without a root.
    virtual qint64 rootNetworkType() const { return -2; }
    virtual void setChooseTitle(const QString& title) { (void)title; }
    virtual void setAbortOpenFolder(bool abort) { (void)abort; }
    virtual void openFolder(const std::shared_ptr<FileListItem>& item, bool isExpand, bool withHistoryMove)
    {
        (void)item, (void)isExpand, (void)withHistoryMove;
    }
    virtual void openFolderWithSelectTitle(
        const std::shared_ptr<FileListItem>& item, bool isExpand, const QString& title)
    {
        (void)item, (void)isExpand, (void)title;
    }
    virtual bool canMoveUpperPath() const { return false; }
    virtual bool moveUpperPath() { return false; }
    virtual void reloadFolders() { }
    virtual void removeFilePresenter() { }
    virtual void abortMakeChildrenInItems() { }
    virtual void removeAllChildrenOfRootItem() { }
    virtual void prepareRemoveFromSuperView() { }
    virtual void updateFileInformationsAtRootItem() { }
    virtual void cancelUpdateFileInformationAtRootItem() { }
    virtual bool isProgressSetRootItem() const { return false; }
    virtual bool isSettled() const { return true; }
    virtual bool isProgressOpenFolder() const { return false; }
    virtual void openItemInContextMenu(bool fromContextMenu, bool inTab) { (void)fromContextMenu, (void)inTab; }
    virtual bool hasFocus() const { return false; }
};
