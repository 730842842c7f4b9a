/*
 * Makes test images in memory and packs named byte arrays into zip files, so that tests can build
 * small archives with known content.
 */
#include "coverFixtures.h"

#include <QBuffer>
#include <QFile>

#include <zip.h>

namespace generatortest {

QByteArray solidImage(int width, int height, const QColor& colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into bytes and must be open before the image is saved to it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    // ZIP_EXCL makes zip_open fail on an existing file, so an earlier one is removed first.
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive)
        return false;
    for (const auto& [name, bytes] : entries) {
        // libzip reads the source when the archive is closed; the entries outlive it here.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index
            = source ? zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // libzip owns the source only once it has been added, so after a failure it is freed
            // here.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

} // namespace generatortest
