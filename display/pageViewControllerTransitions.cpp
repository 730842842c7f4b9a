// The page area's animated page turns: the incoming scroll view next to the current one, the push
// and fade transitions that run by themselves, and the swipe that follows a gesture step by step.
// Positions are y-up in the view's own coordinates; widgets are placed through setFrameOrigin.
#include "display/pageViewController.h"

#include "display/displayViewerInterface.h"
#include "display/fadeSnapshotView.h"
#include "display/tavoPageView.h"
#include "platform/DispatchQueue.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Ease-in-ease-out: the cubic Bézier (0.42, 0), (0.58, 1).
QEasingCurve easeInEaseOut()
{
    // The segment has to end at (1, 1) for the curve to reach full progress. It is symmetric, so
    // half the time gives half the way.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Gives from at t = 0 and to at t = 1. From (0, -600) to (0, 0), t = 0.25 gives (0, -450).
QPointF lerpPoint(const QPointF& from, const QPointF& to, double t)
{
    return from + (to - from) * t;
}

// A 0 → 1 animation of the turn's length that calls step with its progress.
QVariantAnimation* makeProgressAnimation(QObject* parent, std::function<void(double)> step)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(pageViewController::transitionDurationMs);
    animation->setEasingCurve(easeInEaseOut());
    // The parent is the context of this connection, so the steps end with the parent, and
    // animation->disconnect(parent) silences them together with the finished handler.
    QObject::connect(animation, &QVariantAnimation::valueChanged, parent,
        [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    return animation;
}

// Moves a running (or paused) animation to its end, so its finished handler runs now.
void jumpToEnd(QVariantAnimation* animation)
{
    // Null and already stopped animations are ignored, so callers need not ask whether one is
    // running.
    if (!animation)
        return;
    if (animation->state() == QAbstractAnimation::Paused)
        animation->resume();
    // Reaching the duration sends the last step with progress 1, stops the animation and emits
    // finished, all before this call returns.
    if (animation->state() == QAbstractAnimation::Running)
        animation->setCurrentTime(animation->duration());
}

} // namespace

// ---- geometry ----

QPointF pageViewController::frameOrigin(const tavoScrollView* scrollView) const
{
    // Qt measures y downwards from the top, while these origins are the lower left corner measured
    // upwards. In a view 600 high, a scroll view of the same height moved down to y = 100 has the
    // origin y = 600 - 100 - 600 = -100.
    if (!scrollView || !view())
        return QPointF(0, 0);
    return QPointF(scrollView->x(), view()->height() - scrollView->y() - scrollView->height());
}

// The inverse of frameOrigin, rounded to whole pixels.
void pageViewController::setFrameOrigin(tavoScrollView* scrollView, const QPointF& origin)
{
    // Infinite or NaN values are refused, since lround has no defined result for them.
    if (!scrollView || !view() || !std::isfinite(origin.x()) || !std::isfinite(origin.y()))
        return;
    scrollView->move(
        int(std::lround(origin.x())), int(std::lround(view()->height() - origin.y() - scrollView->height())));
}

QPointF pageViewController::getInitialPoint(int direction) const
{
    // Scroll views live in the view's own coordinates, so its origin there is (0, 0).
    const QSizeF size = view() ? QSizeF(view()->size()) : QSizeF();
    // The incoming page starts one full view away: below for 1, above for 2, left for 3, right for
    // 4, and in place for other values. In a view of 800 by 600, direction 1 gives (0, -600) and
    // direction 4 gives (800, 0).
    switch (direction) {
    case 1:
        return QPointF(0, -size.height());
    case 2:
        return QPointF(0, size.height());
    case 3:
        return QPointF(-size.width(), 0);
    case 4:
        return QPointF(size.width(), 0);
    default:
        return QPointF(0, 0);
    }
}

// The distance from the current page to the incoming one, in view lengths. It keeps the incoming
// page on the side where it was prepared when the gesture turns round: prepared with 3, the offset
// is -1 for direction 3 and for 4.
int pageViewController::swipeOffset(int direction, int initialDirection)
{
    switch (direction) {
    case 1:
        return initialDirection == 1 ? -1 : 1;
    case 2:
        return initialDirection == 2 ? 1 : -1;
    case 3:
        return initialDirection == 3 ? -1 : 1;
    case 4:
        return initialDirection == 4 ? 1 : -1;
    default:
        return 0;
    }
}

// p is the incoming page's position in view widths and bx the far scroll position. No value means
// the scroll position should stay as it is.
std::optional<double> pageViewController::backwardSwipeScrollX(int direction, double p, double bx)
{
    if (direction != 3 && direction != 4)
        return std::nullopt;
    // Turns the position into progress from 0 to 1: direction 3 arrives from -1, direction 4 from
    // 1.
    const double q = direction == 3 ? std::abs(p + 1) : std::abs(1 - p);
    // Written as a negation so that NaN is turned away too.
    if (!(q > 0.5))
        return std::nullopt;
    // Spreads the whole way over the second half. With bx = 400 and q = 0.6 the way travelled is
    // 80, so direction 3 scrolls to 320, moving towards 0, and direction 4 to 80, moving towards
    // 400.
    const double travelled = 2 * (q - 0.5) * bx;
    return direction == 3 ? bx - travelled : travelled;
}

QVariantAnimation* pageViewController::transitionAnimation() const
{
    return m_transitionAnimation;
}

QVariantAnimation* pageViewController::swipeCancelAnimation() const
{
    return m_swipeCancelAnimation;
}

fadeSnapshotView* pageViewController::fadeSnapshot() const
{
    return m_fadeSnapshot;
}

// ---- preparing the incoming page ----

void pageViewController::setAnimateImageAtCenterWithDirectionIsQuickLoading(
    const std::shared_ptr<ReadItem>& item, int direction, bool isQuickLoading)
{
    // The order matters: preparing ends an earlier turn and provides the view, rendering fills it,
    // and then the starting scroll position can be set on the finished content.
    prepareNewScrollView(direction);
    if (!m_newScrollView)
        return;
    renderImageAtCenterToViewIsQuickLoading(item, m_newScrollView, isQuickLoading);
    resetViewPointInScrollViewWithDirection(m_newScrollView, direction);
}

void pageViewController::setAnimateImageAtLeftAtRightWithDirectionIsQuickLoading(
    const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right, int direction, bool isQuickLoading)
{
    // Follows the same three steps as the single page, with two items in one scroll view.
    prepareNewScrollView(direction);
    if (!m_newScrollView)
        return;
    renderImageAtLeftAtRightToViewIsQuickLoading(left, right, m_newScrollView, isQuickLoading);
    resetViewPointInScrollViewWithDirection(m_newScrollView, direction);
}

void pageViewController::prepareNewScrollView(int direction)
{
    if (!view() || !m_scrollView)
        return;
    // A turn still animating ends first: its incoming view is about to be reused.
    jumpToEnd(m_transitionAnimation);
    // If an animation was running, its finished handler has already cleared the flag. This covers
    // a turn without an animation, whose swap is still waiting in the event loop.
    if (m_transitionPending)
        endTransition();
    // Ending a cancelled swipe removes its incoming view, so a fresh one is made below.
    jumpToEnd(m_swipeCancelAnimation);
    // Read after the earlier turns have ended, so it is a resting place and not a point on the
    // way. A cancelled swipe slides the current page back here.
    m_originalScrollViewBackPoint = frameOrigin(m_scrollView);
    if (!m_newScrollView) {
        // The view owns the new widget as its child. A child added to a visible parent stays
        // hidden until show is called.
        auto* incoming = new tavoScrollView(view()->rect(), view());
        incoming->show();
        m_newScrollView = incoming;
    }
    const displayViewerInterface* v = viewer();
    // Both pages are marked for the swipe; the page that stays is unmarked in finishiAnimation or
    // endSwipeCancel.
    if (v && v->isSwipeAnimated()) {
        if (tavoPageView* page = pageView())
            page->setIsSwipe(true);
        if (tavoPageView* incoming = newPageView())
            incoming->setIsSwipe(true);
    }
    prepareNewScrollViewForAnimationDirection(direction);
}

void pageViewController::prepareNewScrollViewForAnimationDirection(int direction)
{
    if (!m_newScrollView)
        return;
    // Frame origins drive both scroll views from here until the turn ends.
    m_isPinned = false;
    setScrollViewWithOption(0);
    setFrameOrigin(m_newScrollView, getInitialPoint(direction));
    m_newScrollView->raise();
    // The place a cancelled swipe sends the incoming page back to.
    m_newScrollViewBackPoint = getInitialPoint(direction);
    // swipeOffset compares later gesture directions with this one, so it must be set before the
    // first call of animate.
    m_initialDireciton = direction;
}

void pageViewController::resetViewPointInScrollViewWithDirection(tavoScrollView* scrollView, int direction)
{
    if (!scrollView)
        return;
    tavoPageView* page = scrollView->documentView();
    // Forward and backward turns differ in the flag given to resetViewPointAtPageView, so each
    // begins at its own end of the page.
    if (!isBackwardDirection(direction)) {
        resetViewPointAtPageView(page, true);
        return;
    }
    const displayViewerInterface* v = viewer();
    // In free zoom a backward swipe slides the page from its top-right start to the left.
    if (v && v->scalingOption() == 4)
        m_backScrollPoint = getResetViewPointWithRtl(scrollView, true);
    resetViewPointAtPageView(page, false);
}

// ---- transitions ----

void pageViewController::animateWithTransitionWithDirectionWithCompletionHandler(
    int transition, int direction, std::function<void(bool)> completionHandler)
{
    // Only one turn animates at a time: a running one ends before the next starts.
    jumpToEnd(m_transitionAnimation);
    if (m_transitionPending)
        endTransition();
    // The handler is called with false before this function returns, unlike a turn that runs,
    // which answers later.
    if (!view() || !m_scrollView || !m_newScrollView) {
        // The viewer's turns run one at a time: a turn that cannot run must still answer.
        if (completionHandler)
            completionHandler(false);
        return;
    }
    m_transitionHandler = std::move(completionHandler);
    m_transitionPending = true;
    setIsTransition(true);
    // Remembered separately because m_scrollView changes hands at the end of the turn, and
    // endTransition still has to release the old view.
    m_outgoingScrollView = m_scrollView;
    // The incoming page ends exactly where the current one stands now.
    const QPointF target = frameOrigin(m_scrollView);
    QPointer<pageViewController> self(this);

    if (transition == 1) {
        const QPointF incomingFrom = frameOrigin(m_newScrollView);
        const QPointF outgoingFrom = target;
        // Sideways turns push the old page out on the opposite side: in a view 800 wide, direction
        // 3 brings the new page from -800 to 0 and sends the old one from 0 to 800. In other
        // directions the old page stays and is covered.
        const bool outgoingMoves = direction == 3 || direction == 4;
        const QPointF outgoingTo = outgoingMoves ? getInitialPoint(direction == 3 ? 4 : 3) : target;
        // Guarded pointers, as either view may be deleted while the animation runs; setFrameOrigin
        // ignores null.
        QPointer<tavoScrollView> incoming = m_newScrollView;
        QPointer<tavoScrollView> outgoing = m_scrollView;
        QVariantAnimation* animation = makeProgressAnimation(
            this, [self, incoming, outgoing, incomingFrom, target, outgoingFrom, outgoingTo](double t) {
                if (!self)
                    return;
                self->setFrameOrigin(incoming, lerpPoint(incomingFrom, target, t));
                self->setFrameOrigin(outgoing, lerpPoint(outgoingFrom, outgoingTo, t));
            });
        connect(animation, &QAbstractAnimation::finished, this, [self] {
            if (self)
                self->endTransition();
        });
        m_transitionAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }

    if (transition == 2) {
        // The new page is in place at once; a picture of the old one, taken once, fades out above
        // it. Each frame blends that picture alone: the new page repaints from its picture cache.
        auto* snapshot = new fadeSnapshotView(m_scrollView->grab(), view());
        // The picture is taken before the old view is hidden and laid exactly over its place, so
        // the first frame looks unchanged.
        snapshot->setGeometry(m_scrollView->geometry());
        setFrameOrigin(m_newScrollView, target);
        m_scrollView->hide();
        snapshot->show();
        snapshot->raise();
        m_fadeSnapshot = snapshot;
        QPointer<fadeSnapshotView> fading = snapshot;
        QVariantAnimation* animation = makeProgressAnimation(this, [fading](double t) {
            if (fading)
                fading->setOpacity(1.0 - t);
        });
        connect(animation, &QAbstractAnimation::finished, this, [self] {
            if (self)
                self->endTransition();
        });
        m_transitionAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }

    // Any other code swaps the pages without an animation, on the next turn of the event loop.
    setFrameOrigin(m_newScrollView, target);
    // Queued so that the handler never runs before this call has returned, as with the animated
    // turns.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->endTransition();
        },
        Qt::QueuedConnection);
}

void pageViewController::endTransition()
{
    // Clearing the flag first makes a second call harmless, as both the finished signal and a
    // direct call from the next turn can lead here.
    if (!std::exchange(m_transitionPending, false))
        return;
    if (m_transitionAnimation) {
        // Disconnected before stopping, so neither another step nor the finished handler reaches
        // the controller.
        m_transitionAnimation->disconnect(this);
        m_transitionAnimation->stop();
    }
    // The picture goes now: nothing but this controller refers to it.
    delete m_fadeSnapshot.data();
    if (m_outgoingScrollView) {
        pauseAnimationGifInScrollView(m_outgoingScrollView);
        releaseScrollView(m_outgoingScrollView);
    }
    if (m_newScrollView) {
        // Swapped first, so the observer is updated for m_scrollView as it stands after the
        // exchange.
        replaceScrollViewWithNewScrollView();
        updateObserverAtScrollView(m_scrollView);
    }
    setIsQualityDown(false);
    completeAnimationProcess();
    if (containsAnimationGif())
        startAnimationGif();
    QPointer<pageViewController> self(this);
    // The flag stays up a little longer than the turn itself. The controller may be gone by then,
    // hence the guarded pointer.
    platform::after(transitionFlagDelayMs / 1000.0, platform::mainQueue(), [self] {
        // A turn started meanwhile keeps the flag.
        if (self && !self->m_transitionPending)
            self->setIsTransitionWithDelay(false);
    });
    // Moved out of the member before the call, because the handler may start the next turn, which
    // stores its own handler there. Calling it last means that turn finds this one fully closed.
    std::function<void(bool)> handler = std::exchange(m_transitionHandler, nullptr);
    // A viewer that has gone asks for nothing more.
    if (handler && viewer())
        handler(true);
}

void pageViewController::releaseScrollView(tavoScrollView* scrollView)
{
    if (!scrollView)
        return;
    // Hidden at once but deleted from the event loop, so code still running on the view keeps a
    // valid object.
    scrollView->hide();
    scrollView->deleteLater();
}

// Stops without finishing: the handlers are disconnected first, so neither endTransition nor
// endSwipeCancel runs, the pages stay where they are and no completion handler is called.
void pageViewController::stopRunningAnimations()
{
    for (QVariantAnimation* animation : { m_transitionAnimation.data(), m_swipeCancelAnimation.data() }) {
        if (!animation)
            continue;
        animation->disconnect(this);
        animation->stop();
    }
}

// ---- swipe ----

void pageViewController::animate(float amount, int direction)
{
    if (!std::isfinite(amount) || !view() || !m_scrollView || !m_newScrollView)
        return;
    // The amount is a share of the view's size and its sign gives the side; more than one full
    // view is cut off.
    const double a = std::clamp(double(amount), -1.0, 1.0);
    const int f = swipeOffset(direction, m_initialDireciton);
    const QSizeF size(view()->size());
    if (direction == 1 || direction == 2) {
        setFrameOrigin(m_scrollView, QPointF(0, size.height() * a));
        setFrameOrigin(m_newScrollView, QPointF(0, size.height() * (a + f)));
        return;
    }
    if (direction != 3 && direction != 4)
        return;
    // In a view 800 wide, prepared and swiped with direction 3, an amount of 0.25 puts the current
    // page at 200 and the incoming one at 800 * (0.25 - 1) = -600, so their edges stay together.
    setFrameOrigin(m_scrollView, QPointF(size.width() * a, 0));
    setFrameOrigin(m_newScrollView, QPointF(size.width() * (a + f), 0));
    const displayViewerInterface* v = viewer();
    const int option = v ? v->scalingOption() : 0;
    if (!isBackwardDirection(direction) || (option != 2 && option != 4))
        return;
    // Over the second half of a backward swipe the wide incoming page travels to its other end.
    const std::optional<double> x = backwardSwipeScrollX(direction, a + f, m_backScrollPoint.x());
    // Just the horizontal position changes; the height the page is scrolled to is kept.
    if (x)
        m_newScrollView->scrollToPoint(QPointF(*x, m_newScrollView->documentVisibleRect().y()));
}

void pageViewController::finishiAnimation(bool completed)
{
    // An earlier cancel still sliding back is ended first, which also removes its incoming view.
    jumpToEnd(m_swipeCancelAnimation);
    displayViewerInterface* v = viewer();
    if (!completed) {
        // With nothing on screen to slide back, the viewer is still told that the gesture is over.
        if (!m_newScrollView || !m_newScrollView->isVisible()) {
            if (v)
                v->processCompletionGestureSwipe();
            return;
        }
        pauseAnimationGifInScrollView(m_newScrollView);
        QPointer<pageViewController> self(this);
        QPointer<tavoScrollView> incoming = m_newScrollView;
        QPointer<tavoScrollView> current = m_scrollView;
        // Starts from wherever the gesture left the two pages and returns them to the points
        // recorded in prepareNewScrollView.
        const QPointF incomingFrom = frameOrigin(incoming);
        const QPointF currentFrom = frameOrigin(current);
        const QPointF incomingTo = m_newScrollViewBackPoint;
        const QPointF currentTo = m_originalScrollViewBackPoint;
        QVariantAnimation* animation = makeProgressAnimation(
            this, [self, incoming, current, incomingFrom, currentFrom, incomingTo, currentTo](double t) {
                if (!self)
                    return;
                self->setFrameOrigin(incoming, lerpPoint(incomingFrom, incomingTo, t));
                self->setFrameOrigin(current, lerpPoint(currentFrom, currentTo, t));
            });
        connect(animation, &QAbstractAnimation::finished, this, [self] {
            if (self)
                self->endSwipeCancel();
        });
        m_swipeCancelAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    // A completed swipe needs no closing animation: the old view is released and the incoming one
    // takes its place at once.
    if (m_newScrollView) {
        if (m_scrollView) {
            pauseAnimationGifInScrollView(m_scrollView);
            releaseScrollView(m_scrollView);
        }
        m_newScrollView->raise();
        replaceScrollViewWithNewScrollView();
        updateObserverAtScrollView(m_scrollView);
    }
    // Asked after the swap, so this is the page that has just arrived.
    if (tavoPageView* page = pageView())
        page->setIsSwipe(false);
    completeAnimationProcess();
    if (containsAnimationGif())
        startAnimationGif();
    if (v)
        v->updateThumbnailsWithScrollToCurrentIndex();
}

void pageViewController::endSwipeCancel()
{
    // Removed before the viewer is told, so whatever the viewer does next finds just the current
    // page.
    removeNewScrollView();
    if (displayViewerInterface* v = viewer())
        v->processCompletionGestureSwipe();
    if (tavoPageView* page = pageView())
        page->setIsSwipe(false);
    completeAnimationProcess();
    if (containsAnimationGif())
        startAnimationGif();
}
