/*
 * Gets a bitmap from the shared thumbnailer and, where a finished icon is wanted, passes it
 * through the drawing toolkit. The fuller route, imageWithPreviewOfFileAtPath, first tries a
 * composite for a folder and otherwise falls back to the plain thumbnail. The composite fetches
 * its entries through newImageWithPreviewOfFileAtPath, not the fuller route, so folders inside a
 * folder are not composed in turn. Failure comes back as a null image, a zero size or empty bytes,
 * so callers must test the result.
 */
#include "items/ImageFromCGImage.h"

#include "items/drawControllerIconsInterface.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ScreenScale.h"
#include "platform/desktop/Thumbnailer.h"
#include "support/filehandler/fileHandler.h"
#include "support/kindra/kindra.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QList>

#include <algorithm>
#include <cmath>

namespace {

QSizeF flooredSize(const QSizeF& size)
{
    return QSizeF(std::floor(size.width()), std::floor(size.height()));
}

// The folder's composite picture, or a null image when it has none (no supported entries, no
// pictures, or no toolkit to draw one). ok is false when the folder cannot be listed.
QImage folderCompositeAtPath(const QString& path, const QSizeF& size, bool* ok)
{
    QDir folder(path);
    *ok = folder.exists() && folder.isReadable();
    if (!*ok)
        return QImage();
    QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    QStringList paths;
    paths.reserve(entries.size());
    for (const QString& name : std::as_const(entries))
        paths.append(folder.filePath(name));
    // The listing is unsorted, so this order decides which entries fall within the limit. It
    // compares code units, so "B" comes before "a".
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });

    const qint64 limit = platform::UserDefaults::standard().integerForKey(QStringLiteral("numberOfContentsToDisplay"));
    QList<QImage> pictures;
    qint64 taken = 0;
    for (const QString& entry : std::as_const(paths)) {
        if (!kindra::isSupportedFormats(entry))
            continue;
        if (taken >= limit)
            break;
        // Counted before the icon and null checks, so an entry that yields no picture still uses
        // up a place: with a limit of 4 and one custom icon among the first four supported
        // entries, at most three pictures are drawn.
        ++taken;
        // A custom icon is a system icon, which only the views may draw; it adds no picture here.
        if (fileHandler::hasCustomIconAtPath(entry))
            continue;
        const QImage picture = ImageFromCGImage::newImageWithPreviewOfFileAtPath(entry, size, false);
        if (!picture.isNull())
            pictures.append(picture);
    }
    drawControllerIconsInterface* toolkit = drawControllerIconsInterface::shared();
    if (pictures.isEmpty() || !toolkit)
        return QImage();
    const QImage composite
        = pictures.size() >= 2 ? toolkit->newConvertedIconFromImages(pictures, size) : pictures.first();
    if (composite.isNull())
        return QImage();
    return toolkit->newConvertedIconFromImage(composite, true, size);
}

} // namespace

QImage ImageFromCGImage::newImageWithPreviewOfFileAtPath(const QString& path, const QSizeF& size, bool asIcon)
{
    if (path.isEmpty())
        return QImage();
    const QSizeF request = asIcon ? flooredSize(size) : getCurrentThumbCGSize();
    // Flooring can bring a fractional side such as 0.8 down to 0, which ends here.
    if (request.width() < 1 || request.height() < 1)
        return QImage();
    return platform::Thumbnailer::sharedInstance().thumbnail(path, request, asIcon);
}

QImage ImageFromCGImage::imageWithPreviewOfFileAtPath(const QString& path, const QSizeF& size, bool asIcon)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QImage();
    if (QFileInfo(path).isDir()
        && platform::UserDefaults::standard().boolForKey(QStringLiteral("showFolderContents"))) {
        bool listed = false;
        const QImage folderIcon = folderCompositeAtPath(path, size, &listed);
        // A folder that cannot be listed ends with no picture, while one that lists but gives no
        // composite goes on to the thumbnailer.
        if (!listed)
            return QImage();
        if (!folderIcon.isNull())
            return folderIcon;
    }
    const QImage bitmap = newImageWithPreviewOfFileAtPath(path, size, asIcon);
    if (bitmap.isNull() || asIcon)
        return bitmap;
    drawControllerIconsInterface* toolkit = drawControllerIconsInterface::shared();
    if (!toolkit)
        return QImage();
    // The bitmap was requested at the screen's size, not the caller's, so the toolkit resizes it
    // to the caller's whole-number size: 64.7 by 64.2 becomes 64 by 64.
    const QSizeF floored = flooredSize(size);
    return toolkit->newResizedIconImageFromCGImageRef(bitmap, QRectF(QPointF(0, 0), floored));
}

QSizeF ImageFromCGImage::getCurrentThumbCGSize()
{
    return platform::thumbnailRequestSize();
}

QSizeF ImageFromCGImage::imageSizeAtpath(const QString& path)
{
    if (!kindra::isImage(path) || !QFileInfo::exists(path))
        return QSizeF(0, 0);
    const QSize size = platform::Thumbnailer::imageHeaderSize(path);
    if (size.isEmpty())
        return QSizeF(0, 0);
    return QSizeF(size);
}

QByteArray ImageFromCGImage::PNGImageFromCGImage(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write may leave partial bytes in data, so an empty array is returned instead.
    if (!writer.write(image))
        return QByteArray();
    return data;
}
