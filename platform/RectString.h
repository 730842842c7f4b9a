#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

namespace platform {

// Rectangles and points as text, in the forms other settings readers expect: "{{x, y}, {w, h}}"
// and "{x, y}". Numbers are written in their shortest form that reads back to the same double.
QString stringFromRect(const QRectF& rect);
QString stringFromPoint(const QPointF& point);

// Reading takes the numbers of the text in order, whatever stands between them; missing numbers,
// garbage and values out of range read as 0.
QRectF rectFromString(const QString& text);
QPointF pointFromString(const QString& text);

} // namespace platform
