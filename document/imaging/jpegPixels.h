#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// TurboJPEG decoding into memory the caller provides, at full size or at the smallest DCT scale whose longer
// side is still large enough. jpegDecoder decodes into QImages with it; the thumbnailer's common path decodes
// into plain buffers, without Qt Gui.
class jpegPixels {
public:
    enum class order {
        bgra, // B G R A bytes: ARGB32 in little-endian memory
        rgba,
    };
    // Given the decoded size, gives the first row to write (4 bytes per pixel) and its stride, or null to refuse.
    using allocator = std::function<std::uint8_t*(int width, int height, std::ptrdiff_t& stride)>;

    // The size the decoder gives for minLongSide (0: full size), without decoding; false when there is no
    // readable header, the colours are CMYK or YCCK, or the picture is above the imaging pixel cap.
    static bool scaledSize(const std::uint8_t* data, std::size_t length, int minLongSide, int& width, int& height);
    // Decodes at the size scaledSize gives; a truncated file still gives what was decoded, a fatal error false.
    static bool decode(
        const std::uint8_t* data, std::size_t length, int minLongSide, order pixelOrder, const allocator& allocate);
};
