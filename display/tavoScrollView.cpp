/*
 * Shows one page view through a clip whose bounds, in y-up document units, are the single record
 * of what is visible. Scrolling, resizing and zooming end in setBoundsOrigin(), which applies the
 * clip's rule, moves the page widget and then brings the scroll bars into line. Bar movement comes
 * back through scrollContentsBy(), and a flag breaks the loop while the bars are being set from
 * code. Wheel, key and mouse handlers decide whether an event is used here, swallowed or left to
 * the parent.
 */
#include "display/tavoScrollView.h"

#include "display/displayViewerInterface.h"
#include "display/pageViewController.h"
#include "display/tavoContentView.h"
#include "display/tavoPageView.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/NativeZoomGesture.h"
#include "platform/desktop/SwipeTracker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Scroller thickness over the viewport's edges.
constexpr int overlayScrollerThickness = 10;

} // namespace

tavoScrollView::tavoScrollView(const QRect& frame, QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    m_contentView = new tavoContentView(this);
    // The clip has to be the viewport before the bars and the page are set up, since the geometry
    // code below measures viewport() and reads the clip's bounds.
    setViewport(m_contentView);
    viewport()->setAutoFillBackground(false);
    // The built-in bars never show, so the visible area never changes when a bar appears; their
    // hidden ranges still take the wheel, and the overlay bars mirror them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_overlayV = new QScrollBar(Qt::Vertical, this);
    m_overlayH = new QScrollBar(Qt::Horizontal, this);
    m_overlayV->hide();
    m_overlayH->hide();
    // Hidden and overlay bars are tied in both directions. This does not loop, because
    // valueChanged is sent only when the value really changes.
    connect(m_overlayV, &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(m_overlayH, &QScrollBar::valueChanged, horizontalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_overlayV, &QScrollBar::setValue);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_overlayH, &QScrollBar::setValue);
    setGeometry(frame);
    // The clip owns the page through its parent link, and documentView() finds it by that link; no
    // pointer to it is kept.
    auto* page = new tavoPageView(QRect(QPoint(0, 0), frame.size()), m_contentView);
    (void)page;
    m_contentView->setBounds(QRectF(QPointF(0, 0), QSizeF(frame.size())));
    reflectScrolledClipView();
}

tavoScrollView::~tavoScrollView() = default;

tavoPageView* tavoScrollView::documentView() const
{
    // Searches direct children on each call and may return null, so callers test the result.
    return m_contentView ? m_contentView->findChild<tavoPageView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* tavoScrollView::documentWidget() const
{
    return documentView();
}

QRectF tavoScrollView::documentFrame() const
{
    const tavoPageView* page = documentView();
    return page ? QRectF(QPointF(0, 0), page->frameSize()) : QRectF();
}

QRectF tavoScrollView::documentVisibleRect() const
{
    return m_contentView->bounds();
}

void tavoScrollView::scrollToPoint(const QPointF& point)
{
    setBoundsOrigin(point);
}

// The common path for changes of the visible area. The wanted origin is a request:
// constrainBoundsRect() may move it. The document and the bars are then updated from the accepted
// bounds, before scrolled() tells listeners.
void tavoScrollView::setBoundsOrigin(const QPointF& origin)
{
    // The visible size shrinks as magnification grows: a viewport 800 pixels wide shows 400
    // document units at magnification 2.
    const QSizeF size(viewport()->width() / m_magnification, viewport()->height() / m_magnification);
    const QRectF old = m_contentView->bounds();
    const QRectF bounds = m_contentView->constrainBoundsRect(QRectF(origin, size));
    m_contentView->setBounds(bounds);
    placeDocument();
    updateScrollers();
    if (bounds != old)
        Q_EMIT scrolled();
}

void tavoScrollView::reflectScrolledClipView()
{
    // Asking for the present origin again is enough, because the visible size and the clip's rule
    // are worked out anew.
    setBoundsOrigin(m_contentView->bounds().topLeft());
}

void tavoScrollView::placeDocument()
{
    tavoPageView* page = documentView();
    if (!page)
        return;
    const QRectF bounds = m_contentView->bounds();
    const QRectF frame = documentFrame();
    const double m = m_magnification;
    // Qt limits widget sizes to QWIDGETSIZE_MAX, so a large page at high magnification is capped
    // here.
    auto capped = [](double v) { return int(std::clamp(std::round(v), 0.0, double(QWIDGETSIZE_MAX))); };
    const int x = int(std::lround((frame.x() - bounds.x()) * m));
    // Measures from the top edge of the visible area down to the top of the page. With a page 1000
    // high, bounds at y = 200 and height 300, and m = 1, this is 200 + 300 - 1000 = -500, so the
    // page starts 500 pixels above the viewport.
    const int y = int(std::lround((bounds.y() + bounds.height() - frame.y() - frame.height()) * m));
    page->setGeometry(x, y, capped(frame.width() * m), capped(frame.height() * m));
    QList<QRectF> shadows;
    // Must follow setGeometry(), because mapToParent() uses the page's new position.
    for (const QRectF& r : page->shadowedRects())
        shadows.append(
            QRectF(page->mapToParent(page->toWidgetRect(r).topLeft().toPoint()), page->toWidgetRect(r).size()));
    m_contentView->setPageShadowRects(shadows);
}

void tavoScrollView::updateScrollers()
{
    const QRectF bounds = m_contentView->bounds();
    const QRectF frame = documentFrame();
    const double m = m_magnification;
    // Ranges are in screen pixels. A document smaller than the visible area would give a negative
    // range, which becomes 0 and means there is nothing to scroll.
    const int hRange = std::max(0, int(std::lround((frame.width() - bounds.width()) * m)));
    const int vRange = std::max(0, int(std::lround((frame.height() - bounds.height()) * m)));
    // Setting ranges and values makes the hidden bars call scrollContentsBy(). The flag stops it
    // from moving the bounds while the bars are only partly updated.
    m_updatingScrollers = true;
    for (QScrollBar* bar : { horizontalScrollBar(), m_overlayH }) {
        // The range is set before the value, because a bar clamps its value to the current range.
        bar->setRange(0, hRange);
        bar->setPageStep(viewport()->width());
        bar->setSingleStep(20);
        bar->setValue(int(std::lround((bounds.x() - frame.x()) * m)));
    }
    for (QScrollBar* bar : { verticalScrollBar(), m_overlayV }) {
        bar->setRange(0, vRange);
        bar->setPageStep(viewport()->height());
        bar->setSingleStep(20);
        // Bars count from the top while the bounds count from the bottom. A page 1000 high with
        // bounds at y = 200 and height 300 gives a range of 700 and a value of 500 at
        // magnification 1.
        bar->setValue(int(std::lround((frame.y() + frame.height() - bounds.y() - bounds.height()) * m)));
    }
    m_updatingScrollers = false;
    m_overlayV->setVisible(m_hasVerticalScroller && vRange > 0);
    m_overlayH->setVisible(m_hasHorizontalScroller && hRange > 0);
    // Comes after the visibility changes, because each bar's length depends on whether the other
    // is shown.
    placeOverlayScrollers();
}

void tavoScrollView::placeOverlayScrollers()
{
    const QRect area = viewport()->geometry();
    // QRect::right() is the last pixel inside the rect, hence the + 1. When both bars show, each
    // stops one thickness short so that they do not overlap in the corner.
    m_overlayV->setGeometry(area.right() + 1 - overlayScrollerThickness, area.top(), overlayScrollerThickness,
        area.height() - (m_overlayH->isVisible() ? overlayScrollerThickness : 0));
    m_overlayH->setGeometry(area.left(), area.bottom() + 1 - overlayScrollerThickness,
        area.width() - (m_overlayV->isVisible() ? overlayScrollerThickness : 0), overlayScrollerThickness);
    m_overlayV->raise();
    m_overlayH->raise();
}

// The deltas are ignored and the origin is computed from the absolute bar values, so rounding
// errors do not add up.
void tavoScrollView::scrollContentsBy(int, int)
{
    if (m_updatingScrollers)
        return;
    const QRectF bounds = m_contentView->bounds();
    const QRectF frame = documentFrame();
    const double m = m_magnification;
    QPointF origin = bounds.topLeft();
    // An axis without range keeps its present origin; taking the bar's 0 would override the
    // position the clip gave a small document.
    if (horizontalScrollBar()->maximum() > 0)
        origin.setX(frame.x() + horizontalScrollBar()->value() / m);
    // The inverse of the value set in updateScrollers(): 1000 - 300 - 500 gives y = 200 again.
    if (verticalScrollBar()->maximum() > 0)
        origin.setY(frame.y() + frame.height() - bounds.height() - verticalScrollBar()->value() / m);
    setBoundsOrigin(origin);
}

float tavoScrollView::minRatioFitToVisibleRect() const
{
    const QRectF frame = documentFrame();
    if (frame.width() <= 0 || frame.height() <= 0)
        return 1.0f;
    // Uses the size of this view in pixels and ignores the current magnification. A view of 800 x
    // 600 over a 1000 x 1200 page gives min(0.8, 0.5) = 0.5.
    return float(std::min(width() / frame.width(), height() / frame.height()));
}

void tavoScrollView::setMagnification(double magnification)
{
    // NaN would pass through the clamp below, and zero would later be a divisor, so both are
    // refused here.
    if (!std::isfinite(magnification) || magnification <= 0)
        return;
    magnification = std::clamp(magnification, m_minMagnification, m_maxMagnification);
    if (magnification == m_magnification)
        return;
    // The visible centre stays where it is.
    const QPointF centre = m_contentView->bounds().center();
    m_magnification = magnification;
    const QSizeF size(viewport()->width() / m_magnification, viewport()->height() / m_magnification);
    // Centres the new visible size on the old centre. An 800 pixel viewport showing x from 100 to
    // 500 at magnification 2 has its centre at 300; at 4 it shows 200 units, from 200 to 400. The
    // call that follows may still shift this to satisfy the clip's rule.
    m_contentView->setBounds(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size));
    setBoundsOrigin(m_contentView->bounds().topLeft());
    if (tavoPageView* page = documentView())
        page->update();
}

void tavoScrollView::setHasVerticalScroller(bool has)
{
    // The flag affects only the overlay bar. The hidden bar keeps its range, so the wheel still
    // scrolls along that axis.
    m_hasVerticalScroller = has;
    updateScrollers();
}

void tavoScrollView::setHasHorizontalScroller(bool has)
{
    m_hasHorizontalScroller = has;
    updateScrollers();
}

void tavoScrollView::setElasticity(bool vertical, bool horizontal)
{
    m_verticalElasticity = vertical;
    m_horizontalElasticity = horizontal;
}

void tavoScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The bounds are settled before resized() is sent, so listeners read the new visible area.
    reflectScrolledClipView();
    Q_EMIT resized(size());
}

// With scaling option 0, or no viewer, the kind of event decides: classic wheels go to the parent,
// gestures scroll if there is room, and other kinds scroll. With another option the stored choice
// decides, and the event is consumed whatever the choice is.
bool tavoScrollView::routeWheel(QWheelEvent* event)
{
    displayViewerInterface* viewer = displayViewerInterface::viewerOf(this);
    const int option = viewer ? viewer->scalingOption() : 0;
    const platform::wheelEventKind kind = platform::wheelEventKindOf(*event);
    if (option == 0) {
        if (kind == platform::wheelEventKind::classic)
            return false;
        // A finger gesture this view cannot scroll along is the main view's to follow as a swipe;
        // the first step of a gesture, which has not moved yet, is left to it too.
        if (kind == platform::wheelEventKind::gesture && !canScrollAlong(*event))
            return false;
        QAbstractScrollArea::wheelEvent(event);
        return true;
    }
    const QVariant stored = platform::UserDefaults::standard().objectForKey(QStringLiteral("scrollWheelWhenZoom"));
    // An unset preference counts as 1, which scrolls the page; 0 hands the event to the viewer,
    // and other values swallow it.
    const qint64 choice = stored.isValid() ? stored.toLongLong() : 1;
    if (choice == 0) {
        if (viewer)
            viewer->moveByScrollEvent(event);
    } else if (choice == 1) {
        QAbstractScrollArea::wheelEvent(event);
    }
    return true;
}

bool tavoScrollView::canScrollAlong(const QWheelEvent& event) const
{
    const double deltaX = platform::wheelDeltaX(event);
    const double deltaY = platform::wheelDeltaY(event);
    if (deltaX == 0 && deltaY == 0)
        return false;
    // The larger movement picks the axis, and a tie goes to the vertical bar. The test is for
    // range, not direction, so a bar already at its end still counts as scrollable.
    const QScrollBar* bar = std::abs(deltaY) < std::abs(deltaX) ? horizontalScrollBar() : verticalScrollBar();
    return bar && bar->maximum() > bar->minimum();
}

void tavoScrollView::wheelEvent(QWheelEvent* event)
{
    if (routeWheel(event))
        event->accept();
    else
        event->ignore();
}

bool tavoScrollView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    // Returning false lets the viewport widget handle the paint event itself.
    case QEvent::Paint:
        // The clip paints its own part (the drop shadow), not the scroll view.
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton)
            break;
        const QPointF p = mouse->position();
        const QRectF bounds = m_contentView->bounds();
        // Converts the click to y-up document units. With a viewport 600 high, magnification 2 and
        // bounds at (100, 50), a click at (40, 200) is stored as (120, 250).
        m_lastRightClickLocation = QPointF(
            bounds.x() + p.x() / m_magnification, bounds.y() + (viewport()->height() - p.y()) / m_magnification);
        displayViewerInterface* viewer = displayViewerInterface::viewerOf(this);
        const QPointF inWindow = viewport()->mapTo(window(), p);
        // Remembers whether this press hit the thumbnails, so that the context menu event
        // belonging to it is swallowed too. Each right press sets the flag afresh, and the menu
        // event clears it.
        m_swallowContextMenu = viewer && viewer->hasThumbnails() && viewer->thumbnailsRect().contains(inWindow);
        if (m_swallowContextMenu) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::ContextMenu:
        if (m_swallowContextMenu) {
            m_swallowContextMenu = false;
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool tavoScrollView::isPageAreaInTransition() const
{
    displayViewerInterface* viewer = displayViewerInterface::viewerOf(this);
    pageViewController* area = viewer ? viewer->pageViewCtr() : nullptr;
    return area && area->isTransition();
}

bool tavoScrollView::event(QEvent* event)
{
    // Both event types are needed: accepting ShortcutOverride keeps a shortcut from taking the
    // arrow, and the key press that then arrives is accepted without scrolling.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Arrows pressed while a page transition runs do nothing further.
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && isPageAreaInTransition()) {
            event->accept();
            return true;
        }
    }
    if (m_allowsMagnification) {
        if (const std::optional<platform::NativeZoomStep> step
            = platform::nativeZoomStep(event, m_magnification, m_liveMagnify)) {
            if (step->began)
                Q_EMIT willStartLiveMagnify();
            // The start signal goes out before the magnification changes and the end signal after
            // it, so listeners can compare the state around the whole gesture.
            setMagnification(step->magnification);
            if (step->ended)
                Q_EMIT didEndLiveMagnify();
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void tavoScrollView::keyPressEvent(QKeyEvent* event)
{
    // Page keys, Home/End, Space and Return belong to the viewer: left ignored, they reach the
    // window. The arrows still scroll the page (Left and Right reach it only when no window action
    // takes them).
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore();
        return;
    default:
        // The base class turns arrows into single steps of the hidden bars, which reach
        // scrollContentsBy(). A step is 20 pixels, or 10 document units at magnification 2.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}
