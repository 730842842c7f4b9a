#include "document/imaging/gifReader.h"

#include <QByteArray>

// Walks the records and decodes the first frames' pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto reader = gifReader::open(bytes)) {
        for (int i = 0; i < qMin(reader->frameCount(), 4); ++i)
            (void)reader->decodeFrame(i);
    }
    return 0;
}
