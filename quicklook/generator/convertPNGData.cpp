/*
 * Encodes an image as PNG at exactly the requested size, stretching it when its proportions
 * differ, and resamples only when needed.
 */
#include "convertPNGData.h"

#include "document/imaging/pngWriter.h"

QByteArray convertPNGDataWithSize(const QImage& image, const QSize& size, float compression)
{
    (void)compression;
    if (image.isNull() || size.isEmpty())
        return {};
    if (image.size() == size)
        return pngWriter::encode(image);
    return pngWriter::encode(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
