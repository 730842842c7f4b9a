/*
 * Measures text with Qt's font metrics and line layout, without drawing and without keeping state
 * between calls.
 */
#include "ui/viewTextMetrics.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

QFont regularFontOfSize(double pointSize)
{
    QFont font = QGuiApplication::font();
    // Zero or a negative size keeps the application font's own size, since setPointSizeF accepts
    // only positive values.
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
    // For a frame 30 high and a line of 17, the top moves down by 6.5; in a frame 10 high the line
    // is capped at 10 and the top stays put.
    const qreal lineHeight = std::min<qreal>(std::ceil(QFontMetricsF(font).height()), frame.height());
    const qreal top = frame.top() + (frame.height() - lineHeight) / 2.0;
    return QRectF(frame.left(), top, frame.width(), lineHeight);
}

float getHeightForString(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0.0, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return float(height);
}
