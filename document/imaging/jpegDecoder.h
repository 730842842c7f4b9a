#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// JPEG decoding through TurboJPEG, full size or at the smallest DCT scale that is still large enough.
class jpegDecoder {
public:
    struct header {
        QSize size;
        // CMYK and YCCK files are left to Qt's reader, which converts their colours.
        bool isCmyk = false;
    };
    // The header facts, or absent when TurboJPEG cannot read one.
    static std::optional<header> readHeader(const QByteArray& bytes);
    // The whole image as ARGB32 premultiplied; a truncated file still gives what was decoded, a fatal error none.
    static QImage decode(const QByteArray& bytes);
    // The image decoded at the smallest scale whose longer side is still at least minLongSide (full size when
    // no scale is small enough to matter).
    static QImage decodeScaled(const QByteArray& bytes, int minLongSide);
};
