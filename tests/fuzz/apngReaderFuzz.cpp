#include "document/imaging/apngReader.h"

#include <QByteArray>

// Parses the chunk layout and decodes the first frames' own pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto reader = apngReader::open(bytes)) {
        for (int i = 0; i < qMin(reader->frameCount(), 4); ++i) {
            const QImage frame = reader->decodeFrame(i);
            if (!frame.isNull() && frame.size() != reader->frameAt(i).region.size())
                __builtin_trap();
        }
    }
    return 0;
}
