// libFuzzer entry for the archive listing tree: any bytes as a list of entry paths (one per line, a
// leading byte choosing the folder flag), built into a tree and written as HTML.
#include "quicklook/archivedfile/archivedFile.h"
#include "quicklook/archivedfile/archivedFileKeys.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariantList infos;
    for (const QByteArray& line : bytes.split('\n')) {
        QVariantMap info { { archivedFilePath, QString::fromUtf8(line.mid(1)) } };
        if (!line.isEmpty() && (line[0] & 1))
            info.insert(archivedFileIsDirectory, true);
        if (!line.isEmpty() && (line[0] & 2))
            info.insert(archivedFileOriginalSize, qint64(line.size()));
        infos.append(info);
    }
    const archivedFile tree(infos);
    QString html;
    for (const auto& item : tree.fileItems())
        item->appendHtml(html);
    return 0;
}
