#pragma once

#include <QRectF>

class QFont;

// A text cell whose single line sits in the vertical middle of its frame (the grid's name cells).
class verticallyCenteredFieldCell {
public:
    // h = the font height rounded up to a whole number, dy = floor((frame height - h) / 2): the
    // frame inset by dy at the top and the bottom (not at the sides), made integral.
    static QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame, double fontHeight);
    // The same with the height of the font's bounding rectangle; no font counts as height 0.
    static QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame, const QFont* font);
};
