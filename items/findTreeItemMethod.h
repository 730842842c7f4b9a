#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class FileListItem;
class FileSystemItem;
class treeItemManager;

// One walk from the tree's root down to the node of a path, one component at a time, having each
// level listed (status 9) when it was never made. It ends with exactly one final call.
class findTreeItemMethod {
public:
    // (isComplete, stop, item, foundItems)
    using completionHandler = std::function<void(
        bool, bool*, const std::shared_ptr<FileListItem>&, const QList<std::shared_ptr<FileSystemItem>>&)>;

    findTreeItemMethod(const std::shared_ptr<FileListItem>& item, const std::weak_ptr<treeItemManager>& manager);

    void findItemWithHandler(completionHandler handler);
    void determineFindItemWithCurrentTargetItem(const std::shared_ptr<FileSystemItem>& node);
    bool isProgress() const { return m_isProgress.load(); }
    std::shared_ptr<FileSystemItem> currentFindTargetItem() const;
    std::shared_ptr<FileListItem> findItem() const { return m_findItem.lock(); }

private:
    void continueFindItemWithPath(const QString& path, const std::shared_ptr<FileSystemItem>& node);
    void determineFindItemWithPath(const QString& path, const std::shared_ptr<FileSystemItem>& node);
    bool checkFindItemCompletionHandler(bool final);

    mutable std::mutex m_lock;
    std::atomic<bool> m_isProgress { false };
    // Set while the walk waits for a level's listing; the first result that arrives resumes it.
    std::atomic<bool> m_waiting { false };
    completionHandler m_completionHandler;
    std::weak_ptr<FileListItem> m_findItem;
    std::weak_ptr<FileSystemItem> m_currentFindTargetItem;
    qint64 m_currentFindIndex = 0;
    QStringList m_pathComponents;
    QList<std::shared_ptr<FileSystemItem>> m_foundItems;
    QString m_currentPathString;
    std::weak_ptr<treeItemManager> m_itemManager;
};
