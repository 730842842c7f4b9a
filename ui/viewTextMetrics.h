#pragma once

#include <QFont>
#include <QRectF>

// Text measures the small views share: the height of one line of the regular system font at a
// size, and a frame narrowed to one line of text and centred vertically in it.

// The regular application font at a point size (the default font's family and style).
QFont regularFontOfSize(double pointSize);

// The height of one line of the regular font at a point size, in points, rounded up.
float getHeightForRegularFontSize(double pointSize);

// frame's full width, the font's line height (at most frame's height), centred vertically in frame.
QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame, const QFont& font);

// The height of text laid out in font over a width (lines wrap at word ends, or anywhere in a word
// longer than the width), with no padding and no height limit.
float getHeightForString(const QString& text, const QFont& font, double width);
