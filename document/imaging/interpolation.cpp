#include "document/imaging/interpolation.h"

namespace interpolation {

bool usesSmoothPainting(int interpolationSetting)
{
    return interpolationSetting != 1;
}

QImage resampledForDrawing(const QImage& image, const QSize& target, int interpolationSetting)
{
    if (image.isNull() || target.isEmpty() || target == image.size())
        return image;
    const bool areaAveraged = interpolationSetting == 0 || interpolationSetting == 3 || interpolationSetting == 4;
    const bool shrinking = target.width() < image.width() && target.height() < image.height();
    if (!areaAveraged || !shrinking)
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace interpolation
