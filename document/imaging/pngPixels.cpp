#include "document/imaging/pngPixels.h"

#include "document/imaging/imageProperties.h"

#include <png.h>

#include <cstring>

pixelBuffer pngPixels::decode(const std::uint8_t* data, std::size_t length)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!data || !png_image_begin_read_from_memory(&image, data, length))
        return pixelBuffer();
    if (image.width == 0 || image.height == 0 || qint64(image.width) * image.height > imagingMaxPixels) {
        png_image_free(&image);
        return pixelBuffer();
    }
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
            p[0] = std::uint8_t((p[0] * a + 127) / 255);
            p[1] = std::uint8_t((p[1] * a + 127) / 255);
            p[2] = std::uint8_t((p[2] * a + 127) / 255);
        }
    }
    return buffer;
}
