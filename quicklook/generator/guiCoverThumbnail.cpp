/*
 * Draws a book cover, with an optional label strip and border, into pixel memory supplied by the
 * host, and then flushes the request. The C entry point checks its pointers, wraps the bytes and
 * calls draw(), which either decodes a bitmap or has the PDF module render a page. Both ways go
 * through layout::place(), which works out the geometry and obtains the context; for a bitmap
 * draw() calls it after decoding, for a document the module's callback does. The layout object
 * carries the results back to draw(), which paints in points on the host's memory.
 */
#include "guiCoverThumbnail.h"

#include "QVPartialArchiveParser.h"
#include "bannerText.h"
#include "offscreenApplication.h"
#include "pdfCoverPage.h"
#include "thumbnailGeometry.h"

#include "document/imaging/imageSource.h"
#include "document/imaging/webpImage.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

#include <dlfcn.h>

// Default visibility keeps the name findable by dlsym, which checks no types: the signature must
// stay in step with folwenGuiDrawFunction.
extern "C" __attribute__((visibility("default"))) int folwenGuiDrawCover(folwenThumbnailRequestHandle* request,
    const char* path, const uint8_t* bytes, size_t length, int kind, int withBanner, int webpFile);

namespace {

void logGui(const QString& message)
{
    platform::systemLog(QStringLiteral("Folwen>guiCoverThumbnail"), QStringLiteral("draw"), message);
}

// The banner font: the same face the plain path draws with, as an application font.
QFont bannerFont(double pixelSize)
{
    QFont font(QStringLiteral("sans-serif"));
    const QString file = bannerText::fontFile();
    if (!file.isEmpty()) {
        // A font that fails to load gives id -1, for which the family list is empty, so the
        // sans-serif font above stays in use.
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            font = QFont(families.first());
    }
    font.setBold(true);
    // Qt refuses pixel sizes of zero or less, hence the lower bound of 1 after rounding.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

// The longest side a cover is decoded at: the thumbnail's largest size on the densest screen, with room to
// spare. A larger cover is decoded at a reduced size (scaled while decoding where its format allows).
constexpr int coverDecodeSide = int(thumbnailGeometry::defaultSize) * 8;

QImage decodeCover(const QByteArray& bytes)
{
    // WebP is tried first, and whatever it does not accept goes to the general decoder. A null
    // image means that neither could open the bytes or that decoding failed.
    if (const auto webp = webpImage::initWithData(bytes))
        return webp->stillImageCovering(coverDecodeSide);
    const auto source = imageSource::create(bytes);
    return source ? source->coveringImageAt(0, QSize(coverDecodeSide, coverDecodeSide)) : QImage();
}

// The cover's place on the request's context: the geometry for a cover of width × height, the context the host
// fits, and for a document the page's pixels at the size of its drawing rectangle on that context.
struct layout {
    // draw() sets the first three fields before place() can run, since place() reads them. place()
    // fills the geometry and context fields, and pageTarget() fills page.
    folwenThumbnailRequestHandle* request = nullptr;
    bool withLabel = false;
    bool webpFile = false;
    thumbnailGeometry geometry;
    QRectF canvasRect;
    QRectF drawing;
    // Memory obtained from the host's createContext; draw() paints straight into it and does not
    // free it.
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
    double scale = 1.0;
    QImage page;

    // Needs the cover's size, because the canvas depends on it. False means there is nothing to
    // draw on, and the caller must stop.
    bool place(double coverWidth, double coverHeight)
    {
        geometry = thumbnailGeometry::forCover(coverWidth, coverHeight, withLabel);
        canvasRect
            = webpFile ? QRectF(0, 0, thumbnailGeometry::defaultSize, thumbnailGeometry::defaultSize) : geometry.canvas;
        drawing = webpFile ? thumbnailGeometry::forWebp(int(coverWidth), int(coverHeight)) : geometry.drawing;
        if (canvasRect.isEmpty())
            return false;
        // The size goes out in points (isBitmap is 0); the host answers with the size in pixels,
        // the row stride and the factor between the two.
        pixels = request->table->createContext(
            request, canvasRect.width(), canvasRect.height(), 0, &width, &height, &stride, &scale);
        if (!pixels || width <= 0 || height <= 0) {
            logGui(QStringLiteral("no drawing context"));
            return false;
        }
        return true;
    }

    static uint8_t* pageTarget(
        void* context, double cropWidth, double cropHeight, int* pixelWidth, int* pixelHeight, ptrdiff_t* stride)
    {
        // The context is the layout that draw() passes along with this callback.
        auto* self = static_cast<layout*>(context);
        if (!self->place(cropWidth, cropHeight))
            return nullptr;
        // The page is rendered at the size it will have on the context, so drawing it later needs
        // hardly any resampling. A rectangle 100.4 points wide at scale 2 gives 200.8, rounded to
        // 201 pixels; a very thin one still gets 1.
        const int w = std::max(1, int(std::lround(self->drawing.width() * self->scale)));
        const int h = std::max(1, int(std::lround(self->drawing.height() * self->scale)));
        self->page = QImage(w, h, QImage::Format_RGBA8888_Premultiplied);
        if (self->page.isNull())
            return nullptr;
        *pixelWidth = w;
        *pixelHeight = h;
        *stride = ptrdiff_t(self->page.bytesPerLine());
        // The pointer is into page's own buffer, so page must not be replaced or resized while the
        // module is writing.
        return self->page.bits();
    }
    static int stop(void* context) { return isCancelled(static_cast<layout*>(context)->request) ? 1 : 0; }
    static bool isCancelled(folwenThumbnailRequestHandle* request)
    {
        // The host may leave this table entry null, which counts as not cancelled.
        return request->table->isCancelled && request->table->isCancelled(request) != 0;
    }
};

// The PDF module beside this one, loaded the first time a document cover needs it (it brings Poppler).
folwenPdfDrawFunction pdfDrawing()
{
    // The initializer runs once per process, and a failure is remembered too: after a null result
    // the module is not looked for again.
    static const folwenPdfDrawFunction function = []() -> folwenPdfDrawFunction {
        Dl_info self;
        // The address of a function in this module leads to the module's own file, so the PDF
        // module is found beside it wherever both are installed.
        if (!dladdr(reinterpret_cast<void*>(&pdfDrawing), &self) || !self.dli_fname)
            return nullptr;
        std::string folder = self.dli_fname;
        // Keeps the slash: "/opt/a/libX.so" becomes "/opt/a/".
        folder = folder.substr(0, folder.rfind('/') + 1);
        // Bound lazily, as the host loads the modules.
        void* module = dlopen((folder + "libFolwenPdf.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            logGui(QString::fromLocal8Bit(dlerror()));
            return nullptr;
        }
        // The module is not closed, because the pointer kept here must stay valid. If the symbol
        // is absent the pointer is null, which draw() tests.
        return reinterpret_cast<folwenPdfDrawFunction>(dlsym(module, "folwenPdfDrawFirstPage"));
    }();
    return function;
}

} // namespace

bool guiCoverThumbnail::draw(folwenThumbnailRequestHandle* request, const QString& path, const QByteArray& cover,
    int kind, bool withBanner, bool webpFile)
{
    const bool document = kind == QVPartialArchiveParser::pdfImageType || kind == QVPartialArchiveParser::epsImageType;
    // Other kinds are turned away before a context is asked of the host.
    if (!document && kind != QVPartialArchiveParser::bitmapImageType && kind != QVPartialArchiveParser::webpImageType)
        return false;
    // An empty label changes the layout as well as the painting, since withLabel is passed to the
    // geometry.
    const QString label = withBanner && !webpFile ? thumbnailGeometry::labelForPath(path) : QString();
    layout l;
    l.request = request;
    l.withLabel = !label.isEmpty();
    l.webpFile = webpFile;
    QImage image;
    if (document) {
        // Page 1 rendered by the PDF module at the pixel size of its place on the context, onto white.
        const folwenPdfDrawFunction drawPage = pdfDrawing();
        // The module calls back into pageTarget(), which runs place(); the context fields of l are
        // therefore set only once this call has succeeded.
        if (!drawPage
            || !drawPage(reinterpret_cast<const uint8_t*>(cover.constData()), size_t(cover.size()), kind,
                &layout::pageTarget, &layout::stop, &l)) {
            logGui(QStringLiteral("the cover document cannot be drawn"));
            return false;
        }
        // QImage shares its pixels, so this copies no page data.
        image = l.page;
    } else {
        image = decodeCover(cover);
        // The geometry uses the size after decoding, which may be smaller than the size stored in
        // the file.
        if (image.isNull() || !l.place(image.width(), image.height())) {
            logGui(QStringLiteral("the cover cannot be drawn"));
            return false;
        }
    }
    const thumbnailGeometry& g = l.geometry;
    const QRectF& canvasRect = l.canvasRect;
    const QRectF& drawing = l.drawing;
    uint8_t* pixels = l.pixels;
    const int width = l.width;
    const int height = l.height;
    const ptrdiff_t stride = l.stride;
    const double scale = l.scale;
    // This constructor wraps the memory without copying, so the painter writes directly into the
    // host's context.
    QImage canvas(pixels, width, height, qsizetype(stride), QImage::Format_RGBA8888_Premultiplied);
    {
        // The inner block ends the painter before flush() hands the pixels over.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // From here on coordinates are in points, as the geometry gives them.
        painter.scale(scale, scale);
        painter.setClipRect(canvasRect);
        if (document)
            painter.fillRect(drawing, Qt::white);
        painter.drawImage(drawing, image);
        if (withBanner && !webpFile) {
            if (!label.isEmpty()) {
                // At 80% opacity the cover still shows faintly through the strip.
                painter.fillRect(g.banner, QColor::fromRgbF(1, 1, 1, 0.8f));
                // Fonts need a QGuiApplication, so ensure() must come before bannerFont(). Without
                // a font or application the strip stays empty, and the thumbnail still counts as
                // drawn.
                if (!bannerText::fontFile().isEmpty() && offscreenApplication::ensure()) {
                    // The scale is multiplied in here because the painter's own scaling is
                    // switched off for the text.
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
                    // Centres the label: a strip of 200 points at scale 2 and a label of 300
                    // pixels give (400 - 300) / 2 = 50. A label wider than the strip gives a
                    // negative x and runs over both sides.
                    const double x = float((g.banner.width() * scale - metrics.horizontalAdvance(label)) / 2.0);
                    painter.drawText(QPointF(x, height - (lineTop - metrics.ascent())), label);
                    painter.restore();
                }
            }
            // Drawn last so that the strip does not cover it, and after restore(), so the pen
            // width is in points again. It is drawn even when the label is empty.
            painter.setPen(QPen(Qt::black, thumbnailGeometry::borderWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(g.border);
        }
    }
    // Each failure above returns before this line, so a request answered with false has not been
    // flushed.
    request->table->flush(request);
    return true;
}

int folwenGuiDrawCover(folwenThumbnailRequestHandle* request, const char* path, const uint8_t* bytes, size_t length,
    int kind, int withBanner, int webpFile)
{
    try {
        if (!request || !request->table || !path || !bytes)
            return 0;
        // fromRawData() does not copy; the caller's bytes must stay in place until draw() returns.
        const QByteArray cover = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(length));
        return guiCoverThumbnail::draw(request, QString::fromUtf8(path), cover, kind, withBanner != 0, webpFile != 0)
            ? 1
            : 0;
    } catch (...) {
        // An exception must not cross the C interface, so it is logged and reported as not drawn.
        logGui(QStringLiteral("the cover cannot be drawn"));
        return 0;
    }
}
