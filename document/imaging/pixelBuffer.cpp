/*
 * Returns a transparent buffer whose width, height and stride are set only once the allocation has
 * succeeded, so a refused size and a failed allocation both give a null one.
 */
#include "document/imaging/pixelBuffer.h"

#include "document/imaging/imageProperties.h"

#include <new>

pixelBuffer pixelBuffer::cleared(int width, int height)
{
    pixelBuffer buffer;
    if (width <= 0 || height <= 0 || qint64(width) * height > imagingMaxPixels)
        return buffer;
    try {
        buffer.bytes.assign(size_t(width) * size_t(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return pixelBuffer();
    }
    buffer.width = width;
    buffer.height = height;
    buffer.stride = qsizetype(width) * 4;
    return buffer;
}
