#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// The one place that turns the "interpolationSetting" value into resampling, shared by the drawing
// toolkit and the page area: 1 nearest, 2 bilinear, 0, 3 and 4 area-averaged when shrinking and
// bilinear when enlarging.
namespace interpolation {

// The image resampled to target for drawing at that pixel size; the image itself when no
// resampling ahead of the painter is needed (same size, nearest or bilinear, enlarging).
QImage resampledForDrawing(const QImage& image, const QSize& target, int interpolationSetting);
// Whether resampledForDrawing makes a new image for an image of imageSize drawn at target.
bool resamplesAhead(const QSize& imageSize, const QSize& target, int interpolationSetting);
// Whether the painter should filter (bilinear) rather than pick the nearest pixel.
bool usesSmoothPainting(int interpolationSetting);

// A read-only image of part of image that shares its pixels and keeps them alive (a copy for
// formats under 8 bits per pixel); a writer gets its own copy as with any shared QImage. The
// part is cut to the image; an empty part gives a null image.
QImage sharedPart(const QImage& image, const QRect& part);

} // namespace interpolation
