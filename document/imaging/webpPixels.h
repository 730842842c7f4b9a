#pragma once

#include "document/imaging/pixelBuffer.h"

#include <cstddef>
#include <cstdint>

// WebP still decoding into a plain buffer through libwebp, scaled while decoding, without Qt Gui.
// Animations are left to the QImage decoders (webpImage), which compose their first frame.
//
// WebP's codes can spend no bits on a pixel, so its data justify only the fixed ceiling of the memory rule.
// libwebp holds a lossless picture whole (four bytes a pixel) and an alpha plane whole (one byte a pixel)
// whatever size it scales to: past the ceiling those are refused. A lossy picture without alpha is decoded
// a few rows at a time: past the ceiling it is scaled while decoding.
class webpPixels {
public:
    // The size a still decodes to when width × height is asked (0 × 0: its own size): never larger than
    // asked, scaled down (aspect kept) until the output fits the ceiling. False when the data is no WebP
    // still, is above the imaging pixel cap, or libwebp would hold more than the ceiling to decode it.
    static bool plannedSize(const std::uint8_t* data, std::size_t length, int& width, int& height);
    // The still at its planned size for width × height, premultiplied RGBA; null when plannedSize refuses it
    // or the data is damaged.
    static pixelBuffer decode(const std::uint8_t* data, std::size_t length, int width = 0, int height = 0);
    // Decodes the still at width × height (a size plannedSize gave) into rows the caller provides, B G R A
    // (bgra) or R G B A, premultiplied. False when it does not decode.
    static bool decodeInto(const std::uint8_t* data, std::size_t length, int width, int height, bool bgra,
        std::uint8_t* rows, std::ptrdiff_t stride);
};
