#pragma once

#include <QImage>
#include <QList>
#include <QRectF>

class QPainter;
class QRegion;

// The soft drop shadow around pages, shared by the page area's clip and the continuous strip: a
// blurred square cut into nine slices whose corners and edges are stretched around each page.
namespace pageShadow {

// The blur radius in points.
inline constexpr double blurRadius = 10;

// The slice for a device scale; made once per scale and kept (main thread only).
const QImage& nineSlice(double scale);

// Paints the shadow around each rectangle that meets region; the rectangles' insides are left alone.
void paint(QPainter& painter, const QRegion& region, const QList<QRectF>& rects, double scale);

} // namespace pageShadow
