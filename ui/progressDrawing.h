#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <array>

class QPainter;

// The drawing shared by the progress indicators: the browser's reading-progress rings, the spinning
// fins of a busy indicator, and the colours they are kept in.

// Fins of the spinning drawing, and the alpha of every fin while it stands still.
inline constexpr int spinningFinCount = 12;
inline constexpr double stoppedFinAlpha = 0.15;

// The calibrated RGB colour of four single-precision components (red, green, blue, alpha), the form
// in which the program keeps its fixed colours.
QColor calibratedRGBColorWithValues(const float values[4]);
// Whether two colours are the same red, green, blue and alpha, whatever form each was made in: a
// grey counts as (w, w, w), so it never equals a colour whose components differ.
bool isEqualToColor(const QColor& color, const QColor& other);

// Sizes of the determinate drawing in a square of side s: ring line width w = 0.01 s + 1 and
// radius R = (s - w) / 2.1.
struct readingProgressGeometry {
    double side = 0;
    double lineWidth = 0;
    double radius = 0;
};
readingProgressGeometry readingProgressGeometryOf(const QSizeF& bounds);

// The determinate drawing: a ring of radius R about the centre of bounds and a pie that fills
// clockwise from the top to value / maxValue, both in color. The fraction is kept within 0 to 1;
// a maxValue of 0 (or less) draws the ring alone.
void drawReadingProgress(QPainter& painter, const QRectF& bounds, double value, double maxValue, const QColor& color);

// The indeterminate drawing: twelve fins around the centre, fin i turned 30 degrees further
// counter-clockwise than fin i - 1; each in finColors[i] while animating, else in color at alpha 0.15.
void drawSpinningFins(QPainter& painter, const QRectF& bounds, const std::array<QColor, 12>& finColors, bool animating,
    const QColor& color);
