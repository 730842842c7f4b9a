// libFuzzer entry for the thumbnailer's archive reader: any bytes as a zip, 7z, tar or RAR file (named by
// their signature, as the reader goes by the name), read for a thumbnail and for a preview whose pages are all
// read: the 7z stream walker and the stored-zip mapping included.
#include "fuzzMemoryFile.h"

#include "QVPartialArchiveParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The extension the thumbnailer would see on such bytes: it chooses its reader by the name.
QString extensionFor(const uint8_t* data, size_t size)
{
    const auto startsWith = [&](const char* magic, size_t length) {
        return size >= length && std::memcmp(data, magic, length) == 0;
    };
    if (startsWith("PK", 2))
        return QStringLiteral("cbz");
    if (startsWith("7z\xBC\xAF\x27\x1C", 6))
        return QStringLiteral("cb7");
    if (startsWith("Rar!", 4))
        return QStringLiteral("cbr");
    return QStringLiteral("cbt");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzMemoryFile file;
    if (!file.write(data, size))
        return 0;
    const QString path = file.pathWithExtension(extensionFor(data, size));
    {
        const QVPartialArchiveParser thumbnail(path, 0);
    }
    const auto preview = QVPartialArchiveParser::initForPreviewWithPath(path, 20);
    for (qint64 i = 0; i < preview->numberOfImages(); ++i)
        (void)preview->getDataFrom(i);
    return 0;
}
