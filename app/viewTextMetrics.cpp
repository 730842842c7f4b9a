/*
 * Measures text in the application's font and places one line of it in the vertical middle of a
 * frame.
 */
#include "app/viewTextMetrics.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

QFont regularFontOfSize(double pointSize)
{
    QFont font = QGuiApplication::font();
    // A size of 0 or less keeps the application font's own size, as Qt accepts only positive point
    // sizes.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

float getHeightForRegularFontSize(double pointSize)
{
    return float(std::ceil(QFontMetricsF(regularFontOfSize(pointSize)).height()));
}

QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame, const QFont& font)
{
    // Capped at the frame's height so the line does not stick out: a line of 16 in a frame of 30
    // starts 7 down, a line of 40 fills the frame.
    const qreal lineHeight = std::min<qreal>(std::ceil(QFontMetricsF(font).height()), frame.height());
    const qreal top = frame.top() + (frame.height() - lineHeight) / 2.0;
    return QRectF(frame.left(), top, frame.width(), lineHeight);
}
