/*
 * Works out the size a JPEG is decoded at, then decodes it into rows the caller allocates.
 * scaledSize and decode both go through sizeFor, so they agree on the size for the same input.
 * sizeFor reads the header, checks the memory the picture needs against a budget derived from the
 * length of the data, and picks a TurboJPEG scaling factor. No pixel memory is requested until
 * those checks have passed.
 */
#include "document/imaging/jpegPixels.h"

#include "document/imaging/describedMemory.h"
#include "document/imaging/imageProperties.h"

#include <turbojpeg.h>

#include <algorithm>
#include <limits>

namespace {

// Frees the decompressor on every return path; h is null when TurboJPEG could not start, which
// sizeFor checks.
struct tjHandle {
    tjhandle h = tjInitDecompress();
    ~tjHandle()
    {
        if (h)
            tjDestroy(h);
    }
};

// The bytes libjpeg keeps whole while it decodes a progressive picture at any scale: a coefficient buffer of
// 128 bytes for every 8 × 8 block of every component. 0 for a sequential picture, which is decoded a few rows
// at a time; -1 when the frame header cannot be read.
qint64 wholeImageBytes(const std::uint8_t* data, std::size_t length)
{
    std::size_t at = 2;
    while (at + 4 <= length) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        // A marker is 0xFF and a code; further 0xFF bytes before the code are fill and are stepped
        // over one at a time.
        const int marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone, with no length field to skip by.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker, hence the step of 2 + segment
        // below.
        const std::size_t segment = (std::size_t(data[at + 2]) << 8) | data[at + 3];
        // C4, C8 and CC lie in the range of the frame markers but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            if (marker == 0xDA || marker == 0xD9 || segment < 2)
                return -1;
            at += 2 + segment;
            continue;
        }
        const std::uint8_t* f = data + at + 4;
        if (segment < 8 || at + 2 + segment > length)
            return -1;
        const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        if (!progressive)
            return 0;
        const qint64 height = (qint64(f[1]) << 8) | f[2];
        const qint64 width = (qint64(f[3]) << 8) | f[4];
        const int components = f[5];
        // The fixed fields take 8 bytes and each component 3 more, so this keeps the loops below
        // inside the segment.
        if (components < 1 || segment < std::size_t(8 + 3 * components))
            return -1;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c) {
            hMax = std::max(hMax, f[6 + 3 * c + 1] >> 4);
            vMax = std::max(vMax, f[6 + 3 * c + 1] & 15);
        }
        qint64 bytes = 0;
        for (int c = 0; c < components; ++c) {
            const int h = std::max(1, f[6 + 3 * c + 1] >> 4), v = std::max(1, f[6 + 3 * c + 1] & 15);
            // The added h and v leave room for padding to whole sampling units. For 1000x1000 with
            // 2x2 luma and 1x1 chroma, luma takes 127 x 127 blocks and each chroma component 64 x
            // 64, about 3.1 MB in all.
            const qint64 blocksWide = (width * h / hMax + 7) / 8 + h;
            const qint64 blocksHigh = (height * v / vMax + 7) / 8 + v;
            bytes += blocksWide * blocksHigh * 128;
        }
        return bytes;
    }
    return -1;
}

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
    // What the data justify: the coefficients a progressive picture keeps whole must fit, whatever the scale;
    // the output must too, scaled down further when it does not.
    const qint64 budget = describedMemory::bytesFor(qint64(length), describedMemory::jpegRatio, imagingMaxPixels * 4);
    const qint64 held = wholeImageBytes(data, length);
    if (held < 0 || held > budget)
        return false;
    width = fullWidth;
    height = fullHeight;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    const bool landscape = fullWidth >= fullHeight;
    // Takes the smallest size that still reaches minLongSide: 4000x3000 with 1000 gives 1000x750
    // at 1/4, while 1/8 is too small. The area must fall below the current one, so enlarging
    // factors never win and full size stays when nothing fits.
    if (minLongSide > 0) {
        for (int i = 0; factors && i < count; ++i) {
            const int w = TJSCALED(fullWidth, factors[i]);
            const int h = TJSCALED(fullHeight, factors[i]);
            if ((landscape ? w : h) >= minLongSide && qint64(w) * h < qint64(width) * height) {
                width = w;
                height = h;
            }
        }
    }
    if (qint64(width) * height * 4 <= budget)
        return true;
    // The largest reduction within the budget.
    qint64 best = 0;
    // The budget outranks minLongSide here, so the result can be smaller than the caller asked
    // for.
    for (int i = 0; factors && i < count; ++i) {
        const int w = TJSCALED(fullWidth, factors[i]);
        const int h = TJSCALED(fullHeight, factors[i]);
        const qint64 area = qint64(w) * h;
        if (factors[i].num < factors[i].denom && area * 4 <= budget && area > best) {
            best = area;
            width = w;
            height = h;
        }
    }
    // False when even the smallest scale is over the budget.
    return best > 0;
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
    // Each row needs 4 bytes per pixel, and TurboJPEG takes the stride as an int.
    if (!rows || stride < std::ptrdiff_t(width) * 4 || stride > std::numeric_limits<int>::max())
        return false;
    // TurboJPEG derives the scale from the width and height passed, which sizeFor took from its
    // own factors.
    const int rc = tjDecompress2(handle.h, data, static_cast<unsigned long>(length), rows, width, int(stride), height,
        pixelOrder == order::bgra ? TJPF_BGRA : TJPF_RGBA, 0);
    // Warnings also give a nonzero result, so the error code separates a damaged but usable
    // picture from a failure.
    return rc == 0 || tjGetErrorCode(handle.h) == TJERR_WARNING;
}
