/*
 * Converts a QImage to RGB or straight-alpha RGBA bytes and passes its rows to pngEncoder.
 */
#include "document/imaging/pngWriter.h"

QByteArray pngWriter::encodePixels(const std::uint8_t* pixels, int width, int height, qsizetype stride, layout format)
{
    return pngEncoder::encodePixels(pixels, width, height, stride, format);
}

QByteArray pngWriter::encode(const QImage& image)
{
    if (image.isNull())
        return {};
    // Goes by the image's format, not its pixels. The stride is passed on because QImage pads
    // rows: 5 RGB pixels take 16 bytes, not 15.
    if (!image.hasAlphaChannel()) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        return encodePixels(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), layout::rgb8);
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return encodePixels(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine(), layout::rgba8);
}
