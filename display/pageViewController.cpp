/*
 * Puts single pages or spreads into a scroll view, places the view point and decides whether
 * paging scrolls or turns the page. Rendering picks the current or the incoming scroll view,
 * stores the items in its page view, then sizes and redraws it through updatePageView. Scroll
 * signals from the current view feed the saved centre point, which the next page can take over in
 * place of a starting corner. The scroll view follows its container through the event filter only
 * while it is pinned. Page view and viewer are looked up on each use and may be null, so the
 * methods fall back to doing nothing or to a neutral value.
 */
#include "display/pageViewController.h"

#include "display/displayViewerInterface.h"
#include "display/tavoContentView.h"
#include "display/tavoPageView.h"
#include "display/tavoScrollViewAnimation.h"
#include "document/ReadItem.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

#include <cmath>
#include <utility>

namespace {

const QString initialScrollPositionKey = QStringLiteral("initialScrollPosition");

// Two different objects can stand for the same page, so path and index decide when the pointers
// differ. Null matches nothing, not even another null, which keeps an empty side of a spread from
// counting as a displayed item.
bool sameItem(const std::shared_ptr<ReadItem>& a, const std::shared_ptr<ReadItem>& b)
{
    if (!a || !b)
        return false;
    return a == b || (a->normalizedFullPath() == b->normalizedFullPath() && a->indexNumber() == b->indexNumber());
}

} // namespace

pageViewController::pageViewController(const QRect& frame, QObject* parent)
    : tavoDefaultTypeViewController(parent)
{
    auto* view = new QWidget;
    view->setAttribute(Qt::WA_NoSystemBackground);
    view->setGeometry(frame);
    // The filter is what keeps the scroll view filling this widget later on; no layout does it.
    view->installEventFilter(this);
    setView(view);
    m_defaultContextMenu = new QMenu(view);
    m_sharingContextMenu = new QMenu(view);
    m_iconGeneratorContextMenu = new QMenu(view);
    makeContextMenus();

    auto* scroll = new tavoScrollView(QRect(QPoint(0, 0), frame.size()), view);
    m_scrollView = scroll;
    setDefaultConstraintsOfScrollView();
    m_lastScrollViewSize = QSizeF(0, 0);
    m_autoStartAnimationGif = true;
    // Connected after the first placement, so the geometry set above does not run the resize
    // handler during construction.
    updateObserverAtScrollView(scroll);

    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QPointer<pageViewController> self(this);
    m_remadeObserver = platform::NotificationCenter::defaultCenter().addObserver(QStringLiteral("didRemakeKeptBitmap"),
        nullptr, [self](const platform::Notification& note) {
            // Kept as a bare address and only compared, never dereferenced, because the object may
            // be gone by the time the posted task runs.
            const void* remade = note.object();
            platform::postToMainThread([self, remade] {
                // The controller can be destroyed between posting and running, so the guarded
                // pointer is tested again here on the main thread.
                tavoPageView* page = self ? self->pageView() : nullptr;
                if (page
                    && (remade == page->centerItem().get() || remade == page->leftItem().get()
                        || remade == page->rightItem().get()))
                    page->updateDisplay();
            });
        });
    m_settingObserver = defaults.observe(initialScrollPositionKey, [self](const QVariant&, const QVariant&) {
        if (!self)
            return;
        self->checkInitialScrollPosition();
        // Ends the first-page exception: with the setting at 1, the next page placed takes the
        // saved centre instead of a starting corner.
        self->m_isInitialSetting = false;
    });
    m_initialScrollPosition = defaults.integerForKey(initialScrollPositionKey);
    checkInitialScrollPosition();
    // Set last, so that the first page placed under setting 1 starts at a corner; no earlier page
    // has left a meaningful centre to restore.
    m_isInitialSetting = true;
}

pageViewController::~pageViewController()
{
    // A turn cut short still answers, so the viewer's queue of turns goes on.
    stopRunningAnimations();
    // Flag and handler are both cleared before the call, so a handler that leads back into this
    // object cannot be answered twice. Without a viewer nobody is left to answer, and the handler
    // is dropped.
    if (std::exchange(m_transitionPending, false)) {
        std::function<void(bool)> handler = std::exchange(m_transitionHandler, nullptr);
        if (handler && viewer())
            handler(false);
    }
    removeScrollViewObservers();
    platform::UserDefaults::standard().removeObserver(m_settingObserver);
    platform::NotificationCenter::defaultCenter().removeObserver(m_remadeObserver);
    pauseAnimationGifInScrollView(m_scrollView);
    pauseAnimationGifInScrollView(m_newScrollView);
}

// Resolved from the view at each call, so the result can change or become null when the view
// leaves its window; callers test it each time.
displayViewerInterface* pageViewController::viewer() const
{
    return displayViewerInterface::viewerOf(view());
}

// Only the container is moved; a change of size reaches the scroll view through the Resize event
// handled in eventFilter, provided it is pinned.
void pageViewController::updateWithFrame(const QRect& frame)
{
    if (QWidget* v = view())
        v->setGeometry(frame);
}

void pageViewController::viewDidLoad()
{
    tavoDefaultTypeViewController::viewDidLoad();
}

// Besides placing the scroll view once, this sets the flag that makes eventFilter repeat the
// placement at every later resize of the container.
void pageViewController::setDefaultConstraintsOfScrollView()
{
    if (!view() || !m_scrollView)
        return;
    m_isPinned = true;
    m_scrollView->setGeometry(view()->rect());
}

// The resize is acted on but still passed to the base class, while a context menu event ends here
// with the answer of showContextMenu. Unpinned scroll views are left where they are, so a resize
// does not override frames set by hand.
bool pageViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize && m_isPinned && m_scrollView)
        m_scrollView->setGeometry(view()->rect());
    if (watched == view() && event->type() == QEvent::ContextMenu)
        return showContextMenu(static_cast<QContextMenuEvent*>(event));
    return tavoDefaultTypeViewController::eventFilter(watched, event);
}

// Stores the pointer only: signals stay connected to the former scroll view until
// updateObserverAtScrollView is called, and the new one is not placed here.
void pageViewController::setScrollView(tavoScrollView* scrollView)
{
    m_scrollView = scrollView;
}

void pageViewController::setNewScrollView(tavoScrollView* scrollView)
{
    m_newScrollView = scrollView;
}

// Promotes the incoming scroll view to current. The former one is neither hidden nor deleted here,
// and its signals stay connected, so a caller must release it and call updateObserverAtScrollView.
void pageViewController::replaceScrollViewWithNewScrollView()
{
    m_scrollView = m_newScrollView;
    m_newScrollView = nullptr;
}

void pageViewController::removeNewScrollView()
{
    if (!m_newScrollView)
        return;
    // Deletion waits for the event loop, so the widget is hidden at once to leave the screen now.
    // Clearing the pointer makes later rendering fall back to the current scroll view.
    m_newScrollView->hide();
    m_newScrollView->deleteLater();
    m_newScrollView = nullptr;
}

tavoPageView* pageViewController::pageView() const
{
    return m_scrollView ? m_scrollView->documentView() : nullptr;
}

tavoPageView* pageViewController::newPageView() const
{
    return m_newScrollView ? m_newScrollView->documentView() : nullptr;
}

void pageViewController::removeScrollViewObservers()
{
    for (const QMetaObject::Connection& c : m_scrollConnections)
        disconnect(c);
    m_scrollConnections.clear();
}

void pageViewController::updateObserverAtScrollView(tavoScrollView* scrollView)
{
    // Dropping the old connections first keeps a repeated call from doubling the handlers, and
    // means one scroll view at most is observed. Passing null just detaches.
    removeScrollViewObservers();
    if (!scrollView)
        return;
    // The current scroll view's own signals stand for bounds and frame changes of any view.
    m_scrollConnections.append(connect(scrollView, &tavoScrollView::scrolled, this, [this] { didScroll(); }));
    m_scrollConnections.append(connect(scrollView, &tavoScrollView::resized, this, [this] { resizePageView(); }));
    m_scrollConnections.append(
        connect(scrollView, &tavoScrollView::willStartLiveMagnify, this, [this] { updateMagnification(); }));
    m_scrollConnections.append(
        connect(scrollView, &tavoScrollView::didEndLiveMagnify, this, [this] { updatePageViewScaleFactor(); }));
}

// ---- putting pages on screen ----

tavoScrollView* pageViewController::getTargetScrollViewIsQuickLoading(bool isQuickLoading) const
{
    // Quick loading stays on the current scroll view even while an incoming one exists; a full
    // render goes to the incoming one when there is one.
    if (!isQuickLoading && m_newScrollView)
        return m_newScrollView;
    return m_scrollView;
}

// During an animated page change the view point is left alone here. A missing viewer counts as not
// animated, so an initial setting still resets it.
bool pageViewController::canResetViewPointAtInitialSetting(bool isInitialSetting) const
{
    if (!isInitialSetting)
        return false;
    const displayViewerInterface* v = viewer();
    return !(v && v->pageViewIsAnimated());
}

void pageViewController::renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(
    const std::shared_ptr<ReadItem>& item, bool isInitialSetting, bool isQuickLoading, bool isForward)
{
    renderImageAtCenterToViewIsQuickLoading(item, getTargetScrollViewIsQuickLoading(isQuickLoading), isQuickLoading);
    if (canResetViewPointAtInitialSetting(isInitialSetting))
        resetViewPointInScrollViewIsFoward(m_scrollView, isForward);
}

void pageViewController::renderImageAtLeftAtRightIsInitialSettingIsQuickLoadingIsForward(
    const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right, bool isInitialSetting,
    bool isQuickLoading, bool isForward)
{
    renderImageAtLeftAtRightToViewIsQuickLoading(
        left, right, getTargetScrollViewIsQuickLoading(isQuickLoading), isQuickLoading);
    if (canResetViewPointAtInitialSetting(isInitialSetting))
        resetViewPointInScrollViewIsFoward(m_scrollView, isForward);
}

void pageViewController::renderImageAtCenterToViewIsQuickLoading(
    const std::shared_ptr<ReadItem>& item, tavoScrollView* view, bool isQuickLoading)
{
    tavoPageView* page = view ? view->documentView() : nullptr;
    if (!page)
        return;
    // Paused before the items change; the new item is started below only if it is an animation
    // file.
    page->setIsPauseAnimationGif(true);
    page->setCenterItem(item);
    if (m_autoStartAnimationGif) {
        if (tavoPageView::isAnimationFile(item.get()))
            page->startAnimationGif(item.get());
    } else {
        // A false value holds back a single render: it is set to true again here, so the following
        // page starts its animation by itself.
        m_autoStartAnimationGif = true;
    }
    page->setIsUsingQuickLoadImage(isQuickLoading);
    updatePageView(page, false);
}

void pageViewController::renderImageAtLeftAtRightToViewIsQuickLoading(const std::shared_ptr<ReadItem>& left,
    const std::shared_ptr<ReadItem>& right, tavoScrollView* view, bool isQuickLoading)
{
    tavoPageView* page = view ? view->documentView() : nullptr;
    if (!page)
        return;
    page->setIsPauseAnimationGif(true);
    page->setLeftItem(left);
    page->setRightItem(right);
    if (m_autoStartAnimationGif) {
        // Each side is tested separately, so a spread with one animated and one still page starts
        // just the animated one.
        for (const std::shared_ptr<ReadItem>& item : { left, right }) {
            if (tavoPageView::isAnimationFile(item.get()))
                page->startAnimationGif(item.get());
        }
    } else {
        m_autoStartAnimationGif = true;
    }
    page->setIsUsingQuickLoadImage(isQuickLoading);
    updatePageView(page, true);
}

void pageViewController::updatePageView(tavoPageView* pageView, bool spread)
{
    if (!pageView)
        return;
    // The order matters: the mode is set before the frame is computed, and the redraw comes last,
    // so it is asked for with the final mode and size.
    pageView->setIsRenderSpread(spread);
    pageView->resizePageViewFrame();
    pageView->updateDisplay();
    // Other pages on screen, or the same at another zoom: what they keep may change.
    publishPageDrawBox();
}

void pageViewController::updateWithResizeFrame(bool resize)
{
    const displayViewerInterface* v = viewer();
    // While history is being restored neither the size nor the display is touched.
    if (v && v->isRestoringHistory())
        return;
    tavoPageView* page = pageView();
    if (!page)
        return;
    // With resize true the page is fitted again in the mode it already has; otherwise its frame
    // stays and it is only redrawn.
    if (resize)
        updatePageView(page, page->isRenderSpread());
    else
        page->updateDisplay();
}

void pageViewController::redrawPageView()
{
    if (tavoPageView* page = pageView())
        page->updateDisplay();
}

// ---- view point ----

void pageViewController::resetViewPointInScrollViewIsFoward(tavoScrollView* scrollView, bool isForward)
{
    if (scrollView)
        resetViewPointAtPageView(scrollView->documentView(), isForward);
}

// A page entering from the left (3) goes back in left-to-right reading, one from the right (4) in
// right-to-left. Vertical directions give false in both.
bool pageViewController::isBackwardDirection(int direction) const
{
    const displayViewerInterface* v = viewer();
    const bool rtl = v && v->isRtl();
    return (direction == 3 && !rtl) || (direction == 4 && rtl);
}

void pageViewController::resetViewPointAtPageView(tavoPageView* pageView, bool isForward)
{
    tavoScrollView* scroll = pageView ? pageView->enclosingScrollView() : nullptr;
    if (!scroll)
        return;
    if (platform::UserDefaults::standard().integerForKey(initialScrollPositionKey) == 1) {
        // The exception is used up by the first page: it falls through to the corner placement
        // below, and later pages keep the relative centre of the page before.
        if (!m_isInitialSetting) {
            recenterWithPercentageCenterPoint(scroll, m_lastPercentageCenterPoint);
            return;
        }
        m_isInitialSetting = false;
    }
    const displayViewerInterface* v = viewer();
    const bool rtl = v && v->isRtl();
    // Going backward flips the reading direction that is passed on. In a left-to-right document,
    // forward passes false and backward passes true; in a right-to-left one it is the reverse.
    resetViewPointWithRtl(scroll, isForward ? rtl : !rtl);
}

void pageViewController::checkInitialScrollPosition()
{
    if (m_initialScrollPosition == 1)
        saveLastPercentageCenterPoint();
}

void pageViewController::saveLastPercentageCenterPoint()
{
    const tavoPageView* page = pageView();
    if (!page || !m_scrollView)
        return;
    const QSizeF frame = page->frameSize();
    // An empty frame would mean dividing by zero below, so the last usable centre is kept.
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const QRectF visible = m_scrollView->documentVisibleRect();
    // Stored as a fraction so it carries over to pages of another size: a visible centre at 300 on
    // a page 1200 wide gives 0.25, which is 500 on a page 2000 wide.
    m_lastPercentageCenterPoint.x = float(visible.center().x() / frame.width());
    m_lastPercentageCenterPoint.y = float(visible.center().y() / frame.height());
}

void pageViewController::didScroll()
{
    saveLastPercentageCenterPoint();
    updateLoupe();
}

// Option 0 shows no scrollers and turns elasticity off, 1 allows vertical scrolling only, 2 and 4
// allow both. Another code leaves the scrollers as they are, yet the draw box is still published.
void pageViewController::setScrollViewWithOption(int option)
{
    if (!m_scrollView)
        return;
    switch (option) {
    case 0:
        m_scrollView->setHasVerticalScroller(false);
        m_scrollView->setHasHorizontalScroller(false);
        setDefaultScrollerSettingWithElasticity(false);
        break;
    case 1:
        m_scrollView->setHasVerticalScroller(true);
        m_scrollView->setHasHorizontalScroller(false);
        setDefaultScrollerSettingWithElasticity(true);
        break;
    case 2:
    case 4:
        m_scrollView->setHasVerticalScroller(true);
        m_scrollView->setHasHorizontalScroller(true);
        setDefaultScrollerSettingWithElasticity(true);
        break;
    default:
        break;
    }
    publishPageDrawBox();
}

void pageViewController::setDefaultScrollerSettingWithElasticity(bool elasticity)
{
    if (m_scrollView)
        m_scrollView->setElasticity(elasticity, elasticity);
}

// Brings the current scroll view back to its resting state: scrollers for the viewer's scaling
// option, or for option 0 without a viewer, and pinned to the container again.
void pageViewController::completeAnimationProcess()
{
    const displayViewerInterface* v = viewer();
    setScrollViewWithOption(v ? v->scalingOption() : 0);
    setDefaultConstraintsOfScrollView();
}

// ---- paging ----

std::optional<QPointF> pageViewController::pageUpTarget(const QRectF& v, const QRectF& b, bool rtl)
{
    // Y grows upward, so this is the part of the page still hidden above. Truncation makes less
    // than two units count as the top. On a page 1000 high with 400 visible from y 300, 300
    // remain: 700 is capped to 600, the highest origin that stays on the page.
    if (std::trunc(b.y() + b.height() - (v.y() + v.height())) > 1.0)
        return QPointF(v.x(), std::min(v.y() + v.height(), b.height() - v.height()));
    if (!rtl) {
        if (std::trunc(v.x()) <= 1.0)
            return std::nullopt;
        // At the top, going back means the column before, entered at its bottom (y 0). The clamp
        // keeps a last, narrower step on the page.
        return QPointF(std::max(0.0, v.x() - v.width()), 0);
    }
    // Right-to-left mirrors this: the column before lies to the right, and reaching the right edge
    // to within two units means the page must be turned.
    if (std::trunc(v.x() + v.width() - b.width()) >= -1.0)
        return std::nullopt;
    return QPointF(std::min(v.x() + v.width(), b.width() - v.width()), 0);
}

std::optional<QPointF> pageViewController::pageDownTarget(const QRectF& v, const QRectF& b, bool rtl)
{
    // Anything from one unit above the bottom still scrolls down, stopping at 0: with 400 visible
    // from y 600, successive calls give 200 and then 0.
    if (std::trunc(v.y()) > 0.0)
        return QPointF(v.x(), std::max(0.0, v.y() - std::round(v.height())));
    // The origin that shows the top of the page, where the next column begins; 0 when the page is
    // no higher than the visible area.
    const double top = std::max(0.0, std::round(b.height() - v.height()));
    if (!rtl) {
        if (std::trunc(v.x() + v.width() - b.width()) >= -1.0)
            return std::nullopt;
        // For a page 1000 wide with 400 visible, the columns start at 0, 400 and 600; the last
        // step is cut short at the right edge, and the call after it returns none.
        return QPointF(std::min(b.width() - v.width(), std::round(v.x() + v.width())), top);
    }
    if (std::round(v.x()) <= 0)
        return std::nullopt;
    return QPointF(std::max(0.0, std::round(v.x() - v.width())), top);
}

void pageViewController::scrollUpWithAnimation(bool animated)
{
    tavoPageView* page = pageView();
    if (!page || !m_scrollView)
        return;
    const displayViewerInterface* v = viewer();
    const std::optional<QPointF> target
        = pageUpTarget(m_scrollView->documentVisibleRect(), page->bounds(), v && v->isRtl());
    // No target means the page has nothing more to show in this direction, so the viewer is asked
    // to turn it.
    if (!target) {
        movePrevious();
        return;
    }
    if (animated)
        tavoScrollViewAnimation::animatedScrollToPoint(*target, m_scrollView);
    else
        m_scrollView->scrollToPoint(*target);
}

void pageViewController::scrollDownWithAnimation(bool animated)
{
    tavoPageView* page = pageView();
    if (!page || !m_scrollView)
        return;
    const displayViewerInterface* v = viewer();
    const std::optional<QPointF> target
        = pageDownTarget(m_scrollView->documentVisibleRect(), page->bounds(), v && v->isRtl());
    if (!target) {
        moveNext();
        return;
    }
    if (animated)
        tavoScrollViewAnimation::animatedScrollToPoint(*target, m_scrollView);
    else
        m_scrollView->scrollToPoint(*target);
}

// ---- forwarded to the page view ----

bool pageViewController::isDisplaySpread() const
{
    const tavoPageView* page = pageView();
    return page && page->isRenderSpread();
}

bool pageViewController::isDisplayedItem(const std::shared_ptr<ReadItem>& item) const
{
    const tavoPageView* page = pageView();
    if (!page || !item)
        return false;
    // The mode decides which slots count: in a spread the centre item is ignored, and on a single
    // page the side items are.
    if (page->isRenderSpread())
        return sameItem(item, page->leftItem()) || sameItem(item, page->rightItem());
    return sameItem(item, page->centerItem());
}

float pageViewController::currentZoomFactor() const
{
    const tavoPageView* page = pageView();
    return page ? page->currentZoomFactor() : 0;
}

QRectF pageViewController::centerImageRect() const
{
    const tavoPageView* page = pageView();
    return page ? page->centerImageRect() : QRectF();
}

QRectF pageViewController::leftImageRect() const
{
    const tavoPageView* page = pageView();
    return page ? page->leftImageRect() : QRectF();
}

QRectF pageViewController::rightImageRect() const
{
    const tavoPageView* page = pageView();
    return page ? page->rightImageRect() : QRectF();
}

void pageViewController::startAnimationGif()
{
    tavoPageView* page = pageView();
    if (!page)
        return;
    if (page->isRenderSpread()) {
        for (const std::shared_ptr<ReadItem>& item : { page->leftItem(), page->rightItem() }) {
            if (tavoPageView::isAnimationFile(item.get()))
                page->startAnimationGif(item.get());
        }
    } else if (tavoPageView::isAnimationFile(page->centerItem().get())) {
        page->startAnimationGif(page->centerItem().get());
    }
}

bool pageViewController::containsAnimationGif() const
{
    const tavoPageView* page = pageView();
    return page && page->containsAnimationGif();
}

bool pageViewController::isPauseAnimationGif() const
{
    const tavoPageView* page = pageView();
    return page && page->isPauseAnimationGif();
}

void pageViewController::setIsPauseAnimationGif(bool paused)
{
    if (tavoPageView* page = pageView())
        page->setIsPauseAnimationGif(paused);
}

void pageViewController::moveAnimationGifFrame(int direction)
{
    if (tavoPageView* page = pageView())
        page->moveAnimationGifFrame(direction);
}

bool pageViewController::isQualityDown() const
{
    const tavoPageView* page = pageView();
    return page && page->isQualityDown();
}

void pageViewController::setIsQualityDown(bool down)
{
    tavoPageView* page = pageView();
    // Set only on a real change, so repeated calls with the same value do not reach the page view.
    if (page && page->isQualityDown() != down)
        page->setIsQualityDown(down);
}

bool pageViewController::isAutoscroll() const
{
    const tavoPageView* page = pageView();
    return page && page->isAutoscroll();
}

bool pageViewController::isSwipe() const
{
    // The incoming page is asked as well, since either of the two may be the one that reports the
    // swipe.
    if (const tavoPageView* incoming = newPageView(); incoming && incoming->isSwipe())
        return true;
    const tavoPageView* page = pageView();
    return page && page->isSwipe();
}

QPointF pageViewController::lastRightClickLocation() const
{
    return m_scrollView ? m_scrollView->lastRightClickLocation() : QPointF();
}

void pageViewController::displaySelectionAreaForCateogry(int area, int category)
{
    tavoPageView* page = pageView();
    if (!page)
        return;
    // Only category 2 turns selecting on, and it does so before the layer is shown;
    // hideSelectionArea turns it off again.
    if (category == 2)
        page->setIsSelecting(true);
    page->displaySelectionLayer(area);
}

void pageViewController::hideSelectionArea()
{
    tavoPageView* page = pageView();
    if (!page)
        return;
    if (page->isSelecting())
        page->setIsSelecting(false);
    page->hideSelectionLayer();
}

QImage pageViewController::getImageFromSelectionArea() const
{
    tavoPageView* page = pageView();
    return page ? page->getImageFromSelectionBox() : QImage();
}

QRectF pageViewController::cropBox() const
{
    const tavoPageView* page = pageView();
    return page ? page->selectionBox() : QRectF();
}

QImage pageViewController::newLoupeImageWithSize(const QSizeF& size, const QPointF& point)
{
    tavoPageView* page = pageView();
    return page ? page->newLoupeImageWithSize(size, point) : QImage();
}

void pageViewController::updateLoupe()
{
    if (displayViewerInterface* v = viewer())
        v->updateLoupe(nullptr);
}

void pageViewController::movePrevious(const QVariant&)
{
    if (displayViewerInterface* v = viewer())
        v->movePreviousFromSubView(this);
}

void pageViewController::moveNext(const QVariant&)
{
    if (displayViewerInterface* v = viewer())
        v->moveNextFromSubView(this);
}

// ---- page transitions ----

void pageViewController::setIsTransition(bool transition)
{
    if (transition == m_isTransition)
        return;
    // Stored before the toolbar is validated, so that a validation asking isTransition sees the
    // new value.
    m_isTransition = transition;
    if (displayViewerInterface* v = viewer())
        v->validateToolbar();
}

// Accepts null, so the destructor can pass both scroll views without knowing whether an incoming
// one exists.
void pageViewController::pauseAnimationGifInScrollView(tavoScrollView* scrollView)
{
    tavoPageView* page = scrollView ? scrollView->documentView() : nullptr;
    if (page && page->containsAnimationGif())
        page->setIsPauseAnimationGif(true);
}
