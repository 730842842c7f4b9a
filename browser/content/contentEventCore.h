#pragma once

#include "browser/content/FBEventItems.h"
#include "platform/Lockable.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class FileListItem;
class contentViewController;
class fileItemSourceManager;
namespace platform {
class DispatchQueue;
class FilePresenter;
}

// What the content area shares with the threads that report changes under its folder: the file
// presenter's queue, the item-source manager's queues and the main thread. Held by a shared pointer
// that the content area detaches when it goes; the presenter's handlers hold it weakly, so a report
// that arrives later finds no owner and makes nothing.
//
// The change callbacks turn each report into at most one change event, appended to the pending
// batch under the recursive lock; the batch is taken and applied on the main thread, 0.1 s after
// the last event (the content area's contentChangeEvents). Reports read the manager's published
// list snapshots and the disk, never a view; the flags are atomics because every thread reads them.
class contentEventCore : public platform::Lockable, public std::enable_shared_from_this<contentEventCore> {
public:
    // What the callbacks read of the window, copied on the main thread whenever the presenter is set.
    struct windowSettings {
        bool displayOnlyMediaFile = false;
        bool showFolderSize = false;
        qint64 searchMethod = 2;
        // Lower-cased and normalised; empty without a search.
        QString normalizedSearch;
    };

    explicit contentEventCore(contentViewController* owner);

    // ---- Owner (main thread)
    contentViewController* owner() const;
    void detach();
    bool isDetached() const { return m_detached.load(); }
    std::shared_ptr<fileItemSourceManager> manager() const;
    void setManager(std::weak_ptr<fileItemSourceManager> manager);
    void setSettings(const windowSettings& settings);
    windowSettings settings() const;
    // A file-name or indexed search below the shown folder is in use.
    bool usingSearchUnderPath() const;

    // ---- The presenter
    void setPresenter(std::shared_ptr<platform::FilePresenter> presenter);
    std::shared_ptr<platform::FilePresenter> presenter() const;
    std::shared_ptr<platform::FilePresenter> takePresenter();

    // ---- Events (any thread)
    void addProcessEventItem(const FBEventItem& event);
    // The pending batch, taken away (none when nothing is pending).
    std::optional<FBEventItems> takeProcessItems();
    void dropProcessItems();
    bool hasProcessItems() const;

    // ---- Presenter callbacks (the presenter's queue, one at a time; tests call them directly)
    void presentedSubitemAtURLDidMoveToURL(const QString& oldPath, const QString& newPath);
    void presentedSubitemDidChangeAtURL(const QString& path);
    void presentedSubitemDidAppearAtURL(const QString& path);
    void presentedItemDidMoveToURL(const QString& newPath);
    void presentedItemDidChange();
    void accommodatePresentedItemDeletion();
    void presentedItemNeedsRescan();

    // ---- Event makers (any thread)
    void processChangeAtPath(const QString& path);
    void modifyItemAtPath(const QString& path);
    void addPathToItemView(const QString& path);
    void removePathFromItemView(const QString& path);
    void updateInformationPathToItemView(const QString& path);
    void renameFromOldPath(const QString& oldPath, const QString& newPath);
    // A pending move of this batch that ends at oldPath ends at newPath instead; whether there was one.
    bool retargetPendingMove(const QString& oldPath, const QString& newPath);
    void informationWasUpdatedAtItem(const std::shared_ptr<FileListItem>& item, bool isInitialization);
    void moveRootToPath(const QString& newPath);

    // ---- Flags
    std::atomic<bool> abortAnimation { false };
    std::atomic<bool> isAnimationInPresenter { false };
    std::atomic<bool> isProgressRegisterAnimation { false };
    std::atomic<bool> isProcessEventItems { false };
    std::atomic<bool> isItemMoved { false };
    std::atomic<bool> isRenameItem { false };
    std::atomic<bool> isPresent { false };
    std::atomic<bool> isProgressContentsSetting { false };
    // The front item view's batching state, kept here so that reporting threads never touch a view
    // (a switch of views releases the old one). Reset when the view changes.
    std::atomic<bool> viewIsUpdateProcessEvents { false };
    std::atomic<bool> viewIsProgressAnimation { false };
    // The serial queue a taken batch is arranged on, off the main thread.
    const std::shared_ptr<platform::DispatchQueue>& batchQueue() const { return m_batchQueue; }

private:
    // Whether the manager is listing (events are then dropped: the listing shows the changes).
    bool managerIsListing() const;
    bool isIgnoredReport() const;
    bool isListedFolder(const QString& folder) const;
    bool passesMediaFilter(const QString& path) const;
    // With a search below the folder: the found entries below path that are no longer on disk
    // leave (a folder moved away, or gone and made again, is reported only by its own path).
    void removeGoneEntriesBelow(const QString& path);
    // Runs fn on the main thread while the owner lives.
    void onOwner(std::function<void(contentViewController&)> fn) const;
    void beginUpdateProcessEvents();

    const QPointer<contentViewController> m_owner;
    std::weak_ptr<fileItemSourceManager> m_manager; // guarded by the lock
    std::atomic<bool> m_detached { false };
    // A hop to the main thread is queued that will restart the quiet period.
    std::atomic<bool> m_endQueued { false };
    // Guarded by the lock.
    std::optional<FBEventItems> m_processItems;
    QSet<const void*> m_pendingInformationItems;
    windowSettings m_settings;
    std::shared_ptr<platform::FilePresenter> m_presenter;
    const std::shared_ptr<platform::DispatchQueue> m_batchQueue;
};
