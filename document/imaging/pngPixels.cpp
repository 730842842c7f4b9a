/*
 * Decodes a PNG in memory to premultiplied RGBA. The chunk headers are walked first to compare the
 * amount of image data with the declared size, and only then does libpng read the header and,
 * after the pixel cap is checked, the pixels. Each refusal after libpng has opened the picture
 * frees its state before returning a null buffer.
 */
#include "document/imaging/pngPixels.h"

#include "document/imaging/describedMemory.h"
#include "document/imaging/imageProperties.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Whether the image data chunks can fill the picture the header declares; a picture they cannot is refused
// before anything is allocated for it.
bool dataCanFill(const std::uint8_t* data, std::size_t length)
{
    // The 8-byte signature and the complete header chunk take 33 bytes: length 4, type 4, data 13,
    // checksum 4. The fixed offsets read below lie within them.
    if (length < 33 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    const qint64 width = bigEndian32(data + 16), height = bigEndian32(data + 20);
    const int depth = data[24];
    const int colourType = data[25];
    // Gray and palette pictures have one channel, so an 8-bit RGBA picture counts 32 bits per
    // pixel and an 8-bit palette one 8.
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    qint64 idatBytes = 0;
    for (std::size_t at = 8; at + 8 <= length;) {
        const std::uint32_t chunk = bigEndian32(data + at);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            idatBytes += std::min<qint64>(chunk, qint64(length - at - 8));
        // Comparing with the bytes left, rather than adding to the position, cannot overflow. A
        // chunk running past the end is the last one, counted above only for the bytes present.
        if (std::memcmp(data + at + 4, "IEND", 4) == 0 || chunk > length - at - 8)
            break;
        // Length, type and checksum add 12 bytes to the chunk's data.
        at += 12 + std::size_t(chunk);
    }
    return describedMemory::deflateDescribes(width, height, depth * channels, idatBytes);
}

} // namespace

pixelBuffer pngPixels::decode(const std::uint8_t* data, std::size_t length)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!data || !dataCanFill(data, length) || !png_image_begin_read_from_memory(&image, data, length))
        return pixelBuffer();
    if (image.width == 0 || image.height == 0 || qint64(image.width) * image.height > imagingMaxPixels) {
        png_image_free(&image);
        return pixelBuffer();
    }
    // libpng converts every colour type and depth to four bytes per pixel, matching the buffer's
    // stride.
    image.format = PNG_FORMAT_RGBA;
    pixelBuffer buffer = pixelBuffer::cleared(int(image.width), int(image.height));
    if (buffer.isNull()) {
        png_image_free(&image);
        return pixelBuffer();
    }
    if (!png_image_finish_read(&image, nullptr, buffer.bytes.data(), png_int_32(buffer.stride), nullptr)) {
        png_image_free(&image);
        return pixelBuffer();
    }
    // Straight alpha as decoded; the compositor works premultiplied.
    for (int y = 0; y < buffer.height; ++y) {
        std::uint8_t* p = buffer.row(y);
        for (int x = 0; x < buffer.width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255)
                continue;
            // Rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            p[0] = std::uint8_t((p[0] * a + 127) / 255);
            p[1] = std::uint8_t((p[1] * a + 127) / 255);
            p[2] = std::uint8_t((p[2] * a + 127) / 255);
        }
    }
    return buffer;
}
