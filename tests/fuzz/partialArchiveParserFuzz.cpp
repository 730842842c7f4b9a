// libFuzzer entry for the thumbnailer's archive reader: any bytes as a zip, 7z, tar or RAR file, read
// for a thumbnail and for a preview whose pages are all read.
#include "fuzzMemoryFile.h"

#include "QVPartialArchiveParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzMemoryFile file;
    if (!file.write(data, size))
        return 0;
    const QString path = file.path();
    {
        const QVPartialArchiveParser thumbnail(path, 0);
    }
    const auto preview = QVPartialArchiveParser::initForPreviewWithPath(path, 20);
    for (qint64 i = 0; i < preview->numberOfImages(); ++i)
        (void)preview->getDataFrom(i);
    return 0;
}
