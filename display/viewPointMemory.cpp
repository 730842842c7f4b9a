/*
 * Turns a remembered spot and a pinch into numbers the page view can use. A spot is stored with
 * the frame size it was measured in, scaled to the frame's present size, then moved back by part
 * of the visible area to give a scroll point. Sizes are checked before they divide anything, so an
 * unusable one ends in an empty answer or the zero point.
 */
#include "display/viewPointMemory.h"

#include <algorithm>
#include <cmath>

namespace {

bool usableMemorySize(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

// The remembered spot at the page's present size, in single precision like the stored point.
std::optional<QPointF> spotAtPresentSize(const QRectF& lastFrame, const QPointF& lastDelta, const QSizeF& frameSize)
{
    if (!usableMemorySize(lastFrame.size()))
        return std::nullopt;
    // The spot becomes a fraction of the old frame: x 400 in a frame 1000 wide is 0.4, which lands
    // on 800 once the frame is 2000 wide.
    const float rx = float(lastDelta.x()) / float(lastFrame.width());
    const float ry = float(lastDelta.y()) / float(lastFrame.height());
    return QPointF(rx * float(frameSize.width()), ry * float(frameSize.height()));
}

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

float floorToHundredth(float value)
{
    return std::floor(100.0f * value) / 100.0f;
}

} // namespace

std::optional<viewPointMemory::magnificationLimits> viewPointMemory::limitsForPinch(
    const QSizeF& imagesSize, const QSizeF& frameSize, bool shrinkUnderWindowSize, float fitRatio)
{
    if (!usableMemorySize(imagesSize) || !usableMemorySize(frameSize))
        return std::nullopt;
    const double wr = imagesSize.width() / frameSize.width();
    const double hr = imagesSize.height() / frameSize.height();
    magnificationLimits limits;
    // The limits are relative to the frame as now shown. A 3000 x 2000 image in a 1000 x 800 frame
    // gives ratios 3 and 2.5; the smaller decides, so upper is 60 and the shrunken lower limit
    // 0.075.
    limits.upper = float(std::min(24 * wr, 24 * hr));
    limits.lower = shrinkUnderWindowSize ? float(std::min(0.03f * wr, 0.03f * hr)) : fitRatio;
    if (!std::isfinite(limits.upper) || !std::isfinite(limits.lower) || limits.upper <= 0 || limits.lower <= 0)
        return std::nullopt;
    // fitRatio is passed in separately and can exceed upper; the range is then narrowed to a thin
    // band below upper instead of turning inside out.
    if (limits.lower > limits.upper)
        limits.lower = limits.upper - 0.001f;
    return limits;
}

std::optional<viewPointMemory::pinchScale> viewPointMemory::scaleAfterPinch(
    float zoomFactor, float magnification, float fitRatio, double frameWidth, double viewWidth)
{
    if (!std::isfinite(fitRatio) || fitRatio <= 0 || !std::isfinite(magnification) || magnification <= 0
        || !std::isfinite(zoomFactor) || !(frameWidth > 0) || !(viewWidth > 0) || !std::isfinite(frameWidth)
        || !std::isfinite(viewWidth))
        return std::nullopt;
    pinchScale scale;
    scale.zoomFactor = floorToHundredth(zoomFactor * magnification);
    // A page pinched below a hundredth of its size would get no size at all.
    if (!(scale.zoomFactor > 0))
        return std::nullopt;
    // Both sides are floored alike so near values meet: 0.5 pinched by 0.91 is 0.455, floored to
    // 0.45, and matches a fit of 0.456. The fit is tested first and wins over the other options.
    const float fit = floorToHundredth(fitRatio);
    if (scale.zoomFactor == fit)
        scale.scalingOption = 0;
    else if (scale.zoomFactor == 1.0f)
        scale.scalingOption = 2;
    else if (floorToHundredth(float(frameWidth) * magnification) == floorToHundredth(float(viewWidth)))
        scale.scalingOption = 1;
    else
        scale.scalingOption = 4;
    return scale;
}

QPointF viewPointMemory::recenterPoint(const QRectF& lastFrame, const QPointF& lastDelta, const QSizeF& frameSize,
    const QRectF& visible, const QRectF& originalVisible, bool underMouse)
{
    const std::optional<QPointF> q = spotAtPresentSize(lastFrame, lastDelta, frameSize);
    if (!q)
        return QPointF(0, 0);
    // Under the mouse the spot keeps its distance from the visible corner: a mouse at 400 in a
    // view starting at 100 is 300 in, so a spot now at 800 scrolls to 500.
    const QPointF result = underMouse ? *q - (lastDelta - originalVisible.topLeft())
                                      : *q - QPointF(visible.width() / 2, visible.height() / 2);
    return finitePoint(result) ? result : QPointF(0, 0);
}

std::optional<QPointF> viewPointMemory::resizeRecenterPoint(const QRectF& lastFrame, const QPointF& lastDelta,
    const QSizeF& frameSize, const QRectF& visible, const QSizeF& changedSize)
{
    const std::optional<QPointF> q = spotAtPresentSize(lastFrame, lastDelta, frameSize);
    if (!q)
        return std::nullopt;
    const QPointF result(q->x() - visible.width() / 2 - changedSize.width() / 2,
        q->y() - visible.height() / 2 - changedSize.height() / 2);
    if (!finitePoint(result))
        return std::nullopt;
    return result;
}
