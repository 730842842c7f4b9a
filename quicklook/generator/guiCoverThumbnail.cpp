#include "guiCoverThumbnail.h"

#include "QVPartialArchiveParser.h"
#include "bannerText.h"
#include "thumbnailGeometry.h"

#include "document/imaging/imageSource.h"
#include "document/imaging/webpImage.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

extern "C" __attribute__((visibility("default"))) int folwenGuiDrawCover(folwenThumbnailRequestHandle* request,
    const char* path, const uint8_t* bytes, size_t length, int kind, int withBanner, int webpFile);

namespace {

void logGui(const QString& message)
{
    platform::systemLog(QStringLiteral("Folwen>guiCoverThumbnail"), QStringLiteral("draw"), message);
}

// Text needs a QGuiApplication; a host process has none, so one is made offscreen the first time.
bool ensureGuiApplication()
{
    if (QGuiApplication::instance())
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    static int argc = 1;
    static char name[] = "folwen-thumbnailer";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    return application != nullptr;
}

// The banner font: the same face the plain path draws with, as an application font.
QFont bannerFont(double pixelSize)
{
    QFont font(QStringLiteral("sans-serif"));
    const QString file = bannerText::fontFile();
    if (!file.isEmpty()) {
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            font = QFont(families.first());
    }
    font.setBold(true);
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

QImage decodeCover(const QByteArray& bytes)
{
    if (const auto webp = webpImage::initWithData(bytes))
        return webp->stillCGImage();
    const auto source = imageSource::create(bytes);
    return source ? source->imageAt(0) : QImage();
}

} // namespace

bool guiCoverThumbnail::draw(folwenThumbnailRequestHandle* request, const QString& path, const QByteArray& cover,
    int kind, bool withBanner, bool webpFile)
{
    if (kind != QVPartialArchiveParser::bitmapImageType && kind != QVPartialArchiveParser::webpImageType) {
        logGui(QStringLiteral("PDF and EPS covers are not drawn"));
        return false;
    }
    const QImage image = decodeCover(cover);
    if (image.isNull()) {
        logGui(QStringLiteral("the cover cannot be drawn"));
        return false;
    }
    const QString label = withBanner && !webpFile ? thumbnailGeometry::labelForPath(path) : QString();
    const thumbnailGeometry g = thumbnailGeometry::forCover(image.width(), image.height(), !label.isEmpty());
    const QRectF canvasRect
        = webpFile ? QRectF(0, 0, thumbnailGeometry::defaultSize, thumbnailGeometry::defaultSize) : g.canvas;
    const QRectF drawing = webpFile ? thumbnailGeometry::forWebp(image.width(), image.height()) : g.drawing;
    int width = 0, height = 0;
    ptrdiff_t stride = 0;
    double scale = 1.0;
    uint8_t* pixels = request->table->createContext(
        request, canvasRect.width(), canvasRect.height(), 0, &width, &height, &stride, &scale);
    if (!pixels || width <= 0 || height <= 0) {
        logGui(QStringLiteral("no drawing context"));
        return false;
    }
    QImage canvas(pixels, width, height, qsizetype(stride), QImage::Format_RGBA8888_Premultiplied);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setClipRect(canvasRect);
        painter.drawImage(drawing, image);
        if (withBanner && !webpFile) {
            if (!label.isEmpty()) {
                painter.fillRect(g.banner, QColor::fromRgbF(1, 1, 1, 0.8f));
                if (!bannerText::fontFile().isEmpty() && ensureGuiApplication()) {
                    const QFont font = bannerFont(g.fontSize * scale);
                    const QFontMetricsF metrics(font);
                    // In context pixels, the text's line placed as the plain path places it.
                    painter.save();
                    painter.resetTransform();
                    painter.setFont(font);
                    painter.setPen(QColor::fromRgbF(0.15f, 0.182f, 0.192f, 0.8f));
                    const double bh = g.banner.height() * scale;
                    const double lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
                    const double lineTop = float((bh - lineHeight) / 2.0) + bh;
                    const double x = float((g.banner.width() * scale - metrics.horizontalAdvance(label)) / 2.0);
                    painter.drawText(QPointF(x, height - (lineTop - metrics.ascent())), label);
                    painter.restore();
                }
            }
            painter.setPen(QPen(Qt::black, thumbnailGeometry::borderWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(g.border);
        }
    }
    request->table->flush(request);
    return true;
}

int folwenGuiDrawCover(folwenThumbnailRequestHandle* request, const char* path, const uint8_t* bytes, size_t length,
    int kind, int withBanner, int webpFile)
{
    try {
        if (!request || !request->table || !path || !bytes)
            return 0;
        const QByteArray cover = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(length));
        return guiCoverThumbnail::draw(request, QString::fromUtf8(path), cover, kind, withBanner != 0, webpFile != 0)
            ? 1
            : 0;
    } catch (...) {
        logGui(QStringLiteral("the cover cannot be drawn"));
        return 0;
    }
}
