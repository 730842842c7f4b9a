// A page's own bytes given a new orientation on any bytes: the first byte is the code, the rest the
// file (a JPEG, TIFF or Photoshop file, or anything). A result keeps every byte it does not rewrite,
// and only a JPEG without EXIF data grows, by its new segment.
#include "document/pageSaveData.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int code = data[0] % 10;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray out = pageSaveData::withOrientation(bytes, code);
    if (out.isEmpty())
        return 0;
    if (code < 1 || code > 8)
        std::abort();
    const qsizetype growth = out.size() - bytes.size();
    if (growth != 0 && growth != 36)
        std::abort();
    if (growth == 0) {
        // In place: at most the two bytes of the value changed.
        int changed = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            changed += bytes.at(i) != out.at(i);
        if (changed > 2)
            std::abort();
    }
    return 0;
}
