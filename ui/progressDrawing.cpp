/*
 * Draws the determinate ring with its pie and the twelve-fin spinner, and compares and builds
 * their colours. Both drawings move the origin to the centre of the bounds and scale with the
 * shorter side, so they stay round in any rectangle. Each saves and restores the painter, leaving
 * the caller's state as it was.
 */
#include "ui/progressDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

QColor calibratedRGBColorWithValues(const float values[4])
{
    QColor color;
    color.setRgbF(values[0], values[1], values[2], values[3]);
    return color;
}

bool isEqualToColor(const QColor& color, const QColor& other)
{
    // Two invalid colours are equal, an invalid and a valid one are not; the components of an
    // invalid colour are not compared.
    if (!color.isValid() || !other.isValid())
        return color.isValid() == other.isValid();
    // toRgb brings HSV and other forms to the same components, compared at 16 bits each.
    return color.toRgb().rgba64() == other.toRgb().rgba64();
}

readingProgressGeometry readingProgressGeometryOf(const QSizeF& bounds)
{
    readingProgressGeometry geometry;
    geometry.side = std::max(0.0, std::min(bounds.width(), bounds.height()));
    geometry.lineWidth = 0.01 * geometry.side + 1;
    // Side 48 gives line width 1.48 and radius 46.52 / 2.1, about 22.15, so the stroke's outer
    // edge at 22.89 stays inside the half side of 24. Tiny squares would give a negative radius,
    // hence the floor of 0.
    geometry.radius = std::max(0.0, (geometry.side - geometry.lineWidth) / 2.1);
    return geometry;
}

void drawReadingProgress(QPainter& painter, const QRectF& bounds, double value, double maxValue, const QColor& color)
{
    const readingProgressGeometry geometry = readingProgressGeometryOf(bounds.size());
    const double r = geometry.radius;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(bounds.center());
    painter.setPen(QPen(color, geometry.lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(-r, -r, 2 * r, 2 * r));
    double fraction = maxValue > 0 ? value / maxValue : 0;
    // std::clamp lets NaN through, so it is removed beforehand; an infinite value also draws no
    // pie.
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction > 0) {
        QPainterPath pie;
        pie.moveTo(0, 0);
        // Qt's angles run counter-clockwise from three o'clock: the top is 90, a negative sweep turns clockwise.
        pie.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 90, -360 * fraction);
        // A fraction of 0.25 sweeps -90 degrees, from the top to three o'clock; closing the path
        // adds the edge back to the centre.
        pie.closeSubpath();
        painter.fillPath(pie, color);
    }
    painter.restore();
}

void drawSpinningFins(QPainter& painter, const QRectF& bounds, const std::array<QColor, 12>& finColors, bool animating,
    const QColor& color)
{
    const double s = std::max(0.0, std::min(bounds.width(), bounds.height()));
    QColor stopped = color;
    stopped.setAlphaF(stoppedFinAlpha);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(bounds.center());
    for (int i = 0; i < spinningFinCount; ++i) {
        // For side 48 a fin is 4.125 wide and reaches from 11.25 to 20.25 off the centre; its
        // round cap ends near 22.3, within the half side of 24.
        QPen pen(animating ? finColors[size_t(i)] : stopped, 0.0859375 * s, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Upwards from the centre; screen y grows downwards.
        painter.drawLine(QPointF(0, -0.234375 * s), QPointF(0, -0.421875 * s));
        painter.rotate(-30); // the next fin, counter-clockwise
    }
    painter.restore();
}
