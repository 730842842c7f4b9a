#pragma once

#include <QImage>

// An image of any format brought down by a whole factor, each output pixel the average of the factor ×
// factor block it covers, read a band of rows at a time: a bilevel or indexed page whose four-byte form would
// be many times its own size is never converted whole. ARGB32 premultiplied; null when image is null or
// factor is below 1.
QImage reducedByBands(const QImage& image, int factor);
