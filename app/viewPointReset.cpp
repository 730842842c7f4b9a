/*
 * Works out where to scroll a view whose y axis points up, so the top of the document lies at the
 * largest y. One group of functions returns to the reading start, the other centres a point given
 * as fractions of the document. The get functions only calculate; the others also scroll, and do
 * nothing for a null view.
 */
#include "app/viewPointReset.h"

#include <algorithm>
#include <cmath>

QPointF getResetViewPointWithRtl(const QSizeF& frameSize, const QRectF& visible, bool rtl)
{
    // A 1000 × 3000 frame in an 800 × 600 view gives (0, 2400), or (200, 2400) with rtl; a side
    // that fits stays at 0.
    double x = 0;
    if (rtl && frameSize.width() > visible.width())
        x = frameSize.width() - visible.width();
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
    // Frame 1000, shown 400: fraction 0.5 gives 500 - 200 = 300, and 0.1 gives -100, raised to 0.
    // A frame of 300 gives -50, which leaves equal margins of 50 on both sides.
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
