#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class FileSystemItem;

// The browser's folder-tree pane, as the tree item manager sees it (its delegate). All three
// operations run on the main thread; the manager relies on no effect of them.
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
};
