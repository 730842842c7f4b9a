#pragma once

#include "document/imaging/pixelBuffer.h"

#include <cstddef>
#include <cstdint>

// WebP still decoding into a plain buffer through libwebp, scaled while decoding, without Qt Gui.
// Animations are left to the QImage decoders (webpImage), which compose their first frame.
class webpPixels {
public:
    // The still scaled to width × height (0 × 0: its own size), premultiplied RGBA; null when the data is no
    // WebP still, is damaged or is above the imaging pixel cap.
    static pixelBuffer decode(const std::uint8_t* data, std::size_t length, int width = 0, int height = 0);
};
