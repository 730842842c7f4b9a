#pragma once

#include "app/tavoDefaultTypeViewController.h"
#include "app/viewPointReset.h"
#include "display/displayViewCtrProtocol.h"
#include "display/tavoScrollView.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

#include <QMenu>
class ReadItem;
class displayViewerInterface;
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

    // ---- resize memory ----
    void resizePageView();
    void saveLastViewInformation(bool inCursor);
    void saveLastPoint(bool inCursor);
    QRectF lastPageViewFrame() const { return m_lastPageViewFrame; }
    QSizeF lastScrollViewSize() const { return m_lastScrollViewSize; }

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
    QRectF cropBox() const;
    void updateLoupe();
    void movePrevious(const QVariant& sender = {}) override;
    void moveNext(const QVariant& sender = {}) override;

    // ---- page transitions (until they are built: render in place, complete at once) ----
    void setAnimateImageAtCenterWithDirectionIsQuickLoading(
        const std::shared_ptr<ReadItem>& item, int direction, bool isQuickLoading);
    void setAnimateImageAtLeftAtRightWithDirectionIsQuickLoading(const std::shared_ptr<ReadItem>& left,
        const std::shared_ptr<ReadItem>& right, int direction, bool isQuickLoading);
    // The handler is called with YES on the main queue, exactly once, on every path.
    void animateWithTransitionWithDirectionWithCompletionHandler(
        int transition, int direction, std::function<void(bool)> completionHandler);
    void animate(float amount, int direction);
    void finishiAnimation(bool completed);
    bool isTransition() const { return m_isTransition; }
    void setIsTransition(bool transition);
    void pauseAnimationGifInScrollView(tavoScrollView* scrollView);

    // The three context menus: empty holders until the page area's menus are built.
    QMenu* defaultContextMenu() const { return m_defaultContextMenu; }
    QMenu* sharingContextMenu() const { return m_sharingContextMenu; }
    QMenu* iconGeneratorContextMenu() const { return m_iconGeneratorContextMenu; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    displayViewerInterface* viewer() const;
    bool isBackwardDirection(int direction) const;

    QPointer<tavoScrollView> m_scrollView;
    QPointer<tavoScrollView> m_newScrollView;
    QPointer<QMenu> m_defaultContextMenu;
    QPointer<QMenu> m_sharingContextMenu;
    QPointer<QMenu> m_iconGeneratorContextMenu;
    QList<QMetaObject::Connection> m_scrollConnections;
    platform::UserDefaults::Token m_settingObserver = 0;
    qint64 m_animatedIndex = 0;
    qint64 m_initialScrollPosition = 0;
    int m_initialDireciton = 0;
    QPointF m_backScrollPoint;
    QPointF m_originalScrollViewBackPoint;
    QPointF m_newScrollViewBackPoint;
    percentagePointStruct m_lastPercentageCenterPoint;
    QSizeF m_lastScrollViewSize;
    QRectF m_lastPageViewFrame;
    QRectF m_originalVisibleRect;
    QSizeF m_changedSize;
    QPointF m_lastDeltaPoint;
    bool m_canRepositionInCursor = false;
    bool m_isInitialSetting = false;
    bool m_isTransition = false;
    bool m_autoStartAnimationGif = false;
    bool m_isPinned = false;
};
