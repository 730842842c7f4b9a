#include "document/pageSaveData.h"

#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/imaging/drawController.h"
#include "document/imaging/exifReader.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "document/readItemCodes.h"
#include "kindra.h"
#include "platform/MainThread.h"
#include "platform/WholeFile.h"

#include <QFileInfo>

#include <cstring>
#include <optional>

namespace {

constexpr quint16 orientationTag = 0x0112;
constexpr quint16 shortType = 3;
// The image resource of a Photoshop file that holds its EXIF data.
constexpr quint16 psdExifResource = 0x0422;

bool isArchiveEntry(const ReadItem& page)
{
    return page.type() == readItemKindMultiFormatArchiveEntry || page.type() == readItemKindArchiveEntry
        || page.type() == readItemKindOtherArchiveEntry;
}

quint32 bigEndian32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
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
        return big ? bigEndian32(p) : (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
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

// An EXIF body as stored in a JPEG segment or a PSD resource: the TIFF structure, after the
// "Exif\0\0" header when there is one.
bool setExifOrientation(uchar* data, qsizetype size, int code)
{
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0)
        return setTiffOrientation(data + 6, size - 6, code);
    return setTiffOrientation(data, size, code);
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

// A Photoshop file: header, colour mode data, then the image resources, each "8BIM", a 16-bit
// id, an even-padded Pascal name, a 32-bit size and its even-padded data. The orientation is
// changed inside the EXIF resource; every size is checked against what is there.
QByteArray psdWithOrientation(const QByteArray& bytes, int code)
{
    constexpr qint64 headerSize = 26;
    const qint64 size = bytes.size();
    if (size < headerSize + 8 || !bytes.startsWith("8BPS"))
        return QByteArray();
    QByteArray out = bytes;
    auto* data = reinterpret_cast<uchar*>(out.data());
    qint64 offset = headerSize;
    const qint64 colourModeLength = bigEndian32(data + offset);
    offset += 4 + colourModeLength;
    if (offset + 4 > size)
        return QByteArray();
    const qint64 resourcesLength = bigEndian32(data + offset);
    offset += 4;
    const qint64 end = offset + resourcesLength;
    if (end > size)
        return QByteArray();
    while (offset + 12 <= end) {
        if (std::memcmp(data + offset, "8BIM", 4) != 0)
            return QByteArray();
        const quint16 id = quint16((data[offset + 4] << 8) | data[offset + 5]);
        const qint64 nameLength = data[offset + 6];
        const qint64 sizeAt = offset + 6 + ((nameLength + 2) & ~qint64(1));
        if (sizeAt + 4 > end)
            return QByteArray();
        const qint64 dataLength = bigEndian32(data + sizeAt);
        const qint64 dataAt = sizeAt + 4;
        if (dataLength > end - dataAt)
            return QByteArray();
        if (id == psdExifResource)
            return setExifOrientation(data + dataAt, dataLength, code) ? out : QByteArray();
        offset = dataAt + dataLength + (dataLength & 1);
    }
    return QByteArray();
}

// handler, to be called once on the main thread whatever the thread that finishes.
pageSaveData::saveHandler onMainThreadOnce(const pageSaveData::saveHandler& handler)
{
    return [handler](bool finished, bool success) {
        if (handler)
            platform::postToMainThread([handler, finished, success] { handler(finished, success); });
    };
}

} // namespace

namespace pageSaveData {

bool isSavedAsPdf(const ReadItem& page)
{
    return page.imageType() == readItemPdfPage || page.imageType() == readItemEpsOrAiImage;
}

QString defaultSaveFileName(const ReadItem& page)
{
    const QFileInfo file(page.type() == readItemKindPdfPage ? page.enclosingPath() : page.fullPath());
    if (page.imageType() == readItemPdfPage)
        return QStringLiteral("%1_%2.pdf").arg(file.completeBaseName(), page.title());
    // The bytes of an EPS or AI page are PDF: they go under a PDF name, never ".eps" or ".ai".
    if (page.imageType() == readItemEpsOrAiImage)
        return file.completeBaseName() + QStringLiteral(".pdf");
    if (page.isUsingEffects())
        return file.completeBaseName() + QStringLiteral(".png");
    return file.fileName();
}

QString defaultSaveFileName(const ReadItemArchive& page, const QByteArray& bytes)
{
    QString name;
    if (page.type == readItemKindPdfPage) {
        name = QStringLiteral("%1_p.%2.pdf")
                   .arg(QFileInfo(page.enclosingPath).completeBaseName())
                   .arg(page.indexNumber + 1);
    } else {
        const QFileInfo file(page.fullPath);
        name = page.isUsingEffects ? file.completeBaseName() + QStringLiteral(".png") : file.fileName();
    }
    if (bytes.startsWith("%PDF-") && !name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name = QFileInfo(name).completeBaseName() + QStringLiteral(".pdf");
    return name;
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
    if (page.type() == readItemKindFtpFile) {
        // A synchronous reader cannot wait for the server: it gets what the page keeps, and the
        // download starts for the next read.
        const QByteArray kept = page.originalFileData();
        if (kept.isEmpty())
            page.requestOriginalFileDataFromFTP(nullptr);
        return kept;
    }
    return QByteArray();
}

void originalFileBytes(const std::shared_ptr<ReadItem>& page, const std::function<void(const QByteArray&)>& handler)
{
    if (!page) {
        handler(QByteArray());
        return;
    }
    if (page->type() == readItemKindFtpFile) {
        page->requestOriginalFileDataFromFTP(handler);
        return;
    }
    handler(originalFileBytes(*page));
}

QByteArray withOrientation(const QByteArray& bytes, int code)
{
    if (code < transformationAsStored || code > transformationTurnCounterClockwise || bytes.size() < 4)
        return QByteArray();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (data[0] == 0xFF && data[1] == 0xD8)
        return jpegWithOrientation(bytes, code);
    if (bytes.startsWith("8BPS"))
        return psdWithOrientation(bytes, code);
    QByteArray out = bytes;
    return setTiffOrientation(reinterpret_cast<uchar*>(out.data()), out.size(), code) ? out : QByteArray();
}

QByteArray getChangedMetadataFile(const ReadItem& page, const QByteArray& bytes)
{
    return withOrientation(bytes, page.transformation());
}

QByteArray pdfBytes(ReadItem& page)
{
    return drawController::convertDataFromPdfItem(&page, defaultSaveFileName(page));
}

QImage shownAtFullSize(ReadItem& page)
{
    // A PDF page renders at its own size; a still page kept at the window's size is decoded whole
    // for this once.
    if (isSavedAsPdf(page) || !page.hasImageData())
        return drawController::newTransformedCgImageFromItem(&page, false);
    return drawController::newTransformedCgImageFromBitmap(
        &page, page.fullSizeImageData([&page] { return originalFileBytes(page); }));
}

QByteArray bytesOf(ReadItem& page)
{
    if (isSavedAsPdf(page))
        return pdfBytes(page);
    if (canSaveAsOriginalFile(page)) {
        const QByteArray own = originalFileBytes(page);
        if (own.isEmpty() || page.transformation() == page.transformationByMetadata())
            return own;
        return getChangedMetadataFile(page, own);
    }
    return drawController::convertDataFromImageItem(&page, pngTypeIdentifier, {}, {});
}

void saveFileData(const QByteArray& bytes, const QString& path, const saveHandler& handler)
{
    const bool written = !bytes.isEmpty() && drawController::writeImageData(bytes, path);
    onMainThreadOnce(handler)(true, written);
}

void savePdfToPath(const std::shared_ptr<ReadItem>& page, const QString& path, const saveHandler& handler)
{
    if (!page || !isSavedAsPdf(*page) || path.isEmpty() || !page->pdfPageData()) {
        onMainThreadOnce(handler)(true, false);
        return;
    }
    saveFileData(pdfBytes(*page), path, handler);
}

void saveToPath(const std::shared_ptr<ReadItem>& page, const QString& path, const QString& type,
    const QVariantMap& properties, const QVariantMap& userSelection, const saveHandler& handler)
{
    if (!page || path.isEmpty()) {
        onMainThreadOnce(handler)(true, false);
        return;
    }
    if (isSavedAsPdf(*page)) {
        savePdfToPath(page, path, handler);
        return;
    }
    if (!canSaveAsOriginalFile(*page)) {
        saveFileData(drawController::convertDataFromItem(page.get(), type, properties, userSelection), path, handler);
        return;
    }
    originalFileBytes(page, [page, path, handler](const QByteArray& own) {
        // Unreadable bytes, or a turn the format cannot take here: no bytes, reported as a failure.
        const bool asStored = page->transformation() == page->transformationByMetadata();
        saveFileData(asStored || own.isEmpty() ? own : getChangedMetadataFile(*page, own), path, handler);
    });
}

void saveToPathWithDefaultOption(const std::shared_ptr<ReadItem>& page, const QString& path, const saveHandler& handler)
{
    saveToPath(page, path, pngTypeIdentifier, {}, {}, handler);
}

} // namespace pageSaveData
