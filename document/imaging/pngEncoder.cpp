/*
 * Writes 8-bit PNG files into memory through libpng. Premultiplied pixels are first copied into
 * tightly packed rows, without the alpha byte when the whole picture is opaque, and then take the
 * same path as plain rows. That path checks the size and stride, sets up libpng to append to a
 * byte array, and leaves the calls that may jump out on an error to a separate function. The
 * libpng structures are destroyed on success and failure alike.
 */
#include "document/imaging/pngEncoder.h"

#include "document/imaging/imageProperties.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace {

void appendToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// The bytes are already in memory. Passing no flush function would select libpng's own, which
// takes the io pointer for a FILE.
void flushNothing(png_structp) { }

int colourTypeOf(pngEncoder::layout format)
{
    switch (format) {
    case pngEncoder::layout::rgba8:
        return PNG_COLOR_TYPE_RGBA;
    case pngEncoder::layout::rgb8:
        return PNG_COLOR_TYPE_RGB;
    case pngEncoder::layout::gray8:
        return PNG_COLOR_TYPE_GRAY;
    }
    return PNG_COLOR_TYPE_RGBA;
}

int channelsOf(pngEncoder::layout format)
{
    switch (format) {
    case pngEncoder::layout::rgba8:
        return 4;
    case pngEncoder::layout::rgb8:
        return 3;
    case pngEncoder::layout::gray8:
        return 1;
    }
    return 4;
}

// libpng reports errors by longjmp; nothing with a destructor may live in this frame.
bool writeRows(png_structp png, png_infop info, const std::uint8_t* pixels, int width, int height, qsizetype stride,
    int colourType)
{
    // Returns zero when first called; a libpng error in any call below comes back here with a
    // nonzero value. The caller then still has the structures to destroy.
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

QByteArray pngEncoder::encodePixels(const std::uint8_t* pixels, int width, int height, qsizetype stride, layout format)
{
    // A stride may exceed the pixel bytes of a row but not fall short of them: 10 pixels of rgb8
    // need at least 30. The product is taken in 64 bits so that it cannot overflow before the
    // comparison.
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
    // Only a first guess at half a byte per pixel, 6024 bytes for 100 × 100; appending grows the
    // array past it when needed.
    out.reserve(qsizetype(width) * height / 2 + 1024);
    png_set_write_fn(png, &out, appendToBuffer, flushNothing);
    const bool written = writeRows(png, info, pixels, width, height, stride, colourTypeOf(format));
    png_destroy_write_struct(&png, &info);
    // After an error the array may hold the start of a file, which is dropped.
    return written ? out : QByteArray();
}

QByteArray pngEncoder::encodePremultiplied(const std::uint8_t* pixels, int width, int height, qsizetype stride)
{
    if (!pixels || width <= 0 || height <= 0 || qint64(width) * height > imagingMaxPixels
        || stride < qsizetype(width) * 4)
        return {};
    // One pixel below 255 settles the question, so both loops stop there.
    bool opaque = true;
    for (int y = 0; y < height && opaque; ++y) {
        const std::uint8_t* p = pixels + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            if (p[3] != 255) {
                opaque = false;
                break;
            }
        }
    }
    const size_t channels = opaque ? 3 : 4;
    std::vector<std::uint8_t> rows(size_t(width) * size_t(height) * channels);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + qsizetype(y) * stride;
        std::uint8_t* out = rows.data() + size_t(y) * size_t(width) * channels;
        for (int x = 0; x < width; ++x, in += 4, out += channels) {
            const unsigned a = in[3];
            // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) /
            // 128 = 199. A colour above its alpha would pass 255 and is capped; alpha 0 is copied
            // to avoid dividing by zero.
            for (int k = 0; k < 3; ++k) {
                // The file holds straight alpha.
                out[k] = (a == 255 || a == 0) ? in[k] : std::uint8_t(std::min(255u, (in[k] * 255u + a / 2) / a));
            }
            if (!opaque)
                out[3] = in[3];
        }
    }
    return encodePixels(
        rows.data(), width, height, qsizetype(size_t(width) * channels), opaque ? layout::rgb8 : layout::rgba8);
}
