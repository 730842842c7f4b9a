/*
 * Records the direction of wheel steps on the read group and turns a step past either end of the
 * strip into a loop request to the viewer. The direction is set first, because the end tests here
 * and the controller's later page report both read it back from the group. A pull runs through
 * loopAtTop or loopAtBottom into loopWithPosition, where a flag cleared by a clock timer holds
 * back repeats. Steps between the ends go to the base class, which does the scrolling.
 */
#include "display/tavoCollectionScrollView.h"

#include "display/displayViewerInterface.h"
#include "display/flowPageEvent.h"
#include "display/tavoCollectionView.h"
#include "display/tavoFlowViewController.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"

#include <QPointer>
#include <QWheelEvent>

tavoCollectionScrollView::tavoCollectionScrollView(QWidget* parent)
    : platform::CollectionScrollView(parent)
{
    setAllowsMagnification(true);
    setMaxMagnification(1.0);
    // The strip's scrollers overlay nothing and take no room: pages stay exactly as wide as the view,
    // and the position bar shows where the reader is.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

tavoCollectionScrollView::~tavoCollectionScrollView() = default;

tavoCollectionView* tavoCollectionScrollView::stripView() const
{
    return qobject_cast<tavoCollectionView*>(collectionView());
}

void tavoCollectionScrollView::wheelEvent(QWheelEvent* event)
{
    tavoCollectionView* strip = stripView();
    tavoFlowViewController* controller = strip ? strip->flowViewCtr() : nullptr;
    const std::shared_ptr<readItemSourceGroupInterface> group = controller ? controller->readGroup() : nullptr;
    // Steps are swallowed while the set-up runs, since they would move the strip just before the
    // set-up scrolls to its own page.
    if (controller && (controller->isProgressInitialSetting() || (group && group->isProgressUpdateEffectedData()))) {
        event->accept();
        return;
    }
    // A device without pixel deltas leaves them null, so the angle is used; the two units can mix
    // because just the sign of dy matters here.
    const int dy = event->pixelDelta().isNull() ? event->angleDelta().y() : event->pixelDelta().y();
    if (group) {
        if (dy < 0)
            group->setCurrentEvent(flowPageEventScrollForward);
        else if (dy > 0)
            group->setCurrentEvent(flowPageEventScrollBackward);
    }
    const QRectF visible = documentVisibleRect();
    const double top = double(float(visible.top()));
    const double contentHeight = contentSize().height();
    const bool selecting = strip && strip->isSelecting();
    const int currentEvent = group ? group->currentEvent() : 0;
    displayViewerInterface* viewer = controller ? controller->viewer() : nullptr;
    // At the top a step toward earlier pages pulls past it; at the end a step toward later pages.
    if (top < 0 || (top <= 0 && dy > 0)) {
        if (currentEvent == flowPageEventScrollBackward && !selecting) {
            if (viewer)
                viewer->pauseAnimationGif();
            loopAtTop();
        }
        event->accept();
        return;
    }
    // With content 3000 high and a view of 800, a top of 2199.6 ends at 2999.6, inside the
    // half-point margin, so a step down loops; a top of 2199 still scrolls. Content shorter than
    // the view passes the first test at any top from 0.
    if (top + visible.height() > contentHeight || (dy < 0 && top + visible.height() >= contentHeight - 0.5)) {
        if (currentEvent == flowPageEventScrollForward && !selecting) {
            if (viewer)
                viewer->pauseAnimationGif();
            loopAtBottom();
        }
        event->accept();
        return;
    }
    platform::CollectionScrollView::wheelEvent(event);
}

void tavoCollectionScrollView::layoutForNewBounds(const QRectF& from, const QRectF& to)
{
    tavoCollectionView* strip = stripView();
    tavoFlowViewController* controller = strip ? strip->flowViewCtr() : nullptr;
    // Without a strip or controller nobody else would lay out, so the base class does it.
    if (!controller || !controller->followViewResize())
        platform::CollectionScrollView::layoutForNewBounds(from, to);
}

void tavoCollectionScrollView::loopAtTop()
{
    loopWithPosition(1);
}

void tavoCollectionScrollView::loopAtBottom()
{
    loopWithPosition(2);
}

void tavoCollectionScrollView::loopWithPosition(int position)
{
    tavoCollectionView* strip = stripView();
    tavoFlowViewController* controller = strip ? strip->flowViewCtr() : nullptr;
    displayViewerInterface* viewer = controller ? controller->viewer() : nullptr;
    if (m_isLoopEvent || (viewer && viewer->hasAttachedSheet()))
        return;
    // The flag is up before the viewer is called, so a step handled during that call cannot ask
    // twice. An attached sheet returns earlier and leaves the guard down.
    m_isLoopEvent = true;
    if (viewer)
        viewer->setLoopPosition(position, position);
    // The timer can fire after the view is gone, so it holds a guarded pointer.
    QPointer<tavoCollectionScrollView> self(this);
    std::shared_ptr<platform::Clock> clock = controller ? controller->sharedClock() : platform::Clock::system();
    clock->startTimer(qint64(loopGuardSeconds * 1000), [self] {
        if (self)
            self->m_isLoopEvent = false;
    });
}
