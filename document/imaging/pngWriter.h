#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

// PNG encoding through libpng with a fast setting (zlib level 2, SUB filter): the thumbnailer
// writes one small picture per process, where Qt's image writer first looks through its plug-ins.
class pngWriter {
public:
    // The pixel layouts encodePixels takes, one row after another with stride bytes between rows.
    enum class layout {
        rgba8, // straight alpha, bytes R G B A
        rgb8, // bytes R G B
        gray8,
    };

    // PNG bytes of width × height pixels, or null bytes when the encoder fails or the size is out of range.
    static QByteArray encodePixels(const std::uint8_t* pixels, int width, int height, qsizetype stride, layout format);
    // PNG bytes of image (any format; converted to straight-alpha RGBA, or RGB when it is opaque).
    static QByteArray encode(const QImage& image);
};
