#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The kind and pixel size an image's first bytes declare, read without decoding and without Qt Gui.
class imageHeader {
public:
    enum class kind { unknown, jpeg, png, gif, webp };

    struct facts {
        kind type = kind::unknown;
        int width = 0;
        int height = 0;
        // JPEG: CMYK or YCCK colours. WebP: an animation (its canvas size is given).
        bool isCmyk = false;
        bool isAnimated = false;
    };

    // The kind by signature alone.
    static kind kindOf(const std::uint8_t* data, std::size_t length);
    // The declared facts, or absent when the kind is unknown or its header cannot be read.
    static std::optional<facts> read(const std::uint8_t* data, std::size_t length);
};
