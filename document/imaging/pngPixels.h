#pragma once

#include "document/imaging/pixelBuffer.h"

#include <cstddef>
#include <cstdint>

// PNG decoding into a plain buffer through libpng, without Qt Gui: the first image (an APNG's default
// image), premultiplied RGBA. Pictures above the imaging pixel cap, and pictures whose image data cannot fill
// what their header declares, are refused before anything is allocated.
class pngPixels {
public:
    // A null buffer when the data is no PNG, is truncated or is refused.
    static pixelBuffer decode(const std::uint8_t* data, std::size_t length);
};
