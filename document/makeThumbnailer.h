#pragma once

#include "platform/IndexSet.h"
#include "platform/Lockable.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

class ReadItem;
class documentViewerInterface;
class readItemSourceGroup;
namespace platform {
class OperationQueue;
}

// The thumbnail maker of one open document: decides which pages get thumbnails ahead of the
// reader from the quick-loading settings, queues one operation per page, nearest pages first,
// and remakes thumbnails when a page turns or the effects or quality change. Made by the read
// group when loading ends ready and released with it.
//
// Requests come from the main thread (viewer updates, settings, notifications) and from worker
// threads ("remakingThumbnailAtItem" arrives on whichever thread turned the page). Queuing and
// removal run under the maker's lock, and pages are called only outside it. Operations run two at
// a time on two threads of the maker's own at a kind niceness, so that thumbnails never slow the
// decoding of the page the reader waits for.
class makeThumbnailer : public platform::Lockable, public std::enable_shared_from_this<makeThumbnailer> {
public:
    static constexpr int maxConcurrentOperationCount = 2;
    static constexpr int threadNiceness = 10;

    // viewer is reached on the main thread only, while viewerObject exists.
    static std::shared_ptr<makeThumbnailer> initWithViewerCtr(documentViewerInterface* viewer,
        const QPointer<QObject>& viewerObject, const std::shared_ptr<readItemSourceGroup>& group);
    ~makeThumbnailer();
    makeThumbnailer(const makeThumbnailer&) = delete;
    makeThumbnailer& operator=(const makeThumbnailer&) = delete;

    // Ends the observations and cancels the queue, at once: running operations end on their own and
    // post nothing.
    void release();

    // ---- quick-loading checks (main thread) ----
    void checkIsUsingQuickload();
    void checkQuickLoadImageCount(bool isUsingQuickLoad);
    void checkQuickLoadImageQualityOption();

    // ---- queuing ----
    void makeAllThumbnailsFromIndex(qint64 index) { makeAllThumbnailsFromIndexWithForceRemake(index, false); }
    void remakeAllThumbnailsFromIndex(qint64 index) { makeAllThumbnailsFromIndexWithForceRemake(index, true); }
    void makeAllThumbnailsFromIndexWithForceRemake(qint64 index, bool forceRemake);
    void registerAllThumbnailsFromIndex(qint64 index);
    void remakeCurrentThumbnails();
    void makeThumbnailsSameAsPreloadCountAtIndex(qint64 index);
    void makeThumbnailAtItem(const std::shared_ptr<ReadItem>& item) { makeThumbnailAtItemWithForceRemake(item, false); }
    void remakeThumbnailAtItem(const std::shared_ptr<ReadItem>& item)
    {
        makeThumbnailAtItemWithForceRemake(item, true);
    }
    void makeThumbnailAtItemWithForceRemake(const std::shared_ptr<ReadItem>& item, bool forceRemake);
    void makeThumbnailAtIndex(qint64 index);
    void remakeThumbnailAtIndex(qint64 index);
    void makeThumbnailAtIndexes(const platform::IndexSet& indexes)
    {
        makeThumbnailAtIndexesWithForceRemake(indexes, false);
    }
    void remakeThumbnailAtIndexes(const platform::IndexSet& indexes)
    {
        makeThumbnailAtIndexesWithForceRemake(indexes, true);
    }
    void makeThumbnailAtIndexesWithForceRemake(const platform::IndexSet& indexes, bool forceRemake);
    // Queues one operation unless the page has a thumbnail, is making one or is queued already; YES when queued.
    bool registerOperationOfItem(const std::shared_ptr<ReadItem>& item);

    // ---- removal ----
    // The indexes whose thumbnail was removed or whose operation was cancelled; absent without pages.
    std::optional<platform::IndexSet> removeAllThumbnails();
    platform::IndexSet removeThumbnailAtIndexes(const platform::IndexSet& indexes);
    bool removeThumbnailAtIndex(qint64 index);
    bool removeThumbnailAtItem(const std::shared_ptr<ReadItem>& item);
    void cancelMakeAllThumbnails();

    void initializeMakingQueue();
    void releaseMakingQueue();
    std::shared_ptr<platform::OperationQueue> makingQueue() const;

    // ---- notifications ----
    void remakeThumbnailAtItemWithNotification(const platform::Notification& notification);
    void remakeAllThumbnailsWithNotification(const platform::Notification& notification);
    void remakeCurrentThumbnailsWithNotification(const platform::Notification& notification);

    bool makeAllThumbnailsWasAborted() const { return m_makeAllThumbnailsWasAborted.load(); }
    void setMakeAllThumbnailsWasAborted(bool value) { m_makeAllThumbnailsWasAborted.store(value); }
    bool completedAllThumbnails() const { return m_completedAllThumbnails.load(); }
    void setCompletedAllThumbnails(bool value) { m_completedAllThumbnails.store(value); }

    // ---- orders (pure) ----
    // Every page of count, outward from index: index, then one forward and one backward per round,
    // wrapping at both ends, each page once.
    static QList<qint64> outwardOrder(qint64 index, qint64 count);
    // The pages of window, nearest to index first (index, index + 1, index - 1, …), wrapping over count.
    static QList<qint64> nearestFirstOrder(const QList<qint64>& window, qint64 index, qint64 count);

private:
    makeThumbnailer() = default;
    void observe();
    // Settings changes are handled on the main thread, whatever thread wrote them.
    void settingChanged(const QString& key);
    bool isShowingFlowView() const;
    void renewViewerThumbnails();
    void queueIndexesInOrder(const QList<qint64>& indexes);
    QList<std::shared_ptr<ReadItem>> pagesAtIndexes(const QList<qint64>& indexes) const;

    documentViewerInterface* m_viewer = nullptr;
    QPointer<QObject> m_viewerObject;
    std::weak_ptr<readItemSourceGroup> m_group;
    // Guarded by the maker's lock.
    std::shared_ptr<platform::OperationQueue> m_makingQueue;
    QList<platform::UserDefaults::Token> m_settingTokens;
    QList<platform::NotificationCenter::Token> m_notificationTokens;

    std::atomic<bool> m_makeAllThumbnailsWasAborted { false };
    std::atomic<bool> m_completedAllThumbnails { false };
    std::atomic<bool> m_released { false };
    // Its operations post only while this lives; released with the maker.
    std::shared_ptr<const void> m_ownerToken;
};
