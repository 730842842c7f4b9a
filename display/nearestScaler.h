#pragma once

#include <QRectF>

class QImage;
class QPainter;

// Nearest-pixel scaling of an opaque bitmap written straight into the raster pixels a painter draws
// on: a rectangle of the image lands on a target rectangle as QPainter::drawImage puts it without
// smoothing, but each distinct output row is sampled once (a row the enlargement repeats is copied)
// and, where the processor allows, eight output pixels are picked at once. For a strip cell drawing
// fast, where every visible pixel changes on each zoom step.
namespace nearestScaler {

// Draws source (image pixels) of image on target (painter coordinates) and returns true; false, with
// nothing drawn, when the painter does not paint a 32-bit raster image through a plain scale and
// offset at full opacity and without a clip of its own, or the image is not opaque 32-bit pixels:
// the caller then draws through the painter.
bool drawImage(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);

} // namespace nearestScaler
