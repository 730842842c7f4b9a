/*
 * Stores a picture as JPEG when it is opaque or can be made so by filling its outer frame, and as
 * the raw image otherwise. The alpha scan picks the path, and an encoder failure falls back to raw
 * as well. An empty m_jpeg is what marks a raw picture, so decoding and size accounting both
 * branch on it.
 */
#include "document/imaging/compressedImage.h"

#include "document/imaging/jpegDecoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>

namespace {

// Atomic so that pictures made on several threads at once get different numbers; counting from 1
// leaves 0 as the unassigned default.
std::atomic<quint64> nextSerial { 1 };

} // namespace

std::shared_ptr<const compressedImage> compressedImage::fromImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    std::shared_ptr<compressedImage> stored(new compressedImage());
    stored->m_size = image.size();
    stored->m_serial = nextSerial.fetch_add(1);
    if (!hasTransparentPixel(image)) {
        stored->m_jpeg = encodeJpeg(image, jpegQuality);
    } else {
        const QImage opaque = opaqueWithFilledFrame(image);
        if (!opaque.isNull())
            stored->m_jpeg = encodeJpeg(opaque, jpegQuality);
    }
    // Reached with no JPEG either because an inner pixel is transparent, the image is too small to
    // fill, or encoding failed.
    if (stored->m_jpeg.isEmpty())
        stored->m_raw = image;
    return stored;
}

QImage compressedImage::decode() const
{
    if (m_jpeg.isEmpty())
        return m_raw;
    return jpegDecoder::decode(m_jpeg);
}

qint64 compressedImage::storedBytes() const
{
    return m_jpeg.isEmpty() ? qint64(m_raw.sizeInBytes()) : qint64(m_jpeg.size());
}

bool compressedImage::hasTransparentPixel(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    // Both accepted formats keep alpha in the same bits of a QRgb, so the scan reads either
    // without a conversion.
    const QImage argb = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return true;
        }
    }
    return false;
}

QImage compressedImage::opaqueWithFilledFrame(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    // Below 3 pixels a side there is no inner pixel to take a colour from.
    if (width < 3 || height < 3)
        return QImage();
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The whole interior must prove opaque before any filling starts, since fill copies from it
    // unchecked.
    for (int y = 1; y < height - 1; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(copy.constScanLine(y));
        for (int x = 1; x < width - 1; ++x) {
            if (qAlpha(row[x]) != 255)
                return QImage();
        }
    }
    // Clamping finds the nearest inner pixel: at 512 × 768, (511, 300) copies (510, 300) and
    // corner (0, 0) copies (1, 1). Sources are never frame pixels, so the filling order does not
    // matter. The first scanLine call detaches copy, leaving the caller's image unchanged.
    auto fill = [&](int x, int y) {
        QRgb* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        if (qAlpha(row[x]) == 255)
            return;
        const int innerX = std::clamp(x, 1, width - 2);
        const int innerY = std::clamp(y, 1, height - 2);
        row[x] = reinterpret_cast<const QRgb*>(copy.constScanLine(innerY))[innerX];
    };
    for (int x = 0; x < width; ++x) {
        fill(x, 0);
        fill(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        fill(0, y);
        fill(width - 1, y);
    }
    return copy;
}

QByteArray compressedImage::encodeJpeg(const QImage& image, int quality)
{
    if (image.isNull())
        return QByteArray();
    // 32-bit pixels in memory order B G R X on little-endian machines, which TurboJPEG reads directly.
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            || image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    if (!handle)
        return QByteArray();
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // The X byte is ignored, so alpha is dropped here without blending; callers pass opaque
    // pictures.
    const int pixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;
    const int failed = tjCompress2(handle, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()),
        pixels.height(), pixelFormat, &buffer, &length, TJSAMP_444, quality, 0);
    QByteArray bytes;
    if (failed == 0 && buffer && length > 0)
        bytes = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length));
    // TurboJPEG allocated this buffer because it was passed in as null, so tjFree must release it,
    // after the bytes have been copied out.
    tjFree(buffer);
    tjDestroy(handle);
    return bytes;
}
