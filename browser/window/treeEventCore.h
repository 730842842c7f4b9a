#pragma once

#include "browser/content/FBEventItems.h"
#include "platform/Lockable.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FileSystemItem;
class treeItemManager;
class treeViewController;
namespace platform {
class FilePresenter;
}

// What the folder tree pane shares with the threads that report changes below its root: the file
// presenter's queue, the tree model's workers and the main thread. Held by a shared pointer that
// the pane detaches when it goes; the presenter's handlers hold it weakly, so a late report finds
// no owner and registers nothing.
//
// Each report becomes at most one change event, added to the pending batch under the lock (held
// briefly, never while waiting for the main thread); the end of each registration is handed to
// the main queue, where the pane applies the batch 0.1 s after the last event. Reports read nodes
// through their children snapshots and the disk, never the outline; the flags are atomics because
// every thread reads them.
class treeEventCore : public platform::Lockable, public std::enable_shared_from_this<treeEventCore> {
public:
    // What the reports read of the browser, copied on the main thread when the presenter is set
    // and whenever the sort order changes.
    struct browserSettings {
        bool showFolderSize = false;
        qint64 fileSortOrder = 0;
    };

    treeEventCore(treeViewController* pane, std::weak_ptr<treeItemManager> manager);

    // ---- Owner (main thread)
    void detach();
    bool isDetached() const { return m_detached.load(); }
    std::shared_ptr<treeItemManager> manager() const;
    void setSettings(const browserSettings& settings);
    browserSettings settings() const;
    // Folder sizes are shown and the tree is sorted by them.
    bool sortsByFolderSize() const;

    // ---- The presenter and the folders it watches (the root and every node whose children are made)
    void setPresenter(std::shared_ptr<platform::FilePresenter> presenter);
    std::shared_ptr<platform::FilePresenter> presenter() const;
    std::shared_ptr<platform::FilePresenter> takePresenter();
    // Any thread; the watch itself is added on the presenter's queue.
    void watchFolder(const QString& path);
    void unwatchFolder(const QString& path);
    // A node left the tree: it and every folder below it are no longer watched.
    void unwatchFoldersAtOrBelow(const QString& path);
    bool isWatchedFolder(const QString& path) const;
    int watchedFolderCount() const;

    // ---- Registration (any thread)
    void registerProcessItem(int category, const QString& path, const std::shared_ptr<FileSystemItem>& item,
        qint64 index, const std::shared_ptr<FileSystemItem>& parent, const QString& destPath,
        const std::shared_ptr<FileSystemItem>& destParent);
    void registerProcessItem(int category, const std::shared_ptr<FileSystemItem>& item);
    void registerProcessItem(int category, const QString& path, const std::shared_ptr<FileSystemItem>& parent);
    void addPathToTreeView(const QString& path, const std::shared_ptr<FileSystemItem>& parent);
    void modifyPathToTreeView(const QString& path, const std::shared_ptr<FileSystemItem>& parent);
    void removePathFromTreeView(const QString& path, const std::shared_ptr<FileSystemItem>& parent);
    void updateFileInformationAtItemFromTreeView(const std::shared_ptr<FileSystemItem>& item);
    // A node's folder information was renewed: one pending event per node.
    void informationWasUpdatedAtItem(const std::shared_ptr<FileSystemItem>& item);
    void processChangeAtPath(const QString& path);

    // ---- The batch
    // Opens a batch when none is open (under the lock).
    void beginUpdateTreeView();
    // The pending events, taken whole so that new ones start a new batch; none when nothing waits.
    std::optional<FBEventItems> takeProcessItems();
    bool hasProcessItems() const;
    qint64 pendingEventCount() const;
    void dropProcessItems();

    // ---- Presenter callbacks (the presenter's queue, one at a time; tests call them directly)
    void presentedSubitemAtURLDidMoveToURL(const QString& oldPath, const QString& newPath);
    void updateSubItemFrom(const QString& oldPath, const QString& newPath);
    void presentedSubitemDidChangeAtURL(const QString& path);
    void presentedSubitemDidAppearAtURL(const QString& path);
    void presentedItemDidMoveToURL(const QString& newPath);
    void presentedItemDidChange();
    void accommodatePresentedItemDeletion();
    void presentedItemNeedsRescan();

    // ---- Flags
    std::atomic<bool> abortAnimation { false };
    std::atomic<bool> isProgressRegisterAnimation { false };
    std::atomic<bool> isAnimationInTreeViewUpdate { false };
    // Mirrors the pane's root request, read by the callbacks.
    std::atomic<bool> isProgressSetRootItem { false };

private:
    // A report is dropped while the root is listed or set, or after the pane went.
    bool isIgnoredReport() const;
    std::shared_ptr<FileSystemItem> nodeAtPath(const QString& path) const;
    std::shared_ptr<FileSystemItem> parentNodeOf(const QString& path) const;
    // The pane's completeStopAnimation, on the main thread.
    void stopOnMain() const;
    // Runs fn on the main thread while the pane lives.
    void onPane(std::function<void(treeViewController&)> fn, bool barrier) const;

    const QPointer<treeViewController> m_pane;
    const std::weak_ptr<treeItemManager> m_manager;
    std::atomic<bool> m_detached { false };
    std::atomic<bool> m_showFolderSize { false };
    std::atomic<qint64> m_fileSortOrder { 0 };
    // Guarded by the lock.
    std::optional<FBEventItems> m_processItems;
    QSet<const void*> m_pendingInformationItems;
    std::shared_ptr<platform::FilePresenter> m_presenter;
    QSet<QString> m_watchedFolders;
};
