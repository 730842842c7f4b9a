// libFuzzer entry for the thumbnailer's archive reader: any bytes as a zip, 7z, tar or RAR file, read
// for a thumbnail and for a preview whose pages are all read.
#include "QVPartialArchiveParser.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/partialArchiveParserFuzz-%1.cbz").arg(getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        const QVPartialArchiveParser thumbnail(path, 0);
    }
    const auto preview = QVPartialArchiveParser::initForPreviewWithPath(path, 20);
    for (qint64 i = 0; i < preview->numberOfImages(); ++i)
        (void)preview->getDataFrom(i);
    return 0;
}
