/*
 * Recognises four image formats by their leading bytes and reads the pixel size from the header
 * without decoding any pixels. PNG and GIF sizes are picked straight out of the bytes, while JPEG
 * and WebP headers go through their libraries. Any failure gives no facts at all, so a returned
 * result has a positive width and height.
 */
#include "document/imaging/imageHeader.h"

#include <cstring>

#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace {

// Each byte is widened to unsigned first, because shifting a byte of 0x80 or more by 24 would
// overflow an int.
std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Low byte first: 0x40, 0x01 gives 64 + 256 = 320.
int littleEndian16(const std::uint8_t* p)
{
    return int(p[0]) | (int(p[1]) << 8);
}

} // namespace

imageHeader::kind imageHeader::kindOf(const std::uint8_t* data, std::size_t length)
{
    if (!data)
        return kind::unknown;
    // Each test checks the length before touching the bytes, so short data is never read past its
    // end.
    if (length >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return kind::jpeg;
    if (length >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return kind::png;
    if (length >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return kind::gif;
    if (length >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return kind::webp;
    return kind::unknown;
}

std::optional<imageHeader::facts> imageHeader::read(const std::uint8_t* data, std::size_t length)
{
    facts f;
    f.type = kindOf(data, length);
    switch (f.type) {
    case kind::unknown:
        return std::nullopt;
    case kind::jpeg: {
        tjhandle handle = tjInitDecompress();
        if (!handle)
            return std::nullopt;
        int subsamp = 0, colorspace = 0;
        const int rc = tjDecompressHeader3(
            handle, data, static_cast<unsigned long>(length), &f.width, &f.height, &subsamp, &colorspace);
        // Destroyed before the result is tested, so the failure path does not leak the handle.
        tjDestroy(handle);
        if (rc != 0)
            return std::nullopt;
        f.isCmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
        break;
    }
    case kind::png:
        // IHDR is the first chunk: length, "IHDR", width, height.
        if (length < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
            return std::nullopt;
        // Larger values would turn negative as an int.
        if (bigEndian32(data + 16) > 0x7fffffffu || bigEndian32(data + 20) > 0x7fffffffu)
            return std::nullopt;
        f.width = int(bigEndian32(data + 16));
        f.height = int(bigEndian32(data + 20));
        break;
    case kind::gif:
        // The logical screen; a GIF without one takes its first frame's size when decoded.
        if (length < 10)
            return std::nullopt;
        f.width = littleEndian16(data + 6);
        f.height = littleEndian16(data + 8);
        break;
    case kind::webp: {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, length, &features) != VP8_STATUS_OK)
            return std::nullopt;
        f.width = features.width;
        f.height = features.height;
        f.isAnimated = features.has_animation != 0;
        break;
    }
    }
    // This also rejects a GIF whose logical screen has no size, although gifReader can still take
    // one from the first frame.
    if (f.width <= 0 || f.height <= 0)
        return std::nullopt;
    return f;
}
