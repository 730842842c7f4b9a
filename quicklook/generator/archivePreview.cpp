/*
 * Answers one preview request with a picture, image pages or an HTML list. generate settles the
 * simple cases first (cancelled, WebP file, stopped reader), then lets choose decide from the
 * settings and the image and file counts. drawPages pulls the images one by one from the parser
 * and paints them; answerWithList hands the listing over as one HTML page with attachments. The
 * list is also the fallback for an archive with a password and for a refused first page, when
 * nothing has been drawn yet.
 */
#include "archivePreview.h"

#include "QVPartialArchiveParser.h"
#include "drawWebpImage.h"
#include "folwenPlugin.h"
#include "folwenPreviewRequest.h"

#include "document/imaging/imageSource.h"
#include "kindra.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QPainter>

#include <chrono>

namespace {

void log(const char* method, const QString& message)
{
    platform::systemLog(QStringLiteral("Folwen>archivePreview"), QLatin1String(method), message);
}

// A steady clock does not follow changes of the system time, so these cannot stretch or cut the
// page limit.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The pages: each collected image that decodes, at its own pixel size. False when the page sink refused the
// first page, so the caller shows the list instead.
bool drawPages(folwenPreviewRequest& request, QVPartialArchiveParser& parser, const archivePreview::clock& now)
{
    const double start = now();
    double lastDrawn = start;
    bool anyDrawn = false;
    const qint64 images = parser.numberOfImages();
    for (qint64 i = 0; i < images;) {
        const QByteArray data = parser.getDataFrom(i);
        // Unreadable or undecodable data ends as a null image, which is passed over without using
        // up a page or moving lastDrawn.
        const auto source = data.isEmpty() ? nullptr : imageSource::create(data);
        const QImage image = source ? source->imageAt(0) : QImage();
        if (!image.isNull()) {
            QImage* page = request.beginPage(QRectF(0, 0, image.width(), image.height()));
            if (!page || page->isNull()) {
                // False would make the caller add the list to a request that already has pages, so
                // a later refusal keeps what is drawn and still returns true.
                if (!anyDrawn)
                    return false;
                log("drawPages", QStringLiteral("a page was refused"));
                break;
            }
            {
                // The inner scope ends the painter before endPage is called on the page it paints.
                QPainter painter(page);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRectF(0, 0, page->width(), page->height()), image);
            }
            request.endPage();
            anyDrawn = true;
            lastDrawn = now();
        }
        ++i;
        if (i >= images)
            break;
        // Time is taken from the last finished page: one ending at 4.9 seconds lets another begin,
        // one ending at 5.0 does not.
        if (lastDrawn - start >= archivePreview::pageSeconds)
            break;
    }
    if (anyDrawn)
        request.flush();
    return true;
}

void answerWithList(folwenPreviewRequest& request, const QString& path, const QVPartialArchiveParser& parser,
    const archivePreview::listParts& parts)
{
    // With the empty listing ruled out here, an empty page below can only mean a missing template.
    if (parser.numberOfFiles() == 0)
        return;
    const QByteArray page = archiveListPage::getFileList(
        path, parser.totalArray(), parser.hasPassword(), request.resource(QStringLiteral("archiveTemplate")));
    if (page.isEmpty()) {
        log("answerWithList", QStringLiteral("the list's template is missing"));
        return;
    }
    QVariantMap properties;
    properties.insert(QStringLiteral("textEncodingName"), QStringLiteral("UTF-8"));
    properties.insert(QStringLiteral("mimeType"), QStringLiteral("text/html"));
    properties.insert(QStringLiteral("attachments"),
        archiveListPage::attachments(
            path, parser.totalArray(), parts.icons, request.resource(QStringLiteral("listStyle"))));
    request.setDataRepresentation(page, QStringLiteral("text/html"), properties);
}

} // namespace

archivePreview::settings archivePreview::settings::read()
{
    settings s;
    if (!QFile::exists(platform::UserDefaults::filePathForDomain(QStringLiteral(FOLWEN_BUNDLE_ID))))
        return s;
    const platform::UserDefaults defaults { QStringLiteral(FOLWEN_BUNDLE_ID) };
    s.forceListPreview = defaults.boolForKey(QStringLiteral("forceListPreview"));
    s.disableAutoDetectThumbnail = defaults.boolForKey(QStringLiteral("disableAutoDetectThumbnail"));
    return s;
}

archivePreview::choice archivePreview::choose(const settings& s, qint64 images, qint64 files)
{
    if (s.forceListPreview)
        return choice::list;
    // Enough images win over their share: 20 among 1000 files still give pages.
    if (images >= maxCount)
        return choice::pages;
    if (s.disableAutoDetectThumbnail)
        return images > 0 ? choice::pages : choice::list;
    // The share as the single-precision quotient of the two counts, compared in double precision.
    const float share = float(images) / float(files);
    // 9 of 10 gives the list, because the float quotient is about 0.89999998 and so below the
    // double 0.9; 19 of 20 gives pages. Zero files give the list whatever the quotient is.
    return files > 0 && double(share) > 0.9 ? choice::pages : choice::list;
}

void archivePreview::generate(
    folwenPreviewRequest& request, const QString& path, const listParts& parts, const clock& now)
{
    const settings s = settings::read();
    if (request.isCancelled())
        return;
    if (kindra::isWebp(path)) {
        drawWebpImage::drawPreviewAtPath(path, request);
        return;
    }
    // The request's cancelled test (the host's deadline among it) stops the reader between entries and reads.
    const auto parser
        = QVPartialArchiveParser::initForPreviewWithPath(path, maxCount, [&request] { return request.isCancelled(); });
    // A stopped reader may hold only part of the listing, so nothing is shown rather than
    // incomplete contents.
    if (!parser || parser->wasStopped())
        return;
    // Has to come before drawPages, whose getDataFrom calls would otherwise hand out WebP entries
    // as stored.
    parser->setWebpConverter(&drawWebpImage::convertToPNGDataFromWebpData);
    if (choose(s, parser->numberOfImages(), parser->numberOfFiles()) == choice::pages) {
        if (parser->hasPassword()) {
            log("generate", QStringLiteral("the archive needs a password: its list is shown"));
        } else if (drawPages(request, *parser, now ? now : clock(&steadySeconds))) {
            return;
        } else {
            log("generate", QStringLiteral("the page sink was refused: the list is shown"));
        }
    }
    answerWithList(request, path, *parser, parts);
}
