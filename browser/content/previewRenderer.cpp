/*
 * Fills the preview panel's content for one item: a title and text details first, then a picture,
 * a list of page files or an HTML path, depending on the kind of item. Archives and WebP files go
 * through hostPreview, which runs a separate program and collects the files it leaves in a
 * temporary folder; PDFs and images are rendered in this process. The host's path, its time limit
 * and the folder of the latest preview sit in one mutex-guarded object, because render runs on a
 * worker thread while setHost may be called from another.
 */
#include "browser/content/previewRenderer.h"

#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "kindra.h"
#include "platform/TempFolder.h"
#include "platform/WholeFile.h"
#include "platform/desktop/Thumbnailer.h"
#include "support/textcontroller/textController.h"
#include "ui/folwenThumbnailMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>

#include <algorithm>
#include <mutex>

namespace {

struct hostSettings {
    std::mutex mutex;
    // Empty stands for folwenThumbnailMaker::defaultHostPath().
    QString path;
    int timeoutMs = previewRenderer::defaultHostTimeoutMs;
    // The folder of the last preview the host wrote: its pages are read while they are shown.
    QString lastFolder;
};

hostSettings& settings()
{
    static hostSettings s;
    return s;
}

QString rendererTr(const char* text)
{
    return QCoreApplication::translate("previewRenderer", text);
}

QStringList factsOf(const QFileInfo& info)
{
    // Sizes read alike everywhere in the browser: its list's own formatter.
    return { textController::sizeStringFromSize(info.size()),
        QLocale().toString(info.lastModified(), QLocale::ShortFormat) };
}

// The host's preview of path in a fresh private folder: its pages or its HTML list; nothing when
// it made none, failed or ran out of time (it is then ended).
bool hostPreview(const QString& path, platform::PreviewContent& content)
{
    QString host;
    int timeoutMs = 0;
    {
        // Copied out so that the lock is not held while the host runs; a setHost call would
        // otherwise wait for the whole preview.
        std::lock_guard lock(settings().mutex);
        host = settings().path.isEmpty() ? folwenThumbnailMaker::defaultHostPath() : settings().path;
        timeoutMs = settings().timeoutMs;
    }
    // Checked before a folder is made, so a missing host leaves the previous preview's files in
    // place.
    if (!QFileInfo(host).isExecutable())
        return false;
    const QString folder = platform::TempFolder::makeUniqueFolder();
    if (folder.isEmpty())
        return false;
    {
        // The previous preview's files go once a new one is made.
        std::lock_guard lock(settings().mutex);
        // The new folder is recorded before the host starts, so even a failed or killed run has
        // its folder removed by the next call.
        if (!settings().lastFolder.isEmpty())
            platform::TempFolder::remove(settings().lastFolder);
        settings().lastFolder = folder;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The host is told whole seconds, at least one: 2500 ms becomes 2 and 400 ms becomes 1. The
    // wait below keeps the exact milliseconds.
    const int seconds = std::max(1, timeoutMs / 1000);
    process.start(host,
        { QStringLiteral("--preview"), folder, QStringLiteral("--timeout"), QString::number(seconds),
            QStringLiteral("--"), path });
    // Also false when the program could not be started. After a kill the second wait lets the
    // process end before its QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(-1);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    const QDir dir(folder);
    // Sorted by name as text, so page-002.png comes before page-010.png.
    const QStringList pages = dir.entryList({ QStringLiteral("page-*.png") }, QDir::Files, QDir::Name);
    for (const QString& page : pages)
        content.pages.append(dir.filePath(page));
    // Pages win over an HTML list. Content is first touched here, so a false return leaves it as
    // the caller passed it.
    if (!content.pages.isEmpty())
        return true;
    const QString index = dir.filePath(QStringLiteral("index.html"));
    if (!QFileInfo(index).isFile())
        return false;
    content.htmlPath = index;
    // attachments.json maps each attachment's name (its "cid:" in the page) to the file holding it.
    const platform::wholeFileContents attachments
        = platform::readWholeFile(dir.filePath(QStringLiteral("attachments.json")), 4 * 1024 * 1024);
    if (attachments.status == platform::wholeFileStatus::read) {
        // Malformed JSON yields an empty object: the HTML is still shown, only without resources.
        const QJsonObject entries = QJsonDocument::fromJson(attachments.bytes).object();
        for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry) {
            // A value that is no object, or has no "file" string, gives an empty name and is
            // skipped. "sub/a.png" is skipped too, since its file name is "a.png".
            const QString file = entry.value().toObject().value(QStringLiteral("file")).toString();
            // Only plain files the host wrote in its own folder.
            if (entry.key().isEmpty() || file.isEmpty() || file != QFileInfo(file).fileName())
                continue;
            // ".." equals its own file name and passes the test above, but it is a directory and
            // fails here.
            if (QFileInfo(dir.filePath(file)).isFile())
                content.resources.insert(entry.key(), dir.filePath(file));
        }
    }
    return true;
}

} // namespace

void previewRenderer::install()
{
    platform::PreviewPanel::setRenderer(&previewRenderer::render);
}

void previewRenderer::setHost(const QString& hostPath, int timeoutMs)
{
    // An empty path or a limit of zero or less brings back the default. A preview already running
    // keeps the values it copied.
    std::lock_guard lock(settings().mutex);
    settings().path = hostPath;
    settings().timeoutMs = timeoutMs > 0 ? timeoutMs : defaultHostTimeoutMs;
}

QString previewRenderer::hostPath()
{
    std::lock_guard lock(settings().mutex);
    return settings().path.isEmpty() ? folwenThumbnailMaker::defaultHostPath() : settings().path;
}

QImage previewRenderer::renderPdfFirstPage(const QString& path, int side)
{
    const std::shared_ptr<pdfDocumentRef> document = pdfDocumentRef::createFromFile(path);
    if (!document || document->pageCount() < 1)
        return QImage();
    const std::shared_ptr<pdfPageRef> page = pdfPageRef::create(document, 0);
    if (!page)
        return QImage();
    const QSizeF size = page->cropBoxSize();
    // A page without extent is refused here, before its size becomes a divisor.
    const double longer = std::max(size.width(), size.height());
    if (longer <= 0)
        return QImage();
    // Page sizes are in points, 72 to the inch. A 612 x 792 page with side 256 gets about 23.3 dpi
    // and comes out 197 wide and about 256 high; the lower bound of 1 keeps a very narrow page
    // from an empty region.
    const double dpi = 72.0 * side / longer;
    const QRect region(0, 0, std::max(1, int(size.width() * dpi / 72.0)), std::max(1, int(size.height() * dpi / 72.0)));
    QImage image = page->render(dpi, dpi, region);
    // Turned after rendering, so the region above uses the unrotated size. A quarter turn only
    // swaps width and height, and the longer one still fits side.
    if (!image.isNull() && page->rotation() != 0)
        image = image.transformed(QTransform().rotate(page->rotation()));
    return image;
}

platform::PreviewContent previewRenderer::render(const platform::PreviewItem& item, int side)
{
    platform::PreviewContent content;
    content.title = item.title.isEmpty() ? QFileInfo(item.path).fileName() : item.title;
    const QFileInfo info(item.path);
    if (item.isFolder || info.isDir()) {
        // Hidden entries are not counted, while System adds special files and broken links. A
        // folder that can't be read counts 0.
        const qsizetype count
            = QDir(item.path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
        content.details.append(count == 1 ? rendererTr("1 item") : rendererTr("%1 items").arg(count));
        return content;
    }
    // Set before any decoding, so a file whose preview fails still shows its title, size and date.
    content.details = factsOf(info);
    if (kindra::isWebp(item.path) || kindra::isQuicklookArchive(item.path)) {
        if (!hostPreview(item.path, content) && kindra::isQuicklookArchive(item.path)) {
            // Until the host makes previews, an archive shows its large cover, made by the host too.
            int timeoutMs = defaultHostTimeoutMs;
            {
                std::lock_guard lock(settings().mutex);
                timeoutMs = settings().timeoutMs;
            }
            // hostPath() takes the same non-recursive mutex, so it has to be called after the
            // block above has released it.
            content.image = folwenThumbnailMaker(hostPath(), timeoutMs).make(item.path, side);
        }
        // No falling through to the image branch: a WebP file the host could not preview keeps its
        // text details and is not decoded in this process.
        return content;
    }
    if (kindra::isPDF(item.path)) {
        content.image = renderPdfFirstPage(item.path, side);
        return content;
    }
    if (kindra::isImage(item.path))
        content.image = platform::Thumbnailer::makeImageThumbnail(item.path, side);
    return content;
}
