#include "viewer/viewerPageDrag.h"

#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/imaging/drawController.h"
#include "document/imaging/exifReader.h"
#include "document/imaging/pngWriter.h"
#include "document/readItemCodes.h"
#include "items/FileListItem.h"
#include "kindra.h"
#include "platform/KeyedArchiver.h"
#include "platform/TempFolder.h"
#include "platform/WholeFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr quint16 orientationTag = 0x0112;
constexpr quint16 shortType = 3;

bool isPdfImage(const ReadItem& page)
{
    return page.imageType() == readItemPdfPage || page.imageType() == readItemEpsOrAiImage;
}

bool isArchiveEntry(const ReadItem& page)
{
    return page.type() == readItemKindMultiFormatArchiveEntry || page.type() == readItemKindArchiveEntry
        || page.type() == readItemKindOtherArchiveEntry;
}

// Sets the orientation entry of IFD0 of the TIFF structure at data (a TIFF file or an EXIF
// body) to code; false when there is no such entry of the short type.
bool setTiffOrientation(uchar* data, qsizetype size, int code)
{
    if (size < 8)
        return false;
    bool big = false;
    if (data[0] == 'M' && data[1] == 'M')
        big = true;
    else if (!(data[0] == 'I' && data[1] == 'I'))
        return false;
    const auto u16 = [big](const uchar* p) { return big ? quint16((p[0] << 8) | p[1]) : quint16((p[1] << 8) | p[0]); };
    const auto u32 = [big](const uchar* p) {
        return big ? (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]
                   : (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
    };
    if (u16(data + 2) != 42)
        return false;
    const quint32 ifd = u32(data + 4);
    if (ifd < 8 || qint64(ifd) + 2 > size)
        return false;
    const qint64 count = qMin<qint64>(u16(data + ifd), (size - qint64(ifd) - 2) / 12);
    for (qint64 i = 0; i < count; ++i) {
        uchar* entry = data + ifd + 2 + i * 12;
        if (u16(entry) != orientationTag)
            continue;
        if (u16(entry + 2) != shortType || u32(entry + 4) != 1)
            return false;
        // A short value sits in the first two bytes of the value field, in the file's order.
        entry[8] = uchar(big ? 0 : code);
        entry[9] = uchar(big ? code : 0);
        return true;
    }
    return false;
}

// An APP1 segment holding a big-endian EXIF block whose IFD0 has only the orientation.
QByteArray exifSegmentWithOrientation(int code)
{
    static const uchar body[] = {
        'E', 'x', 'i', 'f', 0, 0, // EXIF header
        'M', 'M', 0, 42, 0, 0, 0, 8, // TIFF header, IFD0 at 8
        0, 1, // one entry
        0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, // orientation, short, count 1, value
        0, 0, 0, 0, // no next IFD
    };
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xE1));
    const int length = int(sizeof body) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(reinterpret_cast<const char*>(body), sizeof body);
    segment[4 + 6 + 8 + 2 + 8 + 1] = char(code);
    return segment;
}

QByteArray jpegWithOrientation(const QByteArray& bytes, int code)
{
    QByteArray out = bytes;
    auto* data = reinterpret_cast<uchar*>(out.data());
    // Where a new EXIF segment goes: after the start marker and a JFIF segment that leads.
    qsizetype insertAt = 2;
    std::optional<bool> rewritten;
    const bool wellFormed
        = exifReader::walkJpegSegments(data, out.size(), [&](uchar marker, qsizetype offset, qsizetype length) {
              uchar* payload = data + offset + 4;
              const qsizetype payloadSize = length - 2;
              if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
                  rewritten = setTiffOrientation(payload + 6, payloadSize - 6, code);
                  return false;
              }
              if (marker == 0xE0 && offset == insertAt)
                  insertAt = offset + 2 + length;
              return true;
          });
    if (!wellFormed || (rewritten && !*rewritten))
        return QByteArray();
    if (!rewritten)
        out.insert(insertAt, exifSegmentWithOrientation(code));
    return out;
}

} // namespace

namespace pageSaveData {

QString defaultSaveFileName(const ReadItem& page)
{
    const QFileInfo file(page.type() == readItemKindPdfPage ? page.enclosingPath() : page.fullPath());
    if (page.imageType() == readItemPdfPage)
        return QStringLiteral("%1_%2.pdf").arg(file.completeBaseName(), page.title());
    if (page.isUsingEffects())
        return file.completeBaseName() + QStringLiteral(".png");
    return file.fileName();
}

bool canSaveAsOriginalFile(const ReadItem& page)
{
    if (page.isUsingEffects() || page.trimmingMargin() == trimmingModeWhiteBorders)
        return false;
    if (page.transformation() == page.transformationByMetadata())
        return true;
    return kindra::canChangeMetadataOnly(page.fullPath());
}

QByteArray originalFileBytes(ReadItem& page)
{
    if (page.type() == readItemKindFolderFile) {
        if (page.abortMakingImageData())
            return QByteArray();
        platform::wholeFileContents file = platform::readWholeFile(page.fullPath(), ReadItem::maxImageFileBytes);
        return file.status == platform::wholeFileStatus::read ? std::move(file.bytes) : QByteArray();
    }
    if (isArchiveEntry(page)) {
        // The source answers at once, through the page's own-bytes slot.
        const std::shared_ptr<ReadItemDelegate> source = page.delegate();
        if (!source || !source->makeDataFromArchiveItem(&page, readItemMakeSaveData))
            return QByteArray();
        return page.originalFileData();
    }
    return QByteArray();
}

QByteArray withOrientation(const QByteArray& bytes, int code)
{
    if (code < transformationAsStored || code > transformationTurnCounterClockwise || bytes.size() < 4)
        return QByteArray();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (data[0] == 0xFF && data[1] == 0xD8)
        return jpegWithOrientation(bytes, code);
    QByteArray out = bytes;
    return setTiffOrientation(reinterpret_cast<uchar*>(out.data()), out.size(), code) ? out : QByteArray();
}

QByteArray pdfBytes(ReadItem& page)
{
    if (!isPdfImage(page) || !page.pdfPageData())
        return QByteArray();
    QRectF box = drawController::getPDFRectWithAutoTrimFromItem(&page);
    if (page.isRotateRightAngle())
        box = QRectF(0, 0, box.height(), box.width());
    if (!(box.width() > 0 && box.height() > 0))
        return QByteArray();
    const QImage shown = drawController::newTransformedCgImageFromItem(&page, false);
    if (shown.isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(defaultSaveFileName(page));
        writer.setCreator(QStringLiteral("Tavrin 2"));
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(box.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
        QPainter painter(&writer);
        if (!painter.isActive())
            return QByteArray();
        const QRectF target(QPointF(0, 0), box.size());
        painter.fillRect(target, Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, shown);
    }
    return bytes;
}

QImage shownAtFullSize(ReadItem& page)
{
    // A PDF page renders at its own size; a still page kept at the window's size is decoded whole
    // for this once.
    if (isPdfImage(page) || !page.hasImageData())
        return drawController::newTransformedCgImageFromItem(&page, false);
    return drawController::newTransformedCgImageFromBitmap(
        &page, page.fullSizeImageData([&page] { return originalFileBytes(page); }));
}

QByteArray bytesOf(ReadItem& page)
{
    if (isPdfImage(page))
        return pdfBytes(page);
    if (canSaveAsOriginalFile(page)) {
        const QByteArray own = originalFileBytes(page);
        if (own.isEmpty() || page.transformation() == page.transformationByMetadata())
            return own;
        return withOrientation(own, page.transformation());
    }
    const QImage shown = shownAtFullSize(page);
    return shown.isNull() ? QByteArray() : pngWriter::encode(shown);
}

} // namespace pageSaveData

namespace {

QByteArray archivedPageOf(const ReadItem& page)
{
    auto archived = std::make_shared<ReadItemArchive>();
    archived->fullPath = page.fullPath();
    archived->enclosingPath = page.enclosingPath();
    archived->type = page.type();
    archived->indexNumber = page.indexNumber();
    archived->sourceFtpServer = page.sourceFtpServer();
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(archived));
}

QImage pictureOf(const QImage& image)
{
    if (image.isNull())
        return QImage();
    const QSizeF side(viewerPageDrag::pictureSide, viewerPageDrag::pictureSide);
    const float ratio = drawController::getScaleRatioFromSize(image.size(), side);
    const QSize size(
        std::max(1, int(std::lround(image.width() * ratio))), std::max(1, int(std::lround(image.height() * ratio))));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Writes image as PNG under name into a fresh private folder; the file's path, or null.
QString writePageFile(const QImage& image, const QString& name)
{
    const QString folder = platform::TempFolder::makeUniqueFolder();
    if (folder.isEmpty())
        return QString();
    platform::TempFolder::CreatedFile created = platform::TempFolder::createFile(folder, name);
    if (!created)
        return QString();
    QImageWriter writer(created.file.get(), "png");
    const bool written = writer.write(image) && created.file->flush();
    created.file->close();
    if (!written) {
        platform::TempFolder::remove(folder);
        return QString();
    }
    return created.path;
}

// Mime data that makes the page's image bytes only when a reader asks for that type, so a drag
// never reads or encodes a page up front. The bytes are made once per drag.
class pageMimeData : public QMimeData {
public:
    explicit pageMimeData(std::shared_ptr<ReadItem> page)
        : m_page(std::move(page))
    { }

    QStringList formats() const override
    {
        QStringList types = QMimeData::formats();
        if (!m_page)
            return types;
        // Declared just before the archived page, as the other types are declared before it.
        const qsizetype item = types.indexOf(fileListItemPasteboardType);
        types.insert(item < 0 ? types.size() : item, pageSaveData::pasteboardType);
        return types;
    }

    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override
    {
        if (m_page && type == pageSaveData::pasteboardType) {
            if (!m_bytes)
                m_bytes = pageSaveData::bytesOf(*m_page);
            if (m_bytes->isEmpty())
                return QVariant();
            return *m_bytes;
        }
        return QMimeData::retrieveData(type, preferred);
    }

private:
    std::shared_ptr<ReadItem> m_page;
    mutable std::optional<QByteArray> m_bytes;
};

} // namespace

std::unique_ptr<QMimeData> viewerPageDrag::newMimeData() const
{
    auto data = std::make_unique<pageMimeData>(url.isEmpty() ? nullptr : page);
    if (url.isEmpty())
        return data;
    data->setUrls({ url });
    if (!text.isEmpty())
        data->setText(text);
    if (!image.isNull())
        data->setImageData(image);
    if (!archivedPage.isEmpty())
        data->setData(fileListItemPasteboardType, archivedPage);
    return data;
}

QString viewerPageDrag::writtenFileName(const ReadItem& page)
{
    QString name;
    if (page.type() == readItemKindPdfPage) {
        const QString document = QFileInfo(page.enclosingPath()).completeBaseName();
        if (!document.isEmpty() || !page.title().isEmpty())
            name = QStringLiteral("%1_%2").arg(document, page.title());
    } else {
        name = QFileInfo(page.title()).completeBaseName();
        if (name.isEmpty())
            name = QFileInfo(page.fullPath()).completeBaseName();
    }
    if (name.isEmpty())
        return QString();
    return platform::TempFolder::sanitizedFileName(name + QStringLiteral(".png"));
}

viewerPageDrag viewerPageDrag::make(const std::shared_ptr<ReadItem>& page)
{
    viewerPageDrag drag;
    if (!page)
        return drag;
    const QImage shown
        = page->hasImageData() || page->type() == readItemKindPdfPage ? pageSaveData::shownAtFullSize(*page) : QImage();
    if (page->type() == readItemKindFolderFile) {
        const QString path = page->fullPath();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return drag;
        drag.url = QUrl::fromLocalFile(path);
        drag.text = QFileInfo(path).fileName();
    } else {
        // Nothing shown yet, or no name to give it: nothing to drag.
        const QString name = writtenFileName(*page);
        if (shown.isNull() || name.isEmpty())
            return drag;
        const QString written = writePageFile(shown, name);
        if (written.isEmpty())
            return drag;
        drag.url = QUrl::fromLocalFile(written);
        drag.isWrittenFile = true;
    }
    drag.image = shown;
    drag.picture = pictureOf(shown);
    drag.archivedPage = archivedPageOf(*page);
    drag.page = page;
    return drag;
}
