/*
 * Computes scroll positions from a document's size and its visible rectangle, and applies them
 * through yUpScrollable. The functions on plain rectangles are pure; those that move a view read
 * its geometry, compute a point and end in scrollToPoint, and a null view is left out. The adapter
 * offers the same interface over an item view's scroll bars, where y grows downward, so there
 * scrollUp moves toward the last row.
 */
#include "ui/viewPointReset.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

QPointF getResetViewPointWithRtl(const QSizeF& frameSize, const QRectF& visible, bool rtl)
{
    double x = 0;
    if (rtl && frameSize.width() > visible.width())
        x = frameSize.width() - visible.width();
    // With y pointing up, the top of the document is at the largest y: a frame 1000 high seen
    // through 400 starts at 600. A frame that fits starts at 0.
    const double y = frameSize.height() > visible.height() ? frameSize.height() - visible.height() : 0;
    return QPointF(x, y);
}

QPointF getResetViewPointWithRtl(const yUpScrollable* view, bool rtl)
{
    if (!view)
        return QPointF();
    return getResetViewPointWithRtl(view->documentFrameSize(), view->documentVisibleRect(), rtl);
}

void resetViewPointWithRtl(yUpScrollable* view, bool rtl)
{
    if (view)
        view->scrollToPoint(getResetViewPointWithRtl(view, rtl));
}

QPointF getRecenterPointWithPercentageCenterPoint(
    const QSizeF& frameSize, const QRectF& visible, const percentagePointStruct& point)
{
    // For a frame of 1000 with 400 shown, fraction 0.5 gives 300 and 0.1 gives -100, raised to 0.
    // The far end is not limited here: fraction 1 gives 800, beyond the last full position 600,
    // and is left to scrollToPoint. A frame of 200 gives -100, which leaves 100 free on either
    // side.
    auto along = [](double frame, double shown, double fraction) {
        if (frame > shown)
            return std::max(0.0, frame * fraction - shown / 2);
        return (frame - shown) / 2;
    };
    return QPointF(std::round(along(frameSize.width(), visible.width(), point.x)),
        std::round(along(frameSize.height(), visible.height(), point.y)));
}

void recenterWithPercentageCenterPoint(yUpScrollable* view, const percentagePointStruct& point)
{
    if (!view)
        return;
    view->scrollToPoint(
        getRecenterPointWithPercentageCenterPoint(view->documentFrameSize(), view->documentVisibleRect(), point));
}

std::optional<QPointF> scrollUpPoint(const QRectF& visible, const QRectF& bounds)
{
    // Truncated before the test, so 1.9 points left count as 1 and do not move the view.
    const double left = std::trunc((bounds.y() + bounds.height()) - (visible.y() + visible.height()));
    if (!(left > 1))
        return std::nullopt;
    // From y = 500 with 400 of 1000 shown, a full step would reach 900; the end holds it at 600.
    // Taking the height as the end relies on bounds that start at y = 0, as documentBoundsOf makes
    // them.
    const double y = std::min(bounds.height() - visible.height(), visible.y() + visible.height());
    return QPointF(visible.x(), y);
}

std::optional<QPointF> scrollDownPoint(const QRectF& visible, const QRectF& bounds)
{
    (void)bounds;
    if (!(std::trunc(visible.y()) > 0))
        return std::nullopt;
    // From y = 300 with 400 shown, the step would reach -100 and stops at 0.
    return QPointF(visible.x(), std::max(0.0, std::round(visible.y() - visible.height())));
}

namespace {

QRectF documentBoundsOf(const yUpScrollable& view)
{
    return QRectF(QPointF(0, 0), view.documentFrameSize());
}

} // namespace

void scrollUp(yUpScrollable* view)
{
    if (!view)
        return;
    if (const auto point = scrollUpPoint(view->documentVisibleRect(), documentBoundsOf(*view)))
        resetViewPoint(view, *point);
}

void scrollDown(yUpScrollable* view)
{
    if (!view)
        return;
    if (const auto point = scrollDownPoint(view->documentVisibleRect(), documentBoundsOf(*view)))
        resetViewPoint(view, *point);
}

void resetViewPoint(yUpScrollable* view, const QPointF& point)
{
    if (view)
        view->scrollToPoint(point);
}

// The area is neither owned nor watched, so it must outlive the adapter.
flippedScrollAreaAdapter::flippedScrollAreaAdapter(QAbstractScrollArea* area)
    : m_area(area)
{ }

QSizeF flippedScrollAreaAdapter::documentFrameSize() const
{
    if (!m_area)
        return {};
    // A scroll bar's maximum is the part that does not fit: 600 plus a viewport of 400 is a
    // document of 1000. This needs bars that count pixels from 0; when scrolling per item they
    // count items instead.
    const QSize viewport = m_area->viewport()->size();
    return QSizeF(m_area->horizontalScrollBar()->maximum() + viewport.width(),
        m_area->verticalScrollBar()->maximum() + viewport.height());
}

QRectF flippedScrollAreaAdapter::documentVisibleRect() const
{
    if (!m_area)
        return {};
    return QRectF(QPointF(m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value()),
        QSizeF(m_area->viewport()->size()));
}

void flippedScrollAreaAdapter::scrollToPoint(const QPointF& point)
{
    if (!m_area)
        return;
    // The scroll bars keep the point inside the document, as a clip view's constraint does.
    m_area->horizontalScrollBar()->setValue(int(std::lround(point.x())));
    // Rounded rather than cut off, so 99.6 scrolls to 100.
    m_area->verticalScrollBar()->setValue(int(std::lround(point.y())));
}
