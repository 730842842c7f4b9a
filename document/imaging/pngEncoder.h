#pragma once

#include <QByteArray>

#include <cstdint>

// PNG encoding of plain pixel rows through libpng with a fast setting (zlib level 2, SUB filter). It needs
// no Qt Gui, so the thumbnailer's common path writes its picture with it; pngWriter encodes QImages with it.
class pngEncoder {
public:
    // The pixel layouts encodePixels takes, one row after another with stride bytes between rows.
    enum class layout {
        rgba8, // straight alpha, bytes R G B A
        rgb8, // bytes R G B
        gray8,
    };

    // PNG bytes of width × height pixels, or null bytes when the encoder fails or the size is out of range.
    static QByteArray encodePixels(const std::uint8_t* pixels, int width, int height, qsizetype stride, layout format);
    // PNG bytes of premultiplied R G B A pixels: RGB when every pixel is opaque, else straight-alpha RGBA.
    static QByteArray encodePremultiplied(const std::uint8_t* pixels, int width, int height, qsizetype stride);
};
