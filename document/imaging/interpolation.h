#pragma once

#include <QImage>
#include <QSize>

// The one place that turns the "interpolationSetting" value into resampling, shared by the drawing
// toolkit and the page area: 1 nearest, 2 bilinear, 0, 3 and 4 area-averaged when shrinking and
// bilinear when enlarging.
namespace interpolation {

// The image resampled to target for drawing at that pixel size; the image itself when no
// resampling ahead of the painter is needed (same size, nearest or bilinear, enlarging).
QImage resampledForDrawing(const QImage& image, const QSize& target, int interpolationSetting);
// Whether the painter should filter (bilinear) rather than pick the nearest pixel.
bool usesSmoothPainting(int interpolationSetting);

} // namespace interpolation
