#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;
class QPalette;

// The drawing of a progress slider: a flat capsule outlined in dark grey, the part up to the value
// filled in dark grey, and a round knob (black ring, light grey inside), all clipped to the
// capsule. The geometry is pure and in single precision, as the control draws it.
class progressSliderCell {
public:
    // f = (value - minimum) / (maximum - minimum), rounded to single precision; 0 for an empty range.
    static float fraction(double value, double minimum, double maximum);
    // The capsule: (2, 2, width - 4, height - 4) with both radii (height - 4) / 2.
    static QRectF capsuleRect(const QRectF& bounds);
    static float capsuleRadius(const QRectF& bounds);
    static QPainterPath getRoundRectPathFromRect(const QRectF& bounds);
    // The filled part: (0, 0, f × width, height) of rect.
    static QRectF barRect(const QRectF& rect, float fraction);
    // d = the whole part of (height - 4); the knob's square (f × (width - d), (height - d) / 2, d, d).
    static QRectF knobRect(const QRectF& rect, float fraction);

    static void drawWithFrame(QPainter& painter, const QRectF& frame, float fraction, const QPalette& palette);
};
