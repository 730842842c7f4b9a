#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class ReadItem;
class pageViewController;
class viewerController;

// What the status line shows of a display: the pages on screen as they stand and the zoom
// (1.0 = 100 %). Without a page view there is nothing to show.
struct displayStatusItems {
    bool hasPageView = false;
    bool isRenderSpread = false;
    std::shared_ptr<ReadItem> left;
    std::shared_ptr<ReadItem> right;
    std::shared_ptr<ReadItem> center;
    float zoomFactor = 1.0f;
};

// The operations the viewer uses of the page view. The controller owns its view: destroying the
// controller destroys the view, wherever it is placed.
class pageViewControllerInterface {
public:
    virtual ~pageViewControllerInterface() = default;
    virtual QWidget* view() const = 0;
    // The page area's frame, in the main view's coordinates.
    virtual void updateWithFrame(const QRect& frame) { Q_UNUSED(frame); }
    // YES re-fits the pages to the view and redraws; NO only redraws.
    virtual void updateWithResizeFrame(bool refit) { Q_UNUSED(refit); }
    virtual void setScrollViewWithOption(qint64 scalingOption) { Q_UNUSED(scalingOption); }
    // Remembers the point a refit keeps in view: the pointer's when inCursor, else the centre.
    virtual void saveLastViewInformation(bool inCursor) { Q_UNUSED(inCursor); }
    // Scrolls back to the point saveLastViewInformation remembered.
    virtual void recenterPageView() { }
    // The page is larger than the window shows of it.
    virtual bool imageIsExceedVisibleRect() const { return false; }
    // Keeps the same part of a zoomed page in view after the window was resized.
    virtual void recenterPageViewAfterResize() { }
    // The zoom the pages are drawn at (0 when none is drawn).
    virtual float currentZoomFactor() const { return 1.0f; }
    // Two pages are shown side by side now.
    virtual bool isDisplaySpread() const { return false; }
    virtual void renderImageAtCenter(
        const std::shared_ptr<ReadItem>& item, bool isInitialSetting, bool isQuickLoading, bool isForward)
    {
        Q_UNUSED(item);
        Q_UNUSED(isInitialSetting);
        Q_UNUSED(isQuickLoading);
        Q_UNUSED(isForward);
    }
    virtual void renderImageAtLeft(const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right,
        bool isInitialSetting, bool isQuickLoading, bool isForward)
    {
        Q_UNUSED(left);
        Q_UNUSED(right);
        Q_UNUSED(isInitialSetting);
        Q_UNUSED(isQuickLoading);
        Q_UNUSED(isForward);
    }
    virtual bool isTransition() const { return false; }
    virtual void setIsQualityDown(bool value) { Q_UNUSED(value); }
    // The page area's own controller behind this one, for the page area's queries; null for doubles.
    virtual pageViewController* pageAreaController() const { return nullptr; }

    // ---- turning pages ----
    // The object that calls the viewer back as the page view's controller (moveFromSubView's sender).
    virtual QObject* displayController() const { return nullptr; }
    // The page view's own previous and next commands, which call the viewer back.
    virtual void movePrevious(QObject* sender) { Q_UNUSED(sender); }
    virtual void moveNext(QObject* sender) { Q_UNUSED(sender); }
    // Scrolls by a page, or turns the page when the view cannot scroll further that way.
    virtual void scrollUpWithAnimation(bool animated) { Q_UNUSED(animated); }
    virtual void scrollDownWithAnimation(bool animated) { Q_UNUSED(animated); }
    // The incoming page of a swipe or transition: whether one is held, and what it shows.
    virtual bool hasNewScrollView() const { return false; }
    virtual bool newPageViewIsRenderSpread() const { return false; }
    virtual qint64 animatedIndex() const { return 0; }
    virtual void setAnimatedIndex(qint64 index) { Q_UNUSED(index); }
    virtual void setAutoStartAnimationGif(bool value) { Q_UNUSED(value); }
    virtual void setAnimateImageAtCenter(const std::shared_ptr<ReadItem>& item, int direction, bool isQuickLoading)
    {
        Q_UNUSED(item);
        Q_UNUSED(direction);
        Q_UNUSED(isQuickLoading);
    }
    virtual void setAnimateImageAtLeft(const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right,
        int direction, bool isQuickLoading)
    {
        Q_UNUSED(left);
        Q_UNUSED(right);
        Q_UNUSED(direction);
        Q_UNUSED(isQuickLoading);
    }
    // Runs the transition; handler gets YES once it has ended. The default ends at once.
    virtual void animateWithTransition(int transition, int direction, std::function<void(bool)> handler)
    {
        Q_UNUSED(transition);
        Q_UNUSED(direction);
        if (handler)
            handler(true);
    }
    // Swipe progress and its end (0 cancelled, 1 completed).
    virtual void animate(float amount, int direction)
    {
        Q_UNUSED(amount);
        Q_UNUSED(direction);
    }
    virtual void finishiAnimation(int flag) { Q_UNUSED(flag); }

    // ---- clicks ----
    // The image rectangles in the page view's coordinates (empty when none is shown).
    virtual QRectF centerImageRect() const { return {}; }
    virtual QRectF leftImageRect() const { return {}; }
    // A point in global screen coordinates, in the page view's coordinates.
    virtual QPointF pageViewPointFromGlobal(const QPointF& global) const { return global; }
    // The user is dragging the page by hand.
    virtual bool isAutoscroll() const { return false; }
    virtual bool containsAnimationGif() const { return false; }
    virtual void startAnimationGif() { }
    // The loupe's picture of the page around point (page view coordinates), size in device pixels;
    // null when none can be made.
    virtual QImage newLoupeImageWithSize(const QSize& size, const QPointF& point)
    {
        Q_UNUSED(size);
        Q_UNUSED(point);
        return {};
    }

    // ---- status line ----
    // The incoming page view while a swipe or transition brings it in, else the shown one.
    virtual displayStatusItems statusItems() const { return {}; }
    virtual bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const
    {
        Q_UNUSED(item);
        return false;
    }
    // YES when the view answers the three animation controls below.
    virtual bool supportsAnimationControl() const { return false; }
    virtual bool isPauseAnimationGif() const { return false; }
    virtual void setIsPauseAnimationGif(bool paused) { Q_UNUSED(paused); }
    // 0 one frame back, 1 one frame forward; the animation is left paused.
    virtual void moveAnimationGifFrame(int direction) { Q_UNUSED(direction); }
};

// The operations the viewer uses of the continuous strip. The controller owns its view.
class tavoFlowViewControllerInterface {
public:
    virtual ~tavoFlowViewControllerInterface() = default;
    virtual QWidget* view() const = 0;
    virtual void updateFrame(const QRect& frame) { Q_UNUSED(frame); }
    virtual void setCanUpdateViewer(bool value) { Q_UNUSED(value); }
    virtual void setIsProgressInitialSetting(bool value) { Q_UNUSED(value); }
    virtual bool isProgressInitialSetting() const { return false; }
    virtual void setupInitialScrollIndex(qint64 index) { Q_UNUSED(index); }
    virtual qint64 initialScrollIndex() const;
    virtual void reload() { }
    virtual void turnOffIsProgressInitialSettingWithDelay() { }
    virtual void updateIndex(qint64 index, bool forceReload)
    {
        Q_UNUSED(index);
        Q_UNUSED(forceReload);
    }
    virtual void updateItem(const std::shared_ptr<ReadItem>& item, bool forceReload)
    {
        Q_UNUSED(item);
        Q_UNUSED(forceReload);
    }
    virtual void scrollToIndex(qint64 index) { Q_UNUSED(index); }
    virtual QList<qint64> displayedIndexSet() const { return {}; }
    virtual void setIsProgressScroll(bool value) { Q_UNUSED(value); }
    virtual bool isProgressScroll() const { return false; }
    virtual void setCurrentZoomFactor(float zoom) { Q_UNUSED(zoom); }
    // The page width over the view width.
    virtual float currentZoomFactor() const { return 1.0f; }
    virtual void saveLastViewInformation(bool inCursor) { Q_UNUSED(inCursor); }
    virtual void recenterPageView() { }
    virtual void prepareClose() { }
    // The object that calls the viewer back as the strip's controller (moveFromSubView's sender).
    virtual QObject* displayController() const { return nullptr; }
    virtual void movePrevious(QObject* sender) { Q_UNUSED(sender); }
    virtual void moveNext(QObject* sender) { Q_UNUSED(sender); }
    virtual void scrollPageUp(QObject* sender) { Q_UNUSED(sender); }
    virtual void scrollPageDown(QObject* sender) { Q_UNUSED(sender); }
    // The current item's page view and the strip's zoom.
    virtual displayStatusItems statusItems() const { return {}; }
    // Reloads the visible cells (the pages' transformations changed).
    virtual void updateVisibleItemsWithForceReload(bool forceReload) { Q_UNUSED(forceReload); }
    virtual bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const
    {
        Q_UNUSED(item);
        return false;
    }
    virtual bool containsAnimationGif() const { return false; }
    // YES when the view answers the three animation controls below.
    virtual bool supportsAnimationControl() const { return false; }
    virtual bool isPauseAnimationGif() const { return false; }
    virtual void setIsPauseAnimationGif(bool paused) { Q_UNUSED(paused); }
    // 0 one frame back, 1 one frame forward; the animation is left paused.
    virtual void moveAnimationGifFrame(int direction) { Q_UNUSED(direction); }
    // Mirror a page inserted, moved or deleted in the document.
    virtual void insertItemAtIndex(qint64 index) { Q_UNUSED(index); }
    virtual void moveItemAtIndex(qint64 from, qint64 to)
    {
        Q_UNUSED(from);
        Q_UNUSED(to);
    }
    virtual void deleteItemAtIndex(qint64 index) { Q_UNUSED(index); }
    // A point in global screen coordinates, in the coordinates of the scrolled document.
    virtual QPointF documentViewPointFromGlobal(const QPointF& global) const;
    // The loupe's picture around point (document coordinates), size in device pixels; null when
    // none can be made.
    virtual QImage newLoupeImageWithSize(const QSize& size, const QPointF& point)
    {
        Q_UNUSED(size);
        Q_UNUSED(point);
        return {};
    }
};

// Makes the display views of a viewer. The real maker builds the page area's controllers; tests give
// doubles. A maker that cannot make the strip answers null, and the viewer then shows the page view.
class viewerDisplayMaker {
public:
    virtual ~viewerDisplayMaker() = default;
    virtual std::unique_ptr<pageViewControllerInterface> makePageView(viewerController& viewer, const QRect& frame)
    {
        Q_UNUSED(viewer);
        Q_UNUSED(frame);
        return nullptr;
    }
    virtual std::unique_ptr<tavoFlowViewControllerInterface> makeFlowView(viewerController& viewer, const QRect& frame)
    {
        Q_UNUSED(viewer);
        Q_UNUSED(frame);
        return nullptr;
    }
    // YES when makeFlowView can give a strip.
    virtual bool canMakeFlowView() const { return false; }
};
