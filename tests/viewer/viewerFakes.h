#pragma once

#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "viewer/viewerController.h"
#include "viewer/viewerDisplayMaker.h"
#include "viewer/viewerHistoryService.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

// A read source with the values a test gives it.
class fakeSource : public readItemSourceInterface {
public:
    QString m_title;
    QString m_fullPath;
    int m_networkType = -1;
    QVariantList m_bookmarks;

    QString title() const override { return m_title; }
    QString fullPath() const override { return m_fullPath; }
    int type() const override { return 4; }
    bool isFolder() const override { return true; }
    int sourceNetworkType() const override { return m_networkType; }
    QVariantList bookmarkedItems() const override { return m_bookmarks; }
};

// A document whose loading result, pages and answers are scripted. It answers on the next turn of
// the main loop, as the real one answers from its workers: a page event reports loop position 0 and
// then shows the page (1 or 2 at an end for moves), and the first page shown reports its image ready.
class fakeReadGroup : public readItemSourceGroupInterface, public std::enable_shared_from_this<fakeReadGroup> {
public:
    // What the script says.
    int status = 0;
    qint64 pageCount = 5;
    QStringList pagePaths;
    QString failureReason;
    QString failureTitle;
    bool reportsFirstImage = true;
    std::shared_ptr<fakeSource> source = std::make_shared<fakeSource>();
    QVariantList items;

    // What it was asked.
    QPointer<viewerController> viewer;
    qint64 current = 0;
    qint64 storedSortOrder = 0;
    QList<qint64> shownIndexes;
    int makeCalls = 0;
    int abortCalls = 0;
    int prepareRemoveCalls = 0;
    bool progressAbortCleared = false;
    QVariantList restoredBookmarks;
    bool released = false;

    bool sourceGroupHasPath(const QString& path) const override { return path == source->m_fullPath; }
    bool isProgressLoading() const override { return loading; }
    qint64 numberOfItems() const override { return status == 0 ? pageCount : 0; }
    qint64 currentIndex() const override { return current; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const override
    {
        return index >= 0 && index < numberOfItems() ? source : nullptr;
    }
    void makeSourceGroupWithEvent(int) override;
    QVariantList sources() const override { return items; }
    QList<std::shared_ptr<readItemSourceInterface>> sourceGroup() const override { return { source }; }
    int loadingStatus() const override { return status; }
    QString loadingFailureReason() const override { return failureReason; }
    QString loadingFailureTitle() const override { return failureTitle; }
    bool abort() const override { return status == 2; }
    void setAbort(bool value) override { abortCalls += value ? 1 : 0; }
    void setIsProgressAbort(bool value) override { progressAbortCleared = !value; }
    void prepareRemove() override
    {
        ++prepareRemoveCalls;
        released = true;
    }
    void setCurrentIndex(qint64 index) override { current = index; }
    qint64 indexOfPath(const QString& path) const override
    {
        const qsizetype index = pagePaths.indexOf(path);
        return index < 0 ? std::numeric_limits<qint64>::max() : index;
    }
    std::shared_ptr<readItemSourceInterface> currentItemSource() const override
    {
        return numberOfItems() > 0 ? source : nullptr;
    }
    QString currentItemSourcePath() const override { return source->m_fullPath; }
    QString currentItemPath() const override { return pagePaths.value(current); }
    qint64 currentIndexForHistory() const override { return current; }
    qint64 totalPageNumberForHistory() const override { return numberOfItems(); }
    void restoreBookmarkedItems(const QVariantList& records, const QString&) override { restoredBookmarks = records; }
    void setSortOrder(qint64 order) override { storedSortOrder = order; }
    qint64 sortOrder() const override { return storedSortOrder; }
    void prepareViewer(qint64 index, int event, int transition, int direction) override;
    // Moves one page (two in a spread) for events 2 to 7, reporting an end past either end.
    void updateViewerWithEvent(int event) override;
    void updateViewerWithEventWithIndexWithDirection(int event, qint64 index, int direction) override
    {
        swipeRequests.append({ event, index, direction });
    }
    void makePreloadData(qint64 index, int event) override { preloads.append({ index, event }); }
    bool isProgressSetViewer() const override { return settingUpViewer; }
    qint64 enclosingFileItemsCount() const override { return enclosingCount; }
    QVariant previousItem() const override { return previous; }
    QVariant nextItem() const override { return next; }
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override;
    // The index of a page this document handed out, or -1.
    qint64 indexOfItem(const std::shared_ptr<ReadItem>& item) const;

    int reloads = 0;
    // The scripted page model.
    bool spread = false;
    bool settingUpViewer = false;
    qint64 enclosingCount = 0;
    QVariant previous;
    QVariant next;
    // What it was asked.
    QList<int> events;
    struct prepared {
        qint64 index;
        int event;
        int transition;
    };
    QList<prepared> prepares;
    struct swipeRequest {
        int event;
        qint64 index;
        int direction;
    };
    QList<swipeRequest> swipeRequests;
    QList<QPair<qint64, int>> preloads;

private:
    void show(qint64 index, int event, int transition);
    mutable QList<std::shared_ptr<ReadItem>> pages;
    bool loading = false;
    bool firstImageReported = false;
};

// A page view that records what it was asked to draw and turns through its viewer, as the page
// area does. Its animations run until the test ends them.
class fakePageView : public pageViewControllerInterface {
public:
    explicit fakePageView(viewerController* viewer = nullptr);
    ~fakePageView() override;
    QWidget* view() const override { return m_view; }
    void renderImageAtCenter(const std::shared_ptr<ReadItem>& item, bool, bool, bool isForward) override
    {
        ++renders;
        shown = { item };
        forwards.append(isForward);
    }
    void renderImageAtLeft(const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right, bool, bool,
        bool isForward) override
    {
        ++renders;
        shown = { left, right };
        forwards.append(isForward);
    }
    bool isDisplaySpread() const override { return displaySpread; }
    bool isTransition() const override { return !pendingAnimations.isEmpty(); }
    QObject* displayController() const override { return m_controller.get(); }
    void movePrevious(QObject*) override;
    void moveNext(QObject*) override;
    void scrollUpWithAnimation(bool animated) override { scrolls.append({ -1, animated }); }
    void scrollDownWithAnimation(bool animated) override { scrolls.append({ 1, animated }); }
    bool hasNewScrollView() const override { return incoming; }
    bool newPageViewIsRenderSpread() const override { return incomingSpread; }
    qint64 animatedIndex() const override { return m_animatedIndex; }
    void setAnimatedIndex(qint64 index) override
    {
        m_animatedIndex = index;
        animatedIndexes.append(index);
    }
    void setAnimateImageAtCenter(const std::shared_ptr<ReadItem>& item, int direction, bool) override
    {
        shown = { item };
        directions.append(direction);
    }
    void setAnimateImageAtLeft(
        const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right, int direction, bool) override
    {
        shown = { left, right };
        directions.append(direction);
    }
    void animateWithTransition(int transition, int, std::function<void(bool)> handler) override
    {
        transitions.append(transition);
        pendingAnimations.append(std::move(handler));
    }
    void animate(float amount, int) override { swipeAmounts.append(amount); }
    void finishiAnimation(int flag) override { swipeFinishes.append(flag); }
    QRectF centerImageRect() const override { return centerRect; }
    QRectF leftImageRect() const override { return leftRect; }
    QPointF pageViewPointFromGlobal(const QPointF& global) const override
    {
        return m_view ? QPointF(m_view->mapFromGlobal(global)) : global;
    }
    bool containsAnimationGif() const override { return false; }

    // Ends the oldest running animation; NO when none runs.
    bool endAnimation();

    int renders = 0;
    QList<std::shared_ptr<ReadItem>> shown;
    QList<bool> forwards;
    QList<QPair<int, bool>> scrolls;
    QList<qint64> animatedIndexes;
    QList<int> directions;
    QList<int> transitions;
    QList<float> swipeAmounts;
    QList<int> swipeFinishes;
    QList<std::function<void(bool)>> pendingAnimations;
    bool displaySpread = false;
    bool incoming = false;
    bool incomingSpread = false;
    QRectF centerRect;
    QRectF leftRect;

private:
    QPointer<QWidget> m_view;
    QPointer<viewerController> m_viewer;
    std::unique_ptr<QObject> m_controller;
    qint64 m_animatedIndex = 0;
};

// Makes fake page views, or none when told to.
class fakeDisplayMaker : public viewerDisplayMaker {
public:
    bool makesPageView = true;
    std::unique_ptr<pageViewControllerInterface> makePageView(viewerController& viewer, const QRect&) override
    {
        return makesPageView ? std::make_unique<fakePageView>(&viewer) : nullptr;
    }
};

// A reading history in memory that records what the viewer asked of it.
class fakeHistory : public viewerHistoryService {
public:
    std::optional<viewerHistoryRecord> historyItemAtPath(const QString& path) override
    {
        QMutexLocker locker(&lock);
        if (!records.contains(path))
            return std::nullopt;
        return records.value(path);
    }
    void saveHistoryAtViewer(const viewerHistoryState& state) override
    {
        QMutexLocker locker(&lock);
        saved.append(state);
    }
    void removeHistoryItemAtPath(const QString& path, int category) override
    {
        QMutexLocker locker(&lock);
        if (category == 1)
            removed.append(path);
    }
    QList<viewerHistoryState> savedStates()
    {
        QMutexLocker locker(&lock);
        return saved;
    }

    QMutex lock;
    QMap<QString, viewerHistoryRecord> records;
    QList<viewerHistoryState> saved;
    QStringList removed;
};
