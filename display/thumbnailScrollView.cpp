/*
 * Scrolls the thumbnails with hidden Qt scroll bars and a pair of overlaid scrollers kept in step
 * with them. Wheel, key and zoom input is turned into a scroll position, a call on the collection
 * view, or a new thumbnail size set through the viewer. Hover events arrive from a pointer
 * container, this view or one it lies in, and drive both scrollers and the resize cursor shown
 * over the edge strips. The style decides which scrollers are in use, whether a vertical wheel
 * scrolls sideways, and where those strips lie.
 */
#include "display/thumbnailScrollView.h"

#include "display/displayViewerInterface.h"
#include "display/thumbnailClipView.h"
#include "display/thumbnailCollectionView.h"
#include "display/thumbnailStandardFlowLayout.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/CollectionView.h"
#include "ui/tavoScroller.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

thumbnailScrollView::thumbnailScrollView(QWidget* parent)
    : platform::CollectionScrollView(parent)
{
    // The bars are hidden but still hold the range and position that the scrollers created below
    // mirror.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_horizontalScroller = new tavoScroller(Qt::Horizontal, this);
    m_verticalScroller = new tavoScroller(Qt::Vertical, this);
    syncScroller(m_horizontalScroller, horizontalScrollBar());
    syncScroller(m_verticalScroller, verticalScrollBar());
    m_clipView = new thumbnailClipView(this);
    connect(this, &platform::CollectionScrollView::frameChanged, m_clipView.data(),
        &thumbnailClipView::repositionToSelectedItem);
    setStyle(0);
    setPointerContainer(this);
}

// Null stands for this view. The container must be this view or an ancestor of it, since
// pointerEvent() maps positions from it with mapFrom().
void thumbnailScrollView::setPointerContainer(QWidget* container)
{
    if (!container)
        container = this;
    if (container == m_pointerContainer)
        return;
    // Done while the old container is still set, so that the cursor is restored there and not on
    // the new one.
    showResizeCursor(false);
    if (m_pointerContainer) {
        m_pointerContainer->setAttribute(Qt::WA_Hover, false);
        m_pointerContainer->removeEventFilter(this);
    }
    m_pointerContainer = container;
    // Hover moves come to the container from every child under the pointer, whatever that child does
    // with the move itself.
    container->setAttribute(Qt::WA_Hover);
    // This view's own events already reach pointerEvent() through event().
    if (container != this)
        container->installEventFilter(this);
}

thumbnailScrollView::~thumbnailScrollView() = default;

// The two are tied both ways; this does not loop, because setValue() emits nothing for an
// unchanged value. The page step has no change signal of its own, so it is copied again with each
// range change.
void thumbnailScrollView::syncScroller(tavoScroller* scroller, QScrollBar* bar)
{
    scroller->setRange(bar->minimum(), bar->maximum());
    scroller->setPageStep(bar->pageStep());
    connect(bar, &QScrollBar::rangeChanged, scroller, [scroller, bar](int min, int max) {
        scroller->setRange(min, max);
        scroller->setPageStep(bar->pageStep());
    });
    connect(bar, &QScrollBar::valueChanged, scroller, &QScrollBar::setValue);
    connect(scroller, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
}

void thumbnailScrollView::setStyle(int style)
{
    if (style == m_style)
        return;
    m_style = style;
    m_verticalScroller->setInUse(style != 0);
    m_horizontalScroller->setInUse(true);
    placeOverlays();
}

void thumbnailScrollView::toggleScroller(bool display)
{
    const double alpha = display ? 1.0 : 0.0;
    m_verticalScroller->setAlphaValue(alpha);
    m_horizontalScroller->setAlphaValue(alpha);
}

bool thumbnailScrollView::scrollWheel(QWheelEvent* event)
{
    platform::CollectionView* view = collectionView();
    auto* layout = view ? dynamic_cast<thumbnailStandardFlowLayout*>(view->collectionViewLayout()) : nullptr;
    // While the layout is changing the wheel is swallowed, so that neither this code nor the base
    // class scrolls.
    if (layout && layout->isChanging()) {
        event->accept();
        return true;
    }
    const QPoint angle = event->angleDelta();
    const double ax = std::abs(double(angle.x()));
    const double ay = std::abs(double(angle.y()));
    // An event without a phase comes from an ordinary wheel; those with phases, as touchpads may
    // send, are left to the base class.
    const bool plain = event->phase() == Qt::NoScrollPhase;
    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("thumbnailBarDisplayScroller"))) {
        m_horizontalScroller->setAlphaValue(1.0);
        if (m_style != 0)
            m_verticalScroller->setAlphaValue(1.0);
    }
    if (ay >= ax && plain && m_style == 0) {
        // One wheel notch is 120. An angle of -240 gives -2, so x grows by 2 * wheelFactor left to
        // right and shrinks by as much right to left.
        const double lineDelta = angle.y() / 120.0;
        const displayViewerInterface* v = viewer();
        const bool rtl = v && v->isRtl();
        const double origin = documentVisibleRect().x();
        const double x = rtl ? origin + wheelFactor * lineDelta : origin - wheelFactor * lineDelta;
        scrollToPoint(QPointF(x, 0));
        event->accept();
        return true;
    }
    return false;
}

void thumbnailScrollView::wheelEvent(QWheelEvent* event)
{
    if (!scrollWheel(event))
        platform::CollectionScrollView::wheelEvent(event);
}

void thumbnailScrollView::keyPressEvent(QKeyEvent* event)
{
    if (auto* view = qobject_cast<thumbnailCollectionView*>(collectionView()))
        view->handleKey(event);
    else
        event->ignore();
}

void thumbnailScrollView::magnifyWithEvent(double magnification)
{
    displayViewerInterface* v = viewer();
    // NaN would pass through std::clamp() unchanged and reach the viewer as a size.
    if (!v || !std::isfinite(magnification))
        return;
    // The starting size is clamped too, so that a stored size beyond the limits does not use up
    // the first part of a pinch.
    const double current = thumbnailStandardFlowLayout::clampedThumbnailSize(v->thumbnailSize());
    const double size = std::clamp(current + magnification * pinchFactor, thumbnailStandardFlowLayout::minThumbnailSize,
        thumbnailStandardFlowLayout::maxThumbnailSize);
    v->setThumbnailSize(size);
}

bool thumbnailScrollView::event(QEvent* event)
{
    if (m_pointerContainer == this && pointerEvent(event))
        return true;
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnifyWithEvent(gesture->value());
            event->accept();
            return true;
        }
    }
    return platform::CollectionScrollView::event(event);
}

bool thumbnailScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pointerContainer && watched != this && pointerEvent(event))
        return true;
    return platform::CollectionScrollView::eventFilter(watched, event);
}

bool thumbnailScrollView::pointerEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        pointerMoved(mapFrom(m_pointerContainer, static_cast<QHoverEvent*>(event)->position().toPoint()));
        // Taken here: the hover changes nothing else in the container, which need not repaint for it.
        return true;
    case QEvent::HoverLeave:
        showResizeCursor(false);
        return true;
    default:
        return false;
    }
}

bool thumbnailScrollView::viewportEvent(QEvent* event)
{
    // Gestures over the thumbnails arrive at the viewport; event() holds the zoom handling, so
    // they are passed there.
    if (event->type() == QEvent::NativeGesture)
        return thumbnailScrollView::event(event);
    return platform::CollectionScrollView::viewportEvent(event);
}

// Style 0 has a strip along both edges. Style 1 has one: the lower for position 1, the upper for
// 0. Other combinations have none. In a view 120 high the lower strip begins at 120 -
// cursorStripHeight.
QList<QRect> thumbnailScrollView::cursorStripRects(int style, int position, const QSize& size)
{
    const QRect upper(0, 0, size.width(), cursorStripHeight);
    const QRect lower(0, size.height() - cursorStripHeight, size.width(), cursorStripHeight);
    if (style == 0)
        return { upper, lower };
    if (style == 1) {
        if (position == 1)
            return { lower };
        if (position == 0)
            return { upper };
    }
    return {};
}

QList<QRect> thumbnailScrollView::cursorStripRects() const
{
    const displayViewerInterface* v = viewer();
    // Without a viewer the position counts as 1, which gives the lower strip in style 1.
    return cursorStripRects(m_style, v ? v->progressBarPosition() : 1, size());
}

void thumbnailScrollView::resizeEvent(QResizeEvent* event)
{
    platform::CollectionScrollView::resizeEvent(event);
    placeOverlays();
}

void thumbnailScrollView::placeOverlays()
{
    // The scrollers are children of this view, and the viewport's geometry is in this view's
    // coordinates, so it can be used as it is.
    const QRect area = viewport() ? viewport()->geometry() : rect();
    m_horizontalScroller->placeAlongEdge(area);
    m_verticalScroller->placeAlongEdge(area);
}

void thumbnailScrollView::pointerMoved(const QPoint& point)
{
    m_horizontalScroller->parentPointerMoved(point);
    m_verticalScroller->parentPointerMoved(point);
    const QList<QRect> strips = cursorStripRects();
    showResizeCursor(
        std::any_of(strips.begin(), strips.end(), [&](const QRect& strip) { return strip.contains(point); }));
}

void thumbnailScrollView::showResizeCursor(bool show)
{
    // Hover moves come in quick succession; the cursor is touched only when the pointer enters or
    // leaves a strip.
    if (show == m_showsResizeCursor)
        return;
    m_showsResizeCursor = show;
    if (!m_pointerContainer)
        return;
    // Elsewhere the container shows the cursor of the views it lies in (the main view's).
    if (show)
        m_pointerContainer->setCursor(Qt::SizeVerCursor);
    else
        m_pointerContainer->unsetCursor();
}
