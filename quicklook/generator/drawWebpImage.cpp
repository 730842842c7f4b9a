/*
 * Draws WebP files through QPainter and converts WebP bytes to PNG. Both drawing methods take the
 * still image from one shared loader, ask the request for a context, paint, and then flush. If the
 * image or the context is missing they return without flushing, so the request receives nothing.
 */
#include "drawWebpImage.h"

#include "folwenPreviewRequest.h"
#include "folwenThumbnailRequest.h"
#include "thumbnailGeometry.h"

#include "document/imaging/pngWriter.h"
#include "document/imaging/webpImage.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

void logWebp(const char* method, const QString& message)
{
    platform::systemLog(QStringLiteral("Folwen>drawWebpImage"), QLatin1String(method), message);
}

// A null image is the single failure signal; the reason is logged here under the calling method's
// name, so callers only return.
QImage stillImageAtPath(const QString& path, const char* method)
{
    QFile file(path);
    // The size is tested before reading, so an oversized file is never loaded; one of exactly the
    // maximum size is still accepted.
    if (!file.open(QIODevice::ReadOnly) || file.size() > drawWebpImage::maxFileBytes) {
        logWebp(method, QStringLiteral("the file cannot be read"));
        return {};
    }
    const auto decoder = webpImage::initWithData(file.readAll());
    if (!decoder) {
        logWebp(method, QStringLiteral("the file is no WebP image that decodes"));
        return {};
    }
    QImage still = decoder->stillCGImage();
    if (still.isNull())
        logWebp(method, QStringLiteral("the WebP image has no still image"));
    return still;
}

} // namespace

QRect drawWebpImage::thumbnailRectForSize(const QSize& pixelSize)
{
    return thumbnailGeometry::forWebp(pixelSize.width(), pixelSize.height()).toRect();
}

void drawWebpImage::drawThumbnailAtPath(const QString& path, folwenThumbnailRequest& request)
{
    const QImage still = stillImageAtPath(path, "drawThumbnailAtPath");
    if (still.isNull())
        return;
    const folwenThumbnailRequest::context context = request.createContext(QSizeF(thumbnailSide, thumbnailSide), false);
    if (!context.image || context.image->isNull()) {
        logWebp("drawThumbnailAtPath", QStringLiteral("the request gave no context"));
        return;
    }
    {
        // The inner block destroys the painter, which ends painting on the image before the
        // request is flushed.
        QPainter painter(context.image);
        // Lets the rectangle below stay in points: at scale 2 the 256-point square covers 512
        // pixels.
        painter.scale(context.scale, context.scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(thumbnailRectForSize(still.size())), still);
    }
    request.flush();
}

void drawWebpImage::drawPreviewAtPath(const QString& path, folwenPreviewRequest& request)
{
    const QImage still = stillImageAtPath(path, "drawPreviewAtPath");
    if (still.isNull())
        return;
    // The context is requested at the image's own size, so the picture is painted one to one and
    // needs no smoothing.
    QImage* context = request.createContext(still.size());
    if (!context || context->isNull())
        return;
    {
        QPainter painter(context);
        painter.drawImage(QRect(QPoint(0, 0), still.size()), still);
    }
    request.flush();
}

QByteArray drawWebpImage::convertToPNGDataFromWebpData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    const auto decoder = webpImage::initWithData(data);
    // A missing decoder becomes a null image, so one test covers both undecodable data and a
    // decoder without a still image.
    const QImage still = decoder ? decoder->stillCGImage() : QImage();
    if (still.isNull()) {
        logWebp("convertToPNGDataFromWebpData", QStringLiteral("the data is no WebP image that decodes"));
        return {};
    }
    const QByteArray png = pngWriter::encode(still);
    // An encoder failure is only logged here; the null array itself is what tells the caller.
    if (png.isNull())
        logWebp("convertToPNGDataFromWebpData", QStringLiteral("the PNG encoder failed"));
    return png;
}
