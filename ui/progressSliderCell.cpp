/*
 * Turns a slider's value into a share f of its range, derives the capsule, filled bar and knob
 * from f and the frame, and paints them. The rectangles use only the frame's width and height, so
 * the frame's corner has to be the painter's origin.
 */
#include "ui/progressSliderCell.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

#include <cmath>

float progressSliderCell::fraction(double value, double minimum, double maximum)
{
    const double span = maximum - minimum;
    // The negated test also catches a reversed range and NaN. The result is not clamped: in 20 to
    // 60, 30 gives 0.25 and 70 gives 1.25.
    if (!(span > 0))
        return 0.0f;
    return float((value - minimum) / span);
}

QRectF progressSliderCell::capsuleRect(const QRectF& bounds)
{
    return QRectF(2, 2, float(bounds.width()) - 4.0f, float(bounds.height()) - 4.0f);
}

float progressSliderCell::capsuleRadius(const QRectF& bounds)
{
    return (float(bounds.height()) - 4.0f) / 2.0f;
}

QPainterPath progressSliderCell::getRoundRectPathFromRect(const QRectF& bounds)
{
    QPainterPath path;
    const float radius = capsuleRadius(bounds);
    path.addRoundedRect(capsuleRect(bounds), radius, radius);
    return path;
}

QRectF progressSliderCell::barRect(const QRectF& rect, float fraction)
{
    return QRectF(0, 0, fraction * float(rect.width()), rect.height());
}

QRectF progressSliderCell::knobRect(const QRectF& rect, float fraction)
{
    // A height of 20.5 leaves 16.5, cut to d = 16; with width 100 and f = 0.5 the knob sits at x =
    // 42, y = 2.25.
    const float d = std::trunc(float(rect.height()) - 4.0f);
    return QRectF(fraction * (float(rect.width()) - d), (float(rect.height()) - d) / 2.0f, d, d);
}

void progressSliderCell::drawWithFrame(QPainter& painter, const QRectF& frame, float fraction, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath capsule = getRoundRectPathFromRect(frame);
    const QColor darkGrey = palette.color(QPalette::Dark);
    painter.setPen(QPen(darkGrey, 1));
    painter.setBrush(Qt::NoBrush);
    // Stroked before the clip is set, which would cut off the outer half of the line.
    painter.drawPath(capsule);
    // The clip stays for the knob, which is cut to the capsule too.
    painter.setClipPath(capsule);
    painter.fillRect(barRect(frame, fraction), darkGrey);
    const QRectF knob = knobRect(frame, fraction);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(knob);
    painter.setPen(Qt::NoPen);
    // The fill covers the inner half of the 2 px ring, leaving 1 px of black around it.
    painter.setBrush(palette.color(QPalette::Midlight));
    painter.drawEllipse(knob);
    painter.restore();
}
