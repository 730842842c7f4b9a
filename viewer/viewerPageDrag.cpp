#include "viewer/viewerPageDrag.h"

#include "document/ReadItem.h"
#include "document/pageMimeData.h"
#include "document/imaging/drawController.h"
#include "document/readItemCodes.h"
#include "items/FileListItem.h"
#include "platform/TempFolder.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>

#include <cmath>

namespace {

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
    drag.archivedPage = pageMimeData::archivedPage(*page);
    drag.page = page;
    return drag;
}
