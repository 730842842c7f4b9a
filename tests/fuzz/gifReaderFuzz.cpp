#include "document/imaging/gifReader.h"

#include <QByteArray>

// Walks the records and decodes the first frames' pixels. Frames above a few million pixels are only listed:
// the reader's own cap is far higher, and filling such a canvas would slow the fuzzer to a crawl.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto reader = gifReader::open(bytes)) {
        constexpr qint64 decodedPixels = 4LL * 1000 * 1000;
        for (int i = 0; i < qMin(reader->frameCount(), 4); ++i) {
            const QRect region = reader->frameAt(i).region;
            if (qint64(region.width()) * region.height() <= decodedPixels)
                (void)reader->decodeFrame(i);
        }
    }
    return 0;
}
