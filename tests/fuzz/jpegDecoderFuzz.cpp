// The JPEG decoder on its own: the header, a scaled decode as thumbnails ask for, and the whole image when its
// header keeps it small enough for the fuzzer's pace (the decoder's own cap is far above that).
#include "document/imaging/jpegDecoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto header = jpegDecoder::readHeader(bytes);
    if (!header)
        return 0;
    constexpr qint64 fullDecodePixels = 4LL * 1000 * 1000;
    const QImage thumbnail = jpegDecoder::decodeScaled(bytes, 64);
    // A scaled image is never larger than the header's size.
    if (!thumbnail.isNull() && (thumbnail.width() > header->size.width() || thumbnail.height() > header->size.height()))
        std::abort();
    if (qint64(header->size.width()) * header->size.height() <= fullDecodePixels) {
        const QImage image = jpegDecoder::decode(bytes);
        if (!image.isNull() && image.size() != header->size)
            std::abort();
    }
    return 0;
}
