// Encoding a page into file data, and writing such data into the user's folders.
#include "document/imaging/drawController.h"

#include "access/AppSandboxFileAccess.h"
#include "document/ReadItem.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "document/pageSaveData.h"
#include "platform/WriteNewFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace {

// The writer's format name of the encoders offered here; null for any other type.
QByteArray writerFormatOfType(const QString& type)
{
    if (type == pngTypeIdentifier)
        return QByteArrayLiteral("png");
    if (type == jpegTypeIdentifier)
        return QByteArrayLiteral("jpeg");
    if (type == tiffTypeIdentifier)
        return QByteArrayLiteral("tiff");
    return QByteArray();
}

} // namespace

// A PDF item ignores type, properties and userOptions: it always goes to the PDF path and comes
// back as PDF bytes. For other items the type picks the encoder. An empty array stands for every
// failure, so callers test for emptiness.
QByteArray drawController::convertDataFromItem(
    ReadItem* item, const QString& type, const QVariantMap& properties, const QVariantMap& userOptions)
{
    if (!item)
        return QByteArray();
    if (isPdfImageType(item->imageType()))
        return convertDataFromPdfItem(item);
    return convertDataFromImageItem(item, type, properties, userOptions);
}

QByteArray drawController::convertDataFromImageItem(
    ReadItem* item, const QString& type, const QVariantMap& properties, const QVariantMap& userOptions)
{
    // No encoder for the type: nothing is decoded for it either.
    if (!item || writerFormatOfType(type).isEmpty())
        return QByteArray();
    return convertDataFromCgImage(pageSaveData::shownAtFullSize(*item), type, properties, userOptions);
}

QByteArray drawController::convertDataFromCgImage(
    const QImage& image, const QString& type, const QVariantMap& properties, const QVariantMap& userOptions)
{
    Q_UNUSED(userOptions);
    const QByteArray format = writerFormatOfType(type);
    // The format is checked here as well as in convertDataFromImageItem, because this method can
    // be called directly with an image already in hand.
    if (image.isNull() || format.isEmpty())
        return QByteArray();
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return QByteArray();
    QImageWriter writer(&buffer, format);
    const QVariant quality = properties.value(lossyCompressionQualityKey);
    bool isNumber = false;
    const double q = quality.toDouble(&isNumber);
    // Quality is a fraction from 0 to 1 turned into the writer's 0 to 100: 0.85 gives 85 and 1.7
    // is clamped to 100. An absent or non-numeric value leaves the writer's default. NaN must be
    // kept out before the clamp, which would pass it on to lround.
    if (format == "jpeg" && isNumber && std::isfinite(q))
        writer.setQuality(int(std::lround(std::clamp(q, 0.0, 1.0) * 100)));
    // A failed write may leave part of a file in the buffer, so the bytes are dropped rather than
    // returned.
    if (!writer.write(image))
        return QByteArray();
    return data;
}

// The result is a one-page PDF holding the page as a picture, drawn from its transformed image,
// not a copy of the original page content. An empty title leaves out both the title and the
// creator.
QByteArray drawController::convertDataFromPdfItem(ReadItem* item, const QString& title)
{
    if (!item || !isPdfImageType(item->imageType()) || !item->pdfPageData())
        return QByteArray();
    QRectF box = getPDFRectWithAutoTrimFromItem(item);
    // A quarter turn swaps the sides, so a 612 x 792 box becomes 792 x 612. Only the size is used
    // from here on.
    if (item->isRotateRightAngle())
        box = QRectF(0, 0, box.height(), box.width());
    // Written as a negated test so that a NaN side is refused along with zero and negative ones.
    if (!(box.width() > 0 && box.height() > 0))
        return QByteArray();
    const QImage shown = newTransformedCgImageFromItem(item, false);
    if (shown.isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block matters: the painter is destroyed first, then the writer, and the PDF is
        // complete in bytes only once both are gone.
        QPdfWriter writer(&buffer);
        if (!title.isEmpty()) {
            writer.setTitle(title);
            writer.setCreator(QStringLiteral("Tavrin 2"));
        }
        // At 72 dots per inch one painter unit is one point, so the box size serves as the drawing
        // rectangle unchanged. ExactMatch keeps the page from snapping to a nearby standard size,
        // and the empty margins put the origin at the paper's corner.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(box.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
        QPainter painter(&writer);
        if (!painter.isActive())
            return QByteArray();
        const QRectF target(QPointF(0, 0), box.size());
        // Transparent parts of the picture are laid over white.
        painter.fillRect(target, Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, shown);
    }
    return bytes;
}

bool drawController::writeImageData(const QByteArray& data, const QString& path)
{
    // An empty path names no folder to ask for; no data is no image, and never truncates a file.
    if (path.isEmpty() || data.isEmpty())
        return false;
    bool written = false;
    // Access is asked for the folder holding the file: for /a/b/c.png that is /a/b. The lambda
    // captures locals by reference, so it has to run before accessFilePath returns; if it is not
    // run, the result stays false.
    AppSandboxFileAccess::fileAccess()->accessFilePath(QFileInfo(path).path(), true,
        AppSandboxFileAccess::writePermission, false, [&] { written = platform::writeFileReplacing(path, data); });
    return written;
}

QString drawController::writeImageDataToFolder(const QByteArray& data, const QString& folder, const QString& name)
{
    if (folder.isEmpty() || data.isEmpty())
        return QString();
    QString written;
    // The returned string is whatever writeNewFile reports, and stays empty when the lambda is not
    // run.
    AppSandboxFileAccess::fileAccess()->accessFilePath(folder, true, AppSandboxFileAccess::writePermission, false,
        [&] { written = platform::writeNewFile(folder, name, data); });
    return written;
}
