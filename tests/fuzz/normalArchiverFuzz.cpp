// libFuzzer entry for the multi-format reader's libarchive walk: list any bytes as an archive and read
// every entry through the page cursor, bounded as pages are.
#include "document/archives/libarchiveCursor.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/normalArchiverFuzz-%1.bin").arg(getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    libarchiveCursor cursor(path);
    qint64 entries = 0;
    cursor.list([&entries](const libarchiveCursor::entryInfo&, const libarchiveCursor::entryReader& read) {
        read(1 << 20, [](const char*, qint64) { return true; });
        return ++entries < 1000;
    });
    for (qint64 k = entries - 1; k >= 0 && k >= entries - 4; --k)
        (void)cursor.readAll(k, 1 << 20);
    return 0;
}
