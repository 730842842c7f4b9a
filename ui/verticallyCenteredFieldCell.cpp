/*
 * Works out, by arithmetic alone, the frame that centres one line of text vertically.
 */
#include "ui/verticallyCenteredFieldCell.h"

#include <QFont>
#include <QFontMetricsF>

#include <cmath>

QRectF verticallyCenteredFieldCell::adjustedFrameToVerticallyCenterText(const QRectF& frame, double fontHeight)
{
    const float h = std::ceil(float(fontHeight));
    // Frame height 20 and font height 13.4 give h = 14 and dy = 3, a result 14 high. A font taller
    // than the frame makes dy negative, and the result grows beyond the frame.
    const double dy = std::floor((float(frame.height()) - h) / 2.0f);
    const QRectF inset = frame.adjusted(0, dy, 0, -dy);
    // Integral the way a view does it: the smallest whole rectangle holding the inset one.
    const double left = std::floor(inset.left()), top = std::floor(inset.top());
    return QRectF(left, top, std::ceil(inset.right()) - left, std::ceil(inset.bottom()) - top);
}

QRectF verticallyCenteredFieldCell::adjustedFrameToVerticallyCenterText(const QRectF& frame, const QFont* font)
{
    return adjustedFrameToVerticallyCenterText(frame, font ? QFontMetricsF(*font).height() : 0.0);
}
