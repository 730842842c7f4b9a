/*
 * Decodes JPEG bytes into a QImage by giving jpegPixels a callback that allocates the image once
 * the decoded size is known, so the rows are written straight into it.
 */
#include "document/imaging/jpegDecoder.h"

#include "document/imaging/imageHeader.h"
#include "document/imaging/jpegPixels.h"
#include "document/imaging/largeImage.h"

namespace {

QImage decodeAt(const QByteArray& bytes, int minLongSide)
{
    QImage image;
    // BGRA with opaque alpha is ARGB32 premultiplied in little-endian memory.
    const bool decoded = jpegPixels::decode(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
        std::size_t(bytes.size()), minLongSide, jpegPixels::order::bgra,
        [&image](int width, int height, std::ptrdiff_t& stride) -> std::uint8_t* {
            image = largeImage::blank(QSize(width, height), QImage::Format_ARGB32_Premultiplied);
            // Null refuses the size, and jpegPixels::decode then returns false.
            if (image.isNull())
                return nullptr;
            stride = image.bytesPerLine();
            return image.bits();
        });
    // A fatal error can come after the image was allocated, so it is dropped here rather than
    // returned partly written.
    return decoded ? image : QImage();
}

} // namespace

std::optional<jpegDecoder::header> jpegDecoder::readHeader(const QByteArray& bytes)
{
    const auto facts
        = imageHeader::read(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    if (!facts || facts->type != imageHeader::kind::jpeg)
        return std::nullopt;
    return header { QSize(facts->width, facts->height), facts->isCmyk };
}

QImage jpegDecoder::decode(const QByteArray& bytes)
{
    // 0 asks for no smaller size, so only the memory budget in jpegPixels can reduce the picture.
    return decodeAt(bytes, 0);
}

QImage jpegDecoder::decodeScaled(const QByteArray& bytes, int minLongSide)
{
    return decodeAt(bytes, minLongSide);
}
