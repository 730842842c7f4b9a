#include "documentFolderMaker.h"

#include "testHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

bool documentFolderMaker::writeImage(const QString& path, QSize size, bool jpeg)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    const bool asJpeg = jpeg || path.endsWith(QLatin1String(".jpg"));
    return image.save(path, asJpeg ? "JPEG" : "PNG");
}

QByteArray documentFolderMaker::pngBytes(QSize size, const QColor& colour)
{
    return filledImageBytes(size, colour, "PNG", -1);
}

QByteArray documentFolderMaker::jpegBytes(QSize size, const QColor& colour)
{
    return filledImageBytes(size, colour, "JPEG", 95);
}

QByteArray documentFolderMaker::filledImageBytes(QSize size, const QColor& colour, const char* format, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

bool documentFolderMaker::writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

namespace {

QString fixtureFolder(const QString& name, const QString& script, const QString& probe)
{
    const QString base = tavrintest::binaryDir().isEmpty() ? QDir::currentPath() : tavrintest::binaryDir();
    const QString folder = base + QStringLiteral("/fixtures/") + name;
    if (QFileInfo::exists(folder + QLatin1Char('/') + probe))
        return folder;
    const QString source
        = tavrintest::sourceDir().isEmpty() ? QStringLiteral(TAVRIN_SOURCE_ROOT) : tavrintest::sourceDir();
    const int code = QProcess::execute(
        QStringLiteral("/usr/bin/python3"), { source + QStringLiteral("/tools/") + script, folder });
    return code == 0 && QFileInfo::exists(folder + QLatin1Char('/') + probe) ? folder : QString();
}

} // namespace

QString documentFolderMaker::imageFixtures()
{
    return fixtureFolder(
        QStringLiteral("images"), QStringLiteral("make-image-fixtures.py"), QStringLiteral("anim-broken-last.webp"));
}

QString documentFolderMaker::pdfFixtures()
{
    return fixtureFolder(QStringLiteral("pdf"), QStringLiteral("make-pdf-fixtures.py"), QStringLiteral("rotate90.pdf"));
}

QString documentFolderMaker::pageFixtures()
{
    return fixtureFolder(
        QStringLiteral("pages"), QStringLiteral("make-page-fixtures.py"), QStringLiteral("stress.cbz"));
}

bool documentFolderMaker::copyFixture(const QString& fixture, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return !fixture.isEmpty() && QFile::copy(fixture, path);
}

QByteArray documentFolderMaker::epsBytes(int width, int height, const QString& extraPostScript)
{
    return QStringLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 %1 %2\n%3\n"
                          "1 0 0 setrgbcolor 0 0 %1 %2 rectfill\nshowpage\n%%EOF\n")
        .arg(width)
        .arg(height)
        .arg(extraPostScript)
        .toLatin1();
}

QStringList documentFolderMaker::makeTree(const QString& root)
{
    QStringList images;
    for (const char* name : { "a.png", "b.png", "sub/c.png", "sub/deeper/d.png" }) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        writeImage(path);
        images.append(path);
    }
    writeImage(root + QStringLiteral("/.hidden.png"));
    writeImage(root + QStringLiteral("/.hiddenDir/e.png"));
    writeBytes(root + QStringLiteral("/notes.txt"), "not an image\n");
    const QString pdfs = pdfFixtures();
    copyFixture(pdfs + QStringLiteral("/corners.pdf"), root + QStringLiteral("/doc.pdf"));
    copyFixture(pdfs + QStringLiteral("/corners.pdf"), root + QStringLiteral("/sub/deeper/inner.pdf"));
    QFile::link(root, root + QStringLiteral("/sub/loop"));
    images.sort();
    return images;
}

bool documentFolderMaker::makeManyImages(const QString& folder, int count, QSize size)
{
    QDir().mkpath(folder);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    {
        QFile probe(folder + QStringLiteral("/p00000.png"));
        if (!image.save(probe.fileName(), "PNG") || !probe.open(QIODevice::ReadOnly))
            return false;
        png = probe.readAll();
    }
    for (int i = 1; i < count; ++i) {
        if (!writeBytes(folder + QStringLiteral("/p%1.png").arg(i, 5, 10, QLatin1Char('0')), png))
            return false;
    }
    return true;
}

namespace {

quint32 zipCrc32(const QByteArray& bytes)
{
    static quint32 table[256];
    static bool made = false;
    if (!made) {
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putLittle(QByteArray& out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

bool documentFolderMaker::writeStoredZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QByteArray body;
    QByteArray directory;
    for (const auto& [name, bytes] : entries) {
        const QByteArray fileName = name.toUtf8();
        const quint32 crc = zipCrc32(bytes);
        const quint32 offset = quint32(body.size());
        QByteArray header;
        putLittle(header, 0x04034b50, 4);
        putLittle(header, 20, 2); // version needed
        putLittle(header, 0x0800, 2); // names in UTF-8
        putLittle(header, 0, 2); // stored
        putLittle(header, 0, 4); // time and date
        putLittle(header, crc, 4);
        putLittle(header, quint32(bytes.size()), 4);
        putLittle(header, quint32(bytes.size()), 4);
        putLittle(header, quint32(fileName.size()), 2);
        putLittle(header, 0, 2);
        body += header + fileName + bytes;
        putLittle(directory, 0x02014b50, 4);
        putLittle(directory, 20, 2);
        putLittle(directory, 20, 2);
        putLittle(directory, 0x0800, 2);
        putLittle(directory, 0, 2);
        putLittle(directory, 0, 4);
        putLittle(directory, crc, 4);
        putLittle(directory, quint32(bytes.size()), 4);
        putLittle(directory, quint32(bytes.size()), 4);
        putLittle(directory, quint32(fileName.size()), 2);
        putLittle(directory, 0, 2); // extra
        putLittle(directory, 0, 2); // comment
        putLittle(directory, 0, 2); // disk
        putLittle(directory, 0, 2); // internal attributes
        putLittle(directory, 0, 4); // external attributes
        putLittle(directory, offset, 4);
        directory += fileName;
    }
    QByteArray end;
    putLittle(end, 0x06054b50, 4);
    putLittle(end, 0, 2);
    putLittle(end, 0, 2);
    putLittle(end, quint32(entries.size()), 2);
    putLittle(end, quint32(entries.size()), 2);
    putLittle(end, quint32(directory.size()), 4);
    putLittle(end, quint32(body.size()), 4);
    putLittle(end, 0, 2);
    return writeBytes(path, body + directory + end);
}
