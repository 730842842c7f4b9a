#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The arithmetic of keeping the reader's place when a page changes size on screen: the bounds and
// the outcome of a pinch, and where to scroll so the remembered spot of the page comes back. All
// rectangles and points are y-up, in the page view's coordinates. Pure functions; the page area
// applies them.
class viewPointMemory {
public:
    struct magnificationLimits {
        float lower = 0;
        float upper = 0;
    };
    // The pinch may magnify the page up to 24 times its image size, and shrink it to 3 % of it
    // (shrinkUnderWindowSize) or to fitRatio (the page just fits the window). None when a size is
    // zero or not a number: the scroll view keeps the limits it has.
    static std::optional<magnificationLimits> limitsForPinch(
        const QSizeF& imagesSize, const QSizeF& frameSize, bool shrinkUnderWindowSize, float fitRatio);

    struct pinchScale {
        float zoomFactor = 1.0f;
        // 0 fit to window, 1 fit to width, 2 actual size, 4 free zoom.
        int scalingOption = 4;
    };
    // What a pinch that ended at magnification leaves: the zoom factor rounded down to a
    // hundredth and the scaling option it matches. fitRatio is the page's fit into the view.
    // None when an input is not usable (a zero view or frame, a fit from a page without size).
    static std::optional<pinchScale> scaleAfterPinch(
        float zoomFactor, float magnification, float fitRatio, double frameWidth, double viewWidth);

    // The scroll point that brings the remembered spot back: to the centre of visible, or under
    // the mouse when the spot is the mouse position (underMouse). The zero point when nothing
    // usable was remembered.
    static QPointF recenterPoint(const QRectF& lastFrame, const QPointF& lastDelta, const QSizeF& frameSize,
        const QRectF& visible, const QRectF& originalVisible, bool underMouse);
    // After a window resize: the remembered centre was measured in a visible rectangle that had
    // already changed by changedSize, so half of that change is taken off. None while no frame
    // has been remembered or the result is not a number.
    static std::optional<QPointF> resizeRecenterPoint(const QRectF& lastFrame, const QPointF& lastDelta,
        const QSizeF& frameSize, const QRectF& visible, const QSizeF& changedSize);
};
