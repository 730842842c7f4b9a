#pragma once

#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "platform/Coalescer.h"
#include "platform/UserDefaults.h"
#include "settingsScope.h"
#include "viewer/remoconControllerInterface.h"
#include "viewer/viewerController.h"
#include "viewer/viewerDisplayMaker.h"
#include "viewer/viewerHistoryService.h"

#include <QImage>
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
    // 4 a folder; an archive is 1.
    int m_type = 4;
    // The file the source lies in when it is nested.
    std::shared_ptr<fakeSource> m_outer;

    QString title() const override { return m_title; }
    QString fullPath() const override { return m_fullPath; }
    std::shared_ptr<readItemSourceInterface> originalEnclosingSource() const override { return m_outer; }
    bool isOnline() const override { return m_type == 5 || m_type == 6; }
    int type() const override { return m_type; }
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
    // How many sources the document was opened from.
    qint64 sourceCount = 1;

    // What it was asked.
    QPointer<viewerController> viewer;
    qint64 current = 0;
    qint64 storedSortOrder = 0;
    QList<qint64> shownIndexes;
    int makeCalls = 0;
    // Whether the viewer had no window yet when the listing was asked, and the first-page request:
    // whether it came before the window, and whether the pages read the screen's box then.
    bool listedBeforeWindow = false;
    bool makesFirstPageWhenListed = false;
    bool firstPageAskedBeforeWindow = false;
    bool firstPageAskedForTheScreen = false;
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
    void setMakesFirstPageWhenListed(bool value) override;
    QVariantList sources() const override { return items; }
    QList<std::shared_ptr<readItemSourceInterface>> sourceGroup() const override
    {
        // Further sources stand for the other files of a document opened from several.
        QList<std::shared_ptr<readItemSourceInterface>> group { source };
        for (qint64 i = 1; i < sourceCount; ++i)
            group.append(std::make_shared<fakeSource>());
        return group;
    }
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
    void setSortOrder(qint64 order) override
    {
        storedSortOrder = order;
        sortOrderStores.append(order);
    }
    void changeSortOrder(qint64 order, bool forceReload) override
    {
        storedSortOrder = order;
        sortOrderChanges.append({ order, forceReload });
    }
    void makeAllThumbnailsFromIndex(qint64 index) override { thumbnailRequests.append(index); }
    void makeThumbnailAtItem(const std::shared_ptr<ReadItem>& item) override { itemThumbnailRequests.append(item); }
    // Held weakly, as the real maker does not keep a page alive.
    QList<std::weak_ptr<ReadItem>> itemThumbnailRequests;
    void setCurrentEvent(int event) override { currentEvents.append(event); }
    // Holds the document in its loading state (or lets it go) without a loading run.
    void setLoading(bool value) { loading = value; }
    qint64 sortOrder() const override { return storedSortOrder; }
    void prepareViewer(qint64 index, int event, int transition, int direction) override;
    // Moves one page (two in a spread) for events 2 to 7, reporting an end past either end.
    void updateViewerWithEvent(int event) override;
    void updateViewerWithEventWithIndexWithDirection(int event, qint64 index, int direction) override
    {
        swipeRequests.append({ event, index, direction });
    }
    void makePreloadData(qint64 index, int event) override { preloads.append({ index, event }); }
    // Each re-making of the effected pages asked; the test answers with didFinishUpdatePreloadData.
    void UpdateEffectedData() override { ++effectUpdates; }
    int effectUpdates = 0;
    bool isProgressSetViewer() const override { return settingUpViewer; }
    qint64 enclosingFileItemsCount() const override { return enclosingCount; }
    qint64 numberOfItemSources() const override { return sourceCount; }
    QVariant previousItem() const override { return previous; }
    QVariant nextItem() const override { return next; }
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override;
    // The index of a page this document handed out, or -1.
    qint64 indexOfItem(const std::shared_ptr<ReadItem>& item) const;
    // Single-page transformations act on the page objects handed out.
    bool doRotateClockwiseImageAtIndex(qint64 index) override;
    bool doRotateCounterClockwiseImageAtIndex(qint64 index) override;
    bool doFlipImageAtIndex(qint64 index, int axis) override;
    // Removes the page at index, as a file deleted on disk does: the pages after it move down one.
    void removePage(qint64 index);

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
    QList<qint64> sortOrderStores;
    QList<QPair<qint64, bool>> sortOrderChanges;
    QList<qint64> thumbnailRequests;
    QList<int> currentEvents;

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
    void setIsQualityDown(bool value) override
    {
        qualityDown = value;
        qualityDownOffCalls += value ? 0 : 1;
    }
    bool qualityDown = false;
    int qualityDownOffCalls = 0;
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
    // What is shown: two pages are a spread (a null one is a page not drawn yet).
    displayStatusItems statusItems() const override
    {
        displayStatusItems items;
        items.hasPageView = true;
        items.isRenderSpread = shown.size() == 2;
        if (shown.size() == 2) {
            items.left = shown.at(0);
            items.right = shown.at(1);
        } else if (shown.size() == 1) {
            items.center = shown.at(0);
        }
        items.zoomFactor = zoomFactor;
        return items;
    }
    bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const override { return item && shown.contains(item); }
    // The animation of the shown pages, as scripted by the test.
    bool containsAnimationGif() const override { return animated; }
    bool supportsAnimationControl() const override { return reportsPause; }
    bool reportsPause = true;
    bool isPauseAnimationGif() const override { return paused; }
    void setIsPauseAnimationGif(bool value) override { paused = value; }
    void moveAnimationGifFrame(int direction) override
    {
        paused = true;
        frameSteps.append(direction);
    }
    void updateWithResizeFrame(bool refit) override { calls.append(refit ? "refit" : "redraw"); }
    void setScrollViewWithOption(qint64 option) override { scrollerOptions.append(option); }
    void saveLastViewInformation(bool inCursor) override { calls.append(inCursor ? "save@cursor" : "save"); }
    void recenterPageView() override { calls.append("recenter"); }
    float currentZoomFactor() const override { return zoomFactor; }
    // A solid picture of the asked size; the points asked for are kept.
    QImage newLoupeImageWithSize(const QSize& size, const QPointF& point) override
    {
        loupePoints.append(point);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    QList<QPointF> loupePoints;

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
    bool animated = false;
    bool paused = false;
    QList<int> frameSteps;
    bool incoming = false;
    bool incomingSpread = false;
    float zoomFactor = 1.0f;
    QRectF centerRect;
    QRectF leftRect;
    // The scaling calls in order: "refit", "redraw", "save", "save@cursor", "recenter".
    QStringList calls;
    QList<qint64> scrollerOptions;

private:
    QPointer<QWidget> m_view;
    QPointer<viewerController> m_viewer;
    std::unique_ptr<QObject> m_controller;
    qint64 m_animatedIndex = 0;
};

// A continuous strip that records its zoom and reloads; it keeps zooms within 0 < z ≤ 1 as the
// real one does.
class fakeFlowView : public tavoFlowViewControllerInterface {
public:
    fakeFlowView();
    ~fakeFlowView() override;
    QWidget* view() const override { return m_view; }
    void reload() override { ++reloads; }
    bool isProgressScroll() const override { return scrolling; }
    // The first layout ends at once unless the test holds it.
    void setIsProgressInitialSetting(bool value) override { initialSetting = value; }
    bool isProgressInitialSetting() const override { return initialSetting; }
    void turnOffIsProgressInitialSettingWithDelay() override
    {
        if (!holdInitialSetting)
            initialSetting = false;
    }
    bool initialSetting = false;
    bool holdInitialSetting = false;
    void setCurrentZoomFactor(float value) override
    {
        zoomRequests.append(value);
        if (value > 0.0f && value <= 1.0f)
            zoom = value;
    }
    float currentZoomFactor() const override { return zoom; }
    QImage newLoupeImageWithSize(const QSize& size, const QPointF& point) override
    {
        loupePoints.append(point);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        return image;
    }
    QList<QPointF> loupePoints;

    int reloads = 0;
    bool scrolling = false;
    float zoom = 1.0f;
    QList<float> zoomRequests;

private:
    QPointer<QWidget> m_view;
};

// Makes fake page views, or none when told to, and fake strips when told to.
class fakeDisplayMaker : public viewerDisplayMaker {
public:
    bool makesPageView = true;
    bool makesFlowView = false;
    std::unique_ptr<pageViewControllerInterface> makePageView(viewerController& viewer, const QRect&) override
    {
        return makesPageView ? std::make_unique<fakePageView>(&viewer) : nullptr;
    }
    std::unique_ptr<tavoFlowViewControllerInterface> makeFlowView(viewerController&, const QRect&) override
    {
        return makesFlowView ? std::make_unique<fakeFlowView>() : nullptr;
    }
    bool canMakeFlowView() const override { return makesFlowView; }
};

// A viewer environment over the scripted page view and document, the given history and clock;
// each document made is handed to made before the viewer sees it.
inline viewerEnvironment scriptedEnvironment(std::shared_ptr<viewerDisplayMaker> maker,
    std::shared_ptr<viewerHistoryService> history, std::shared_ptr<platform::ManualClock> clock,
    std::function<void(fakeReadGroup&)> made)
{
    viewerEnvironment env;
    env.displayMaker = std::move(maker);
    env.history = std::move(history);
    if (clock) {
        env.timerClock = clock;
        env.now = [clock] { return static_cast<quint64>(clock->now()) * 1'000'000ull; };
    }
    env.makeReadGroup = [made = std::move(made)](const QVariantList& items, int, viewerController& owner) {
        auto group = std::make_shared<fakeReadGroup>();
        group->viewer = &owner;
        group->items = items;
        if (made)
            made(*group);
        return group;
    };
    return env;
}

// The shared remote control, recording what it was asked; installed for its life.
class fakeRemocon : public remoconControllerInterface {
public:
    fakeRemocon() { remoconControllerInterface::setSharedInstance(this); }
    ~fakeRemocon() override { remoconControllerInterface::setSharedInstance(nullptr); }
    bool isRunning() const override { return running; }
    void VellomirConnectOn() override
    {
        ++connectOnCalls;
        running = true;
    }
    void VellomirConnectOff() override
    {
        ++connectOffCalls;
        running = false;
    }
    bool running = false;
    int connectOnCalls = 0;
    int connectOffCalls = 0;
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
