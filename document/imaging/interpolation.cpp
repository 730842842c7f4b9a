/*
 * Chooses how images are resampled for drawing, with resampledForDrawing following the answer of
 * resamplesAhead, and cuts out parts of images that share the original's pixels.
 */
#include "document/imaging/interpolation.h"

#include <QColorSpace>

namespace interpolation {

bool usesSmoothPainting(int interpolationSetting)
{
    return interpolationSetting != 1;
}

bool resamplesAhead(const QSize& imageSize, const QSize& target, int interpolationSetting)
{
    if (imageSize.isEmpty() || target.isEmpty() || target == imageSize)
        return false;
    const bool areaAveraged = interpolationSetting == 0 || interpolationSetting == 3 || interpolationSetting == 4;
    // Both sides must shrink: 100x100 drawn at 50x120 is left to the painter.
    const bool shrinking = target.width() < imageSize.width() && target.height() < imageSize.height();
    return areaAveraged && shrinking;
}

QImage resampledForDrawing(const QImage& image, const QSize& target, int interpolationSetting)
{
    if (image.isNull() || !resamplesAhead(image.size(), target, interpolationSetting))
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage sharedPart(const QImage& image, const QRect& part)
{
    const QRect cut = part.intersected(image.rect());
    if (image.isNull() || cut.isEmpty())
        return QImage();
    if (cut == image.rect())
        return image;
    // With pixels smaller than a byte, a part can start inside a byte, where no pointer can point.
    if (image.depth() < 8 || image.depth() % 8 != 0)
        return image.copy(cut);
    // This heap copy shares the pixels and is deleted with the last copy of the view, so they
    // outlive the caller's image.
    auto* kept = new QImage(image);
    const uchar* bits
        = kept->constBits() + qsizetype(cut.y()) * kept->bytesPerLine() + qsizetype(cut.x()) * (kept->depth() / 8);
    QImage view(
        bits, cut.width(), cut.height(), kept->bytesPerLine(), kept->format(),
        [](void* info) { delete static_cast<QImage*>(info); }, kept);
    view.setColorTable(kept->colorTable());
    view.setColorSpace(kept->colorSpace());
    view.setDevicePixelRatio(kept->devicePixelRatio());
    return view;
}

} // namespace interpolation
