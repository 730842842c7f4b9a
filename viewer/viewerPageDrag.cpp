/*
 * Builds the data a page carries when it is dragged or copied, and runs the drag. make decides
 * between a plain file and a promise, newMimeData then wraps the page to match, and run hands the
 * prepared drag to the installed runner or to Qt. A promise costs nothing until a reader asks for
 * the URI list: that request reaches viewerPromisedFile, which writes the file and keeps its path
 * for later requests. Clipboard data takes a separate path, adjusting the types pageMimeData
 * offers without writing any file.
 */
#include "viewer/viewerPageDrag.h"

#include "document/ReadItem.h"
#include "document/imaging/drawController.h"
#include "document/pageSaveData.h"
#include "document/readItemCodes.h"
#include "platform/TempFolder.h"
#include "platform/WriteNewFile.h"

#include <QBuffer>
#include <QDrag>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

#include <cmath>

namespace {

const QString uriListType = QStringLiteral("text/uri-list");
const QString imageType = QStringLiteral("application/x-qt-image");

QImage pictureOf(const QImage& image)
{
    if (image.isNull())
        return QImage();
    const QSizeF side(viewerPageDrag::pictureSide, viewerPageDrag::pictureSide);
    const float ratio = drawController::getScaleRatioFromSize(image.size(), side);
    // Each side is kept to at least one pixel, as a very long page could round to nothing: 10000 ×
    // 10 scaled by 0.0256 gives 256 × 0.256, and the height becomes 1.
    const QSize size(
        std::max(1, int(std::lround(image.width() * ratio))), std::max(1, int(std::lround(image.height() * ratio))));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed write may leave part of a picture in bytes, so an empty array is returned instead.
    if (image.isNull() || !QImageWriter(&buffer, "png").write(image))
        return QByteArray();
    return bytes;
}

QString withExtension(const QString& name, const QString& extension)
{
    // Only the last extension is replaced: "a.b.jpg" becomes "a.b.png". A name such as ".jpg" has
    // no base, so the whole name is kept in front of the new extension.
    const QString base = QFileInfo(name).completeBaseName();
    return platform::TempFolder::sanitizedFileName((base.isEmpty() ? name : base) + QLatin1Char('.') + extension);
}

viewerPageDrag::runner& installedRunner()
{
    // Built on first use, so setRunner and run share one runner whatever the order of static
    // initialisation.
    static viewerPageDrag::runner run;
    return run;
}

QVariant uriListAs(const QUrl& url, QMetaType preferred)
{
    // A reader asking for raw bytes gets the encoded URL ended by CR LF, as the URI list format
    // wants; others get a list of URLs, the form QMimeData::urls() reads.
    if (preferred == QMetaType::fromType<QByteArray>())
        return QByteArray(url.toEncoded() + QByteArrayLiteral("\r\n"));
    return QVariantList { url };
}

} // namespace

// The file a promised page is written to, shared by every copy of one drag's data so that it is
// written once. Main thread only, as the readers of drag data are.
struct viewerPromisedFile {
    QString name;
    bool tried = false;
    QString path;

    QString pathFor(ReadItem& page)
    {
        if (tried)
            return path;
        // Set before the work starts, so a failure is remembered too: later requests get the empty
        // path without another attempt.
        tried = true;
        QByteArray bytes = pageSaveData::bytesOf(page);
        QString fileName = name;
        // A server file still on its way: the page as shown stands in.
        if (bytes.isEmpty()) {
            bytes = pngOf(pageSaveData::shownAtFullSize(page));
            fileName = withExtension(name, QStringLiteral("png"));
        }
        // Checked before the folder is made, so a page without bytes leaves no empty folder
        // behind.
        if (bytes.isEmpty())
            return path;
        const QString folder = platform::TempFolder::makeUniqueFolder();
        if (folder.isEmpty())
            return path;
        path = platform::writeNewFile(folder, fileName, bytes);
        if (path.isEmpty())
            platform::TempFolder::remove(folder);
        return path;
    }
};

namespace {

// The drag data of a promised page: the page's own types, with "text/uri-list" naming the file
// written on the first ask.
class promisedPageMimeData : public pageMimeData {
public:
    promisedPageMimeData(std::shared_ptr<ReadItem> page, std::shared_ptr<viewerPromisedFile> file)
        : pageMimeData(std::move(page))
        , m_file(std::move(file))
    { }

    QStringList formats() const override
    {
        QStringList types = pageMimeData::formats();
        // The file goes right after the image type. When that type is missing, indexOf gives -1
        // and the file goes to the front.
        if (page() && !types.contains(uriListType))
            types.insert(std::min<qsizetype>(types.indexOf(imageType) + 1, types.size()), uriListType);
        return types;
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override
    {
        if (type != uriListType || !page())
            return pageMimeData::retrieveData(type, preferred);
        const QString path = m_file->pathFor(*page());
        if (path.isEmpty())
            return QVariant();
        return uriListAs(QUrl::fromLocalFile(path), preferred);
    }

private:
    std::shared_ptr<viewerPromisedFile> m_file;
};

} // namespace

std::unique_ptr<QMimeData> viewerPageDrag::newMimeData() const
{
    // Every copy gets the same m_file, which is what keeps the promised file to a single write.
    if (isPromise)
        return std::make_unique<promisedPageMimeData>(page, m_file);
    return std::make_unique<pageMimeData>(page);
}

QString viewerPageDrag::promisedFileName(const ReadItem& page)
{
    const QString name = pageSaveData::defaultSaveFileName(page);
    if (name.isEmpty())
        return QString();
    return platform::TempFolder::sanitizedFileName(name);
}

viewerPageDrag viewerPageDrag::make(const std::shared_ptr<ReadItem>& page)
{
    viewerPageDrag drag;
    if (!page)
        return drag;
    const QImage decoded = page->hasImageData() ? page->imageData() : QImage();
    // The kind alone is not enough: a folder file without a decoded picture takes the promise
    // branch below.
    if (page->type() == readItemKindFolderFile && !decoded.isNull()) {
        const QString path = page->fullPath();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return drag;
    } else {
        const QString name = promisedFileName(*page);
        if (name.isEmpty())
            return drag;
        drag.isPromise = true;
        drag.promisedName = name;
        drag.m_file = std::make_shared<viewerPromisedFile>();
        drag.m_file->name = name;
    }
    // Set only once all checks have passed, so each early return above leaves page null and the
    // drag tests false.
    drag.page = page;
    drag.picture = pictureOf(decoded);
    return drag;
}

void viewerPageDrag::setRunner(runner run)
{
    installedRunner() = std::move(run);
}

Qt::DropAction viewerPageDrag::run(QDrag& drag)
{
    if (const runner& installed = installedRunner()) {
        // Qt lets go of a drag it ran itself; one that never ran is ours to drop.
        const Qt::DropAction action = installed(drag);
        drag.deleteLater();
        return action;
    }
    return drag.exec(Qt::CopyAction, Qt::CopyAction);
}

const QString viewerClipboardMimeData::copiedFilesType = QStringLiteral("x-special/gnome-copied-files");

QStringList viewerClipboardMimeData::formats() const
{
    QStringList types = pageMimeData::formats();
    // Saving's type is dropped from the list here and refused in retrieveData, so a reader asking
    // for it unlisted gets nothing either.
    types.removeAll(pageSaveData::pasteboardType);
    if (page() && page()->type() == readItemKindFolderFile && !page()->fullPath().isEmpty())
        types.append(copiedFilesType);
    return types;
}

QVariant viewerClipboardMimeData::retrieveData(const QString& type, QMetaType preferred) const
{
    if (type == pageSaveData::pasteboardType)
        return QVariant();
    if (type == copiedFilesType) {
        if (!page() || page()->type() != readItemKindFolderFile || page()->fullPath().isEmpty())
            return QVariant();
        // The first line names the operation, copy rather than cut, and the second holds the
        // encoded URL of the file.
        return QByteArray("copy\n" + QUrl::fromLocalFile(page()->fullPath()).toEncoded());
    }
    return pageMimeData::retrieveData(type, preferred);
}
