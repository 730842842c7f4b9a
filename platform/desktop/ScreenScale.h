#pragma once

#include <QList>
#include <QSizeF>

namespace platform {

// The side of a non-icon thumbnail request on a screen without scaling.
constexpr double thumbnailBaseSide = 512;

// The square size non-icon thumbnails are requested at: thumbnailBaseSide times the scale factor of
// the first screen whose factor is above 1.0, else thumbnailBaseSide. Readable from any thread: the
// main thread reads the screens at start and on every screen change; before that (or without
// screens) the answer is 512 by 512.
QSizeF thumbnailRequestSize();

// The same rule over a list of scale factors in screen order.
QSizeF thumbnailRequestSizeForScaleFactors(const QList<qreal>& factors);

// Reads the screens now and again on every screen change. Main thread only; later calls only
// re-read. The program calls it once the application object exists.
void trackThumbnailRequestSize();

} // namespace platform
