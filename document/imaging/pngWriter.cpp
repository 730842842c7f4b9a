#include "document/imaging/pngWriter.h"

#include "document/imaging/imageProperties.h"

#include <png.h>

#include <csetjmp>

namespace {

void appendToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flushNothing(png_structp) { }

int colourTypeOf(pngWriter::layout format)
{
    switch (format) {
    case pngWriter::layout::rgba8:
        return PNG_COLOR_TYPE_RGBA;
    case pngWriter::layout::rgb8:
        return PNG_COLOR_TYPE_RGB;
    case pngWriter::layout::gray8:
        return PNG_COLOR_TYPE_GRAY;
    }
    return PNG_COLOR_TYPE_RGBA;
}

int channelsOf(pngWriter::layout format)
{
    switch (format) {
    case pngWriter::layout::rgba8:
        return 4;
    case pngWriter::layout::rgb8:
        return 3;
    case pngWriter::layout::gray8:
        return 1;
    }
    return 4;
}

// libpng reports errors by longjmp; nothing with a destructor may live in this frame.
bool writeRows(png_structp png, png_infop info, const std::uint8_t* pixels, int width, int height, qsizetype stride,
    int colourType)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + qsizetype(y) * stride));
    png_write_end(png, info);
    return true;
}

} // namespace

QByteArray pngWriter::encodePixels(const std::uint8_t* pixels, int width, int height, qsizetype stride, layout format)
{
    if (!pixels || width <= 0 || height <= 0 || qint64(width) * height > imagingMaxPixels
        || stride < qsizetype(width) * channelsOf(format))
        return {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    QByteArray out;
    out.reserve(qsizetype(width) * height / 2 + 1024);
    png_set_write_fn(png, &out, appendToBuffer, flushNothing);
    const bool written = writeRows(png, info, pixels, width, height, stride, colourTypeOf(format));
    png_destroy_write_struct(&png, &info);
    return written ? out : QByteArray();
}

QByteArray pngWriter::encode(const QImage& image)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel()) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        return encodePixels(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), layout::rgb8);
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return encodePixels(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine(), layout::rgba8);
}
