#pragma once

#include "display/displayViewCtrProtocol.h"
#include "display/tavoScrollView.h"
#include "platform/UserDefaults.h"
#include "ui/tavoDefaultTypeViewController.h"
#include "ui/viewPointReset.h"

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

#include <QMenu>
class QAction;
class QTimer;
class QContextMenuEvent;
class QVariantAnimation;
class ReadItem;
class displayViewerInterface;
struct pageDrawBox;
class fadeSnapshotView;
class tavoPageView;

// The controller of a viewer window's page area for single pages and spreads (scaling options 0,
// 1, 2 and 4). Its view holds the current scroll view, placed by hand to fill it (no layout
// manager), so that page transitions can move scroll views by frame. It puts the viewer's pages on
// screen, places the view point when the page changes, sets the scrollers for the scaling option,
// pages up and down, re-fits on resize, and answers displayViewCtrProtocol. The viewer is reached
// through the view's window when needed and never kept.
class pageViewController : public tavoDefaultTypeViewController, public displayViewCtrProtocol {
    Q_OBJECT
public:
    explicit pageViewController(const QRect& frame, QObject* parent = nullptr);
    ~pageViewController() override;

    // ---- structure ----
    void updateWithFrame(const QRect& frame);
    void viewDidLoad() override;
    // Pins the current scroll view to the view's four edges.
    void setDefaultConstraintsOfScrollView();
    tavoScrollView* scrollView() const override { return m_scrollView; }
    void setScrollView(tavoScrollView* scrollView);
    tavoScrollView* newScrollView() const { return m_newScrollView; }
    void setNewScrollView(tavoScrollView* scrollView);
    void replaceScrollViewWithNewScrollView();
    void removeNewScrollView();
    qint64 animatedIndex() const { return m_animatedIndex; }
    void setAnimatedIndex(qint64 index) { m_animatedIndex = index; }
    tavoPageView* pageView() const;
    tavoPageView* newPageView() const;
    void updateObserverAtScrollView(tavoScrollView* scrollView);
    void removeScrollViewObservers();

    // ---- putting pages on screen ----
    void renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(
        const std::shared_ptr<ReadItem>& item, bool isInitialSetting, bool isQuickLoading, bool isForward);
    void renderImageAtCenterToViewIsQuickLoading(
        const std::shared_ptr<ReadItem>& item, tavoScrollView* view, bool isQuickLoading);
    void renderImageAtLeftAtRightIsInitialSettingIsQuickLoadingIsForward(const std::shared_ptr<ReadItem>& left,
        const std::shared_ptr<ReadItem>& right, bool isInitialSetting, bool isQuickLoading, bool isForward);
    void renderImageAtLeftAtRightToViewIsQuickLoading(const std::shared_ptr<ReadItem>& left,
        const std::shared_ptr<ReadItem>& right, tavoScrollView* view, bool isQuickLoading);
    void updatePageView(tavoPageView* pageView, bool spread);
    void updateWithResizeFrame(bool resize);
    void redrawPageView();
    tavoScrollView* getTargetScrollViewIsQuickLoading(bool isQuickLoading) const;

    // ---- view point and scrollers ----
    void resetViewPointInScrollViewIsFoward(tavoScrollView* scrollView, bool isForward);
    void resetViewPointInScrollViewWithDirection(tavoScrollView* scrollView, int direction);
    void resetViewPointAtPageView(tavoPageView* pageView, bool isForward);
    bool canResetViewPointAtInitialSetting(bool isInitialSetting) const;
    void checkInitialScrollPosition();
    void saveLastPercentageCenterPoint();
    void didScroll();
    qint64 initialScrollPosition() const { return m_initialScrollPosition; }
    void setInitialScrollPosition(qint64 value) { m_initialScrollPosition = value; }
    bool isInitialSetting() const { return m_isInitialSetting; }
    percentagePointStruct lastPercentageCenterPoint() const { return m_lastPercentageCenterPoint; }
    void setScrollViewWithOption(int option);
    void setDefaultScrollerSettingWithElasticity(bool elasticity);
    void completeAnimationProcess();

    // Paging: the target the view scrolls to, or none when the viewer turns the page instead.
    // visible and pageBounds are y-up, in the page view's coordinates.
    static std::optional<QPointF> pageUpTarget(const QRectF& visible, const QRectF& pageBounds, bool rtl);
    static std::optional<QPointF> pageDownTarget(const QRectF& visible, const QRectF& pageBounds, bool rtl);
    void scrollUpWithAnimation(bool animated);
    void scrollDownWithAnimation(bool animated);

    // ---- resize memory and pinch (pageViewControllerZoom.cpp) ----
    void resizePageView();
    // Tells the viewer the page area in device pixels, how pages fit it and whether the pages on
    // screen are drawn larger than it, so that decoded pages keep what is drawn; called when pages
    // are put on screen, on a scaling option change and once a resize has settled.
    void publishPageDrawBox();
    // What the page view publishes for a page area of area (in device-independent pixels) at the
    // scaling option; whether a chosen zoom draws past fitting is the page view's to add.
    static pageDrawBox drawBoxForArea(int option, const QSize& area, double devicePixelRatio);
    void saveLastViewInformation(bool inCursor);
    void saveLastPoint(bool inCursor);
    QRectF lastPageViewFrame() const { return m_lastPageViewFrame; }
    QSizeF lastScrollViewSize() const { return m_lastScrollViewSize; }
    // A pinch starts: bounds its magnification. A pinch ends: turns it into a zoom factor and a
    // scaling option for the viewer.
    void updateMagnification();
    void updatePageViewScaleFactor();
    QPointF getRecenterScrollPoint() const;
    void recenterPageView();
    void recenterPageViewAfterResize();
    bool imageIsExceedVisibleRect() const;
    // Where the mouse is, in global coordinates (QCursor::pos unless a test sets another source).
    void setCursorPositionProvider(std::function<QPoint()> provider) { m_cursorPosition = std::move(provider); }

    // ---- forwarded to the page view ----
    bool isDisplaySpread() const;
    bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const override;
    float currentZoomFactor() const override;
    QRectF centerImageRect() const;
    QRectF leftImageRect() const;
    QRectF rightImageRect() const;
    void startAnimationGif() override;
    bool containsAnimationGif() const override;
    bool autoStartAnimationGif() const override { return m_autoStartAnimationGif; }
    void setAutoStartAnimationGif(bool autoStart) override { m_autoStartAnimationGif = autoStart; }
    bool isPauseAnimationGif() const override;
    void setIsPauseAnimationGif(bool paused) override;
    void moveAnimationGifFrame(int direction) override;
    bool isQualityDown() const override;
    void setIsQualityDown(bool down) override;
    bool isAutoscroll() const;
    bool isSwipe() const;
    QPointF lastRightClickLocation() const;
    void displaySelectionAreaForCateogry(int area, int category);
    void hideSelectionArea() override;
    QImage getImageFromSelectionArea() const override;
    QRectF cropBox() const;
    void updateLoupe();
    QImage newLoupeImageWithSize(const QSizeF& size, const QPointF& point) override;
    void movePrevious(const QVariant& sender = {}) override;
    void moveNext(const QVariant& sender = {}) override;

    // ---- page transitions and swipe (pageViewControllerTransitions.cpp) ----
    // Directions: 1 the incoming page enters from below, 2 from above, 3 from the left, 4 from the
    // right. Transitions: 1 push, 2 fade, any other code swaps without animation.
    static constexpr int transitionDurationMs = 150;
    static constexpr int transitionFlagDelayMs = 50;
    void setAnimateImageAtCenterWithDirectionIsQuickLoading(
        const std::shared_ptr<ReadItem>& item, int direction, bool isQuickLoading);
    void setAnimateImageAtLeftAtRightWithDirectionIsQuickLoading(const std::shared_ptr<ReadItem>& left,
        const std::shared_ptr<ReadItem>& right, int direction, bool isQuickLoading);
    void prepareNewScrollViewForAnimationDirection(int direction);
    // The incoming scroll view's starting origin, y-up in the view's own coordinates.
    QPointF getInitialPoint(int direction) const;
    // The handler is called exactly once: YES at the normal end, NO at once when a scroll view is
    // missing, NO when the controller goes mid-transition. Not at all once the viewer is gone.
    void animateWithTransitionWithDirectionWithCompletionHandler(
        int transition, int direction, std::function<void(bool)> completionHandler);
    void animate(float amount, int direction);
    // NO: the swipe was cancelled and slides back; YES: the incoming page stays.
    void finishiAnimation(bool completed);
    bool isTransition() const { return m_isTransition; }
    void setIsTransition(bool transition);
    void setIsTransitionWithDelay(bool transition) { setIsTransition(transition); }
    void pauseAnimationGifInScrollView(tavoScrollView* scrollView);
    QPointF backScrollPoint() const { return m_backScrollPoint; }
    int initialDireciton() const { return m_initialDireciton; }
    // The running transition or swipe slide-back (tests drive them with setCurrentTime).
    QVariantAnimation* transitionAnimation() const;
    QVariantAnimation* swipeCancelAnimation() const;
    fadeSnapshotView* fadeSnapshot() const;
    // A scroll view's frame origin, y-up in the view's coordinates, and placing it there.
    QPointF frameOrigin(const tavoScrollView* scrollView) const;
    void setFrameOrigin(tavoScrollView* scrollView, const QPointF& origin);
    // The incoming page's offset, in view sizes, for a swipe step in direction against the
    // direction it was prepared with.
    static int swipeOffset(int direction, int initialDirection);
    // Where a backward swipe in the zoom modes scrolls the incoming page, at p = amount + offset;
    // none over the first half of the swipe. bx is the back scroll point's x.
    static std::optional<double> backwardSwipeScrollX(int direction, double p, double bx);

    // ---- context menus and the right-clicked page (pageViewControllerMenus.cpp) ----
    QMenu* defaultContextMenu() const { return m_defaultContextMenu; }
    QMenu* sharingContextMenu() const { return m_sharingContextMenu; }
    QMenu* iconGeneratorContextMenu() const { return m_iconGeneratorContextMenu; }
    // The menu a right-click shows: the page menu, or the sharing or icon menu while those run.
    QMenu* currentContextMenu() const { return m_currentContextMenu; }
    void setupDefaultContextMenu();
    void setupSharingContextMenu();
    void setupIconGeneratorContextMenu();
    // The index of the page under the last right-click; -1 without a page view.
    qint64 rightClickedIndex() const;
    bool isValidIndex(qint64 index) const;
    void revealInFinderInRegion();
    void revealInBrowserInRegion();
    void deleteFileInRegion();
    void saveDocumentInRegion();
    void saveDocumentAtIndex(qint64 index);
    void toggleBookmarkInRegion();
    // Direction 0 clockwise, 1 counterclockwise; axis 0 horizontal, 1 vertical.
    void rotateImageWithDirectionInLocation(int direction, const QPointF& location);
    void flipImageWithAxisInLocation(int axis, const QPointF& location);
    void resetTransformInRegion();
    // "text: page title" for a valid right-clicked page; null otherwise.
    QString getRegionTitle(const QString& text) const;
    void toggleSpaceBetweenPages(const QVariant& sender) override;
    void changeSpaceBetweenPages(const QVariant& sender) override;
    void changeInitialScrollPosition(const QVariant& sender);
    bool validateMenuItem(QAction* item) override;
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    displayViewerInterface* viewerOfView() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    displayViewerInterface* viewer() const;
    void makeContextMenus();
    bool showContextMenu(QContextMenuEvent* event);
    // The right-clicked page belongs to the current local source (the only files a delete may touch).
    bool isClickedPageInCurrentSource(qint64 index) const;
    bool isBackwardDirection(int direction) const;
    void prepareNewScrollView(int direction);
    void endTransition();
    void endSwipeCancel();
    void stopRunningAnimations();
    void releaseScrollView(tavoScrollView* scrollView);

    QPointer<tavoScrollView> m_scrollView;
    QPointer<tavoScrollView> m_newScrollView;
    QPointer<QMenu> m_defaultContextMenu;
    QPointer<QMenu> m_sharingContextMenu;
    QPointer<QMenu> m_iconGeneratorContextMenu;
    QPointer<QMenu> m_currentContextMenu;
    QList<QMetaObject::Connection> m_scrollConnections;
    platform::UserDefaults::Token m_settingObserver = 0;
    // Repaints when a shown page's bitmap was made again at a new size.
    quint64 m_remadeObserver = 0;
    qint64 m_animatedIndex = 0;
    qint64 m_initialScrollPosition = 0;
    int m_initialDireciton = 0;
    QPointF m_backScrollPoint;
    QPointF m_originalScrollViewBackPoint;
    QPointF m_newScrollViewBackPoint;
    percentagePointStruct m_lastPercentageCenterPoint;
    QSizeF m_lastScrollViewSize;
    // A live resize tells the viewer its page area once the size has held a moment: pages are made
    // again for the settled size, drawn scaled from their old bitmaps meanwhile.
    QTimer* m_drawBoxSettle = nullptr;
    QSize m_publishedBox;
    QRectF m_lastPageViewFrame;
    QRectF m_originalVisibleRect;
    QSizeF m_changedSize;
    QPointF m_lastDeltaPoint;
    bool m_canRepositionInCursor = false;
    bool m_isInitialSetting = false;
    bool m_isTransition = false;
    bool m_autoStartAnimationGif = false;
    bool m_isPinned = false;
    std::function<QPoint()> m_cursorPosition;
    std::function<void(bool)> m_transitionHandler;
    QPointer<QVariantAnimation> m_transitionAnimation;
    QPointer<QVariantAnimation> m_swipeCancelAnimation;
    QPointer<fadeSnapshotView> m_fadeSnapshot;
    QPointer<tavoScrollView> m_outgoingScrollView;
    // A transition has started and its end steps have not run yet.
    bool m_transitionPending = false;
};
