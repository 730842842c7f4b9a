#include "document/imaging/jpegPixels.h"

#include "document/imaging/imageProperties.h"

#include <turbojpeg.h>

#include <limits>

namespace {

struct tjHandle {
    tjhandle h = tjInitDecompress();
    ~tjHandle()
    {
        if (h)
            tjDestroy(h);
    }
};

bool sizeFor(tjhandle h, const std::uint8_t* data, std::size_t length, int minLongSide, int& width, int& height)
{
    if (!h || !data || length < 4 || length > std::numeric_limits<unsigned long>::max())
        return false;
    int fullWidth = 0, fullHeight = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(h, data, static_cast<unsigned long>(length), &fullWidth, &fullHeight, &subsamp, &colorspace)
            != 0
        || fullWidth <= 0 || fullHeight <= 0)
        return false;
    // CMYK and YCCK files are left to Qt's reader, which converts their colours.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK || qint64(fullWidth) * fullHeight > imagingMaxPixels)
        return false;
    width = fullWidth;
    height = fullHeight;
    if (minLongSide <= 0)
        return true;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    const bool landscape = fullWidth >= fullHeight;
    for (int i = 0; factors && i < count; ++i) {
        const int w = TJSCALED(fullWidth, factors[i]);
        const int h = TJSCALED(fullHeight, factors[i]);
        if ((landscape ? w : h) >= minLongSide && qint64(w) * h < qint64(width) * height) {
            width = w;
            height = h;
        }
    }
    return true;
}

} // namespace

bool jpegPixels::scaledSize(const std::uint8_t* data, std::size_t length, int minLongSide, int& width, int& height)
{
    tjHandle handle;
    return sizeFor(handle.h, data, length, minLongSide, width, height);
}

bool jpegPixels::decode(
    const std::uint8_t* data, std::size_t length, int minLongSide, order pixelOrder, const allocator& allocate)
{
    tjHandle handle;
    int width = 0, height = 0;
    if (!sizeFor(handle.h, data, length, minLongSide, width, height))
        return false;
    std::ptrdiff_t stride = 0;
    std::uint8_t* rows = allocate(width, height, stride);
    if (!rows || stride < std::ptrdiff_t(width) * 4 || stride > std::numeric_limits<int>::max())
        return false;
    const int rc = tjDecompress2(handle.h, data, static_cast<unsigned long>(length), rows, width, int(stride), height,
        pixelOrder == order::bgra ? TJPF_BGRA : TJPF_RGBA, 0);
    return rc == 0 || tjGetErrorCode(handle.h) == TJERR_WARNING;
}
