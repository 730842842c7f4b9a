/*
 * Decides what a left press becomes: a level pick, an area selection, a hand scroll, a drag of the
 * page out of the view, or a click for the parent. A press starts up to two timers: one turns on
 * hand scrolling if the button is still held, the other starts the drag. Moving the pointer
 * discards the drag timer, and releasing the button ends both. Modes are tested in a fixed order,
 * so an earlier one hides those after it.
 */
#include "display/tavoPageView.h"

#include "display/displayViewerInterface.h"
#include "display/tavoScrollView.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Pasteboard.h"
#include "ui/detectProgressBarAndThumbnailsArea.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

// Both timers were built with the previous clock, so they are dropped and rebuilt on a later
// press.
void tavoPageView::setClock(std::shared_ptr<platform::Clock> clock)
{
    m_clock = std::move(clock);
    m_handScrollCheck.reset();
    m_draggingTimer.reset();
}

bool tavoPageView::passesMouseOn() const
{
    if (m_flowViewItem)
        return true;
    const displayViewerInterface* v = viewer();
    return v && v->hasFlowView();
}

// The copy carries the position in the parent's coordinates. sendEvent delivers it before
// returning, so a local object is enough.
void tavoPageView::sendToParent(QMouseEvent* event)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QPointF local = mapToParent(event->position());
    QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(), event->button(),
        event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(parent, &copy);
}

void tavoPageView::mousePressEvent(QMouseEvent* event)
{
    displayViewerInterface* v = viewer();
    if (event->button() != Qt::LeftButton) {
        // A right press during a swipe would open the menu over a page on the move.
        if (event->button() == Qt::RightButton && v && v->isSwipeAnimated()) {
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    const QPointF point = toViewPoint(event->position());
    if (v && (v->isProgressSelectBlackPoint() || v->isProgressSelectWhitePoint())) {
        // Picking is tested before passesMouseOn, so it also works while a flow view is present.
        pickLevelAtPoint(point);
        event->accept();
        return;
    }
    if (passesMouseOn()) {
        event->ignore();
        return;
    }
    m_mouseIsHeldDown = true;
    if (v && (v->isSharing() || v->isGenerateIcon()) && m_isSelecting) {
        // The image origin and zoom factor at the start are kept with the selection.
        m_selectStartPoint = point;
        m_selectedCurrentImageRectOrigin = currentImageRect().topLeft();
        m_selectedZoomFactor = m_currentZoomFactor;
        m_selectedArea = QRectF();
        v->setItemSelection(4);
        m_isMouseSelecting = true;
        v->shouldShowCursor();
        event->accept();
        return;
    }
    if (window()
        && detectProgressBarAndThumbnailsArea::isExistInProgressBarAndThumbnails(
            this, mapTo(window(), event->position()))) {
        event->ignore();
        return;
    }
    if (!m_clock)
        m_clock = platform::Clock::system();
    // The timer callbacks can run after the view is destroyed, so they hold a guarded pointer
    // instead of this.
    QPointer<tavoPageView> self(this);
    const int option = v ? v->scalingOption() : 0;
    if (option == 1 || option == 2 || option == 4) {
        if (!m_handScrollCheck)
            m_handScrollCheck = std::make_unique<platform::Coalescer>(
                [self] {
                    if (self)
                        self->checkMouseIsHeldDown();
                },
                handScrollDelaySeconds, m_clock);
        m_handScrollCheck->restart();
    }
    // Qt's event is only valid during this handler, while the drag starts later, so the timer
    // keeps its own clone. That is also why this timer is rebuilt for each press, whereas the hand
    // scroll timer is reused.
    std::shared_ptr<QMouseEvent> press(static_cast<QMouseEvent*>(event->clone()));
    m_draggingTimer = std::make_unique<platform::Coalescer>(
        [self, press] {
            if (!self)
                return;
            // The drag runs to its end inside this call; the view may be gone afterwards.
            self->startDraggingWithEvent(press.get());
            if (self)
                self->stopAutoscroll();
        },
        dragOutDelaySeconds, m_clock);
    m_draggingTimer->restart();
    m_lastDragGlobal = event->globalPosition();
    event->accept();
}

void tavoPageView::checkMouseIsHeldDown()
{
    if (!m_mouseIsHeldDown)
        return;
    m_isAutoscroll = true;
    updateHandCursor();
}

void tavoPageView::stopAutoscroll()
{
    m_isAutoscroll = false;
    updateHandCursor();
}

void tavoPageView::updateHandCursor()
{
    const displayViewerInterface* v = viewer();
    const bool resting = v && (v->isResizingBars() || v->isSharing() || v->isGenerateIcon());
    if (m_isAutoscroll && !resting)
        setCursor(Qt::ClosedHandCursor);
    else
        unsetCursor();
}

void tavoPageView::mouseMoveEvent(QMouseEvent* event)
{
    if (passesMouseOn() || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Any left-button move calls off the pending drag, so dragging out requires holding the
    // pointer still after the press.
    stopDraggingItem();
    const QPointF global = event->globalPosition();
    const QPointF delta = global - m_lastDragGlobal;
    // Updated even when the move is not used, so that the page does not jump by the whole distance
    // travelled once hand scrolling begins.
    m_lastDragGlobal = global;
    if (m_isMouseSelecting) {
        m_selectedArea = selectionBandWithin(m_selectStartPoint, toViewPoint(event->position()), currentImageRect());
        displaySelectionLayer(4);
        event->accept();
        return;
    }
    const displayViewerInterface* v = viewer();
    if (!v || v->scalingOption() == 0 || !m_isAutoscroll) {
        event->ignore();
        return;
    }
    updateHandCursor();
    if (tavoScrollView* scroll = enclosingScrollView()) {
        QPointF origin = scroll->documentVisibleRect().topLeft();
        // Global positions grow downwards and the document upwards: the page follows the pointer.
        origin.rx() -= delta.x();
        // A pointer move of 10 right and 5 down takes the origin from (100, 200) to (90, 205).
        origin.ry() += delta.y();
        scroll->scrollToPoint(origin);
    }
    event->accept();
}

void tavoPageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    stopDraggingItem();
    if (m_handScrollCheck)
        m_handScrollCheck->cancel();
    displayViewerInterface* v = viewer();
    if (v && v->isProgressSelectBlackPoint()) {
        v->setIsProgressSelectBlackPoint(false);
        event->accept();
        return;
    }
    if (v && v->isProgressSelectWhitePoint()) {
        v->setIsProgressSelectWhitePoint(false);
        event->accept();
        return;
    }
    if (passesMouseOn()) {
        event->ignore();
        return;
    }
    m_mouseIsHeldDown = false;
    // Finishing a selection returns before sendToParent, so it does not turn the page.
    if (m_isMouseSelecting) {
        m_isMouseSelecting = false;
        if (v)
            v->shouldHideCursor();
        event->accept();
        return;
    }
    // The main view turns the page on a release unless this view scrolled by hand: it reads
    // isAutoscroll now, before stopAutoscroll clears it.
    sendToParent(event);
    event->accept();
    stopAutoscroll();
}

void tavoPageView::startDraggingWithEvent(const QMouseEvent* event)
{
    displayViewerInterface* v = viewer();
    if (!v || !event)
        return;
    const QPointF point = toViewPoint(event->position());
    v->startDraggingAtView(this, point, getIndexInLocation(point));
}

void tavoPageView::stopDraggingItem()
{
    m_draggingTimer.reset();
}

// Clears the drag pasteboard whatever the drop's outcome; both arguments are ignored.
void tavoPageView::draggingSessionEnded(const QPointF&, Qt::DropAction)
{
    platform::Pasteboard::named(QStringLiteral("tavoPasteboard")).clearContents();
}

// In a spread, the current index belongs to the left page, or to the right page when reading right
// to left; the other page is index + 1. The left area starts at the view's edge, so the left
// margin counts as left, while the gap counts as right.
qint64 tavoPageView::getIndexInLocation(const QPointF& point) const
{
    const displayViewerInterface* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    const qint64 index = group ? group->currentIndex() : 0;
    if (!m_isRenderSpread)
        return index;
    const QRectF leftArea(0, 0, m_leftImageRect.x() + m_leftImageRect.width(), m_leftImageRect.height());
    const bool onLeft = leftArea.contains(point);
    const bool rtl = v && v->isRtl();
    return onLeft == rtl ? index + 1 : index;
}

// Builds the band from two corners in either order and cuts it to the page. On a page spanning x
// 100 to 500 and y 100 to 700, dragging from (50, 200) to (300, 800) gives origin (100, 200),
// width 200, and height 600 cut to 500.
QRectF tavoPageView::selectionBandWithin(const QPointF& start, const QPointF& point, const QRectF& page)
{
    // std::clamp requires its lower bound not to exceed the upper, which a page of negative size
    // would violate.
    if (page.isEmpty())
        return QRectF();
    const float minX = float(page.left());
    const float maxX = float(page.right());
    const float minY = float(page.top());
    const float maxY = float(page.bottom());
    const float x0 = std::clamp(float(std::min(start.x(), point.x())), minX, maxX);
    const float y0 = std::clamp(float(std::min(start.y(), point.y())), minY, maxY);
    float w = std::abs(float(std::max(start.x(), point.x())) - x0);
    if (x0 + w > maxX)
        w = maxX - x0;
    float h = std::abs(float(std::max(start.y(), point.y())) - y0);
    if (y0 + h > maxY)
        h = maxY - y0;
    return QRectF(x0, y0, w, h);
}
