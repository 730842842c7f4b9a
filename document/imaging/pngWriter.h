#pragma once

#include <QByteArray>
#include <QImage>

#include "document/imaging/pngEncoder.h"

#include <cstdint>

// PNG encoding of QImages through pngEncoder: the thumbnailer writes one small picture per process,
// where Qt's image writer first looks through its plug-ins.
class pngWriter {
public:
    using layout = pngEncoder::layout;

    // PNG bytes of width × height pixels, or null bytes when the encoder fails or the size is out of range.
    static QByteArray encodePixels(const std::uint8_t* pixels, int width, int height, qsizetype stride, layout format);
    // PNG bytes of image (any format; converted to straight-alpha RGBA, or RGB when it is opaque).
    static QByteArray encode(const QImage& image);
};
