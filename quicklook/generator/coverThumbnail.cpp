/*
 * Turns a file into a thumbnail in the request's context. The entry point reads the settings,
 * sends standalone WebP, PDF and EPS files to their own helpers and treats anything else as an
 * archive whose cover the parser finds. A cover that can be decoded here goes through one
 * sequence: geometry in points, a context from the host, decoding near the drawn size, composition
 * on a private copy of the canvas, commit, then flush. Other kinds go to the caller's callback,
 * which draws and flushes itself. Each early exit that draws nothing logs a reason and passes it
 * to the caller.
 */
#include "coverThumbnail.h"

#include "QVPartialArchiveParser.h"
#include "bannerText.h"
#include "pixelCompositor.h"
#include "thumbnailGeometry.h"

#include "document/imaging/imageHeader.h"
#include "document/imaging/jpegPixels.h"
#include "document/imaging/pngPixels.h"
#include "document/imaging/webpPixels.h"
#include "kindra.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// A file or entry this large is not read for a picture.
constexpr qint64 maxFileBytes = QVPartialArchiveParser::maxEntryBytes;

void log(const char* method, const QString& message)
{
    platform::systemLog(QStringLiteral("Folwen>GenerateThumbnailForURL"), QLatin1String(method), message);
}

// Logs why nothing was drawn and hands the reason to the caller.
coverThumbnail::outcome nothingDrawn(QString* why, const char* method, const QString& message)
{
    log(method, message);
    if (why)
        *why = message;
    return coverThumbnail::outcome::nothing;
}

// The table entry is optional: a host that leaves it null has requests that count as not
// cancelled.
bool isCancelled(folwenThumbnailRequestHandle* request)
{
    return request->table->isCancelled && request->table->isCancelled(request) != 0;
}

// The request's context for a canvas of size points, as a buffer that the host's memory backs.
struct context {
    pixelBuffer view; // bytes unused: pixels points at the host's memory
    std::uint8_t* pixels = nullptr;
    double scale = 1.0;
};

// Asks the host for a canvas in points and receives its size in pixels. The out parameter is
// written only after the checks pass, so on false it keeps its defaults.
bool createContext(folwenThumbnailRequestHandle* request, double width, double height, context& out)
{
    int pixelWidth = 0, pixelHeight = 0;
    ptrdiff_t stride = 0;
    double scale = 1.0;
    std::uint8_t* pixels
        = request->table->createContext(request, width, height, 0, &pixelWidth, &pixelHeight, &stride, &scale);
    // A row must hold four bytes per pixel, so a canvas 256 pixels wide needs a stride of at least
    // 1024; a negative stride fails here too. Writing the scale test as a negation also rejects
    // NaN.
    if (!pixels || pixelWidth <= 0 || pixelHeight <= 0 || stride < ptrdiff_t(pixelWidth) * 4 || !(scale > 0))
        return false;
    out.pixels = pixels;
    out.scale = scale;
    out.view.width = pixelWidth;
    out.view.height = pixelHeight;
    out.view.stride = stride;
    return true;
}

// Converts points to canvas pixels, position as well as size: at factor 2, a 100 x 150 rectangle
// at (10, 20) becomes 200 x 300 at (20, 40).
QRectF scaled(const QRectF& rect, double f)
{
    return QRectF(rect.x() * f, rect.y() * f, rect.width() * f, rect.height() * f);
}

// A plain buffer over the host's memory: the compositor writes rows through row(), so the vector is bypassed by
// swapping the host's bytes in for the drawing and out again.
class hostBuffer {
public:
    hostBuffer(context& c)
        : m_context(c)
    {
        m_buffer.width = c.view.width;
        m_buffer.height = c.view.height;
        m_buffer.stride = c.view.stride;
        // Copies whole rows, padding included, so the drawing starts from what the host's memory
        // already holds and the later copy back has the same length.
        m_buffer.bytes.assign(c.pixels, c.pixels + size_t(c.view.stride) * size_t(c.view.height));
    }
    pixelBuffer& buffer() { return m_buffer; }
    // Until this runs the host's memory is unchanged, so it has to come before the flush. The
    // context is held by reference and must outlive this object.
    void commit() { std::copy(m_buffer.bytes.begin(), m_buffer.bytes.end(), m_context.pixels); }

private:
    context& m_context;
    pixelBuffer m_buffer;
};

// The cover decoded with at least the pixels of target (a DCT-scaled JPEG, a WebP scaled while decoding).
pixelBuffer decodeCover(const QByteArray& bytes, const imageHeader::facts& facts, const QSizeF& target)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto length = std::size_t(bytes.size());
    switch (facts.type) {
    case imageHeader::kind::jpeg: {
        pixelBuffer out;
        // Rounded up so the request does not fall short of the drawn size: a target of 170.2 x
        // 255.3 asks for a long side of 256.
        const int longSide = int(std::ceil(std::max(target.width(), target.height())));
        const bool decoded = jpegPixels::decode(data, length, longSide, jpegPixels::order::rgba,
            [&out](int width, int height, std::ptrdiff_t& stride) -> std::uint8_t* {
                // The decoder reports the size it settled on and gets memory of that size to write
                // into. A null pointer tells it that no buffer could be made.
                out = pixelBuffer::cleared(width, height);
                stride = out.stride;
                return out.isNull() ? nullptr : out.bytes.data();
            });
        // The buffer may already be allocated, or partly filled, when decoding fails, so it is
        // returned only on success.
        return decoded ? out : pixelBuffer();
    }
    case imageHeader::kind::png:
        // No target is passed for PNG; the compositor does all the scaling afterwards.
        return pngPixels::decode(data, length);
    case imageHeader::kind::webp: {
        // Asked at the drawn size when that is smaller; enlarging is left to the compositor.
        const int width = std::clamp(int(std::ceil(target.width())), 1, facts.width);
        const int height = std::clamp(int(std::ceil(target.height())), 1, facts.height);
        return webpPixels::decode(data, length, width, height);
    }
    default:
        return pixelBuffer();
    }
}

// Chooses between decoding here and the callback, from header facts alone. CMYK JPEGs, animated
// WebPs, other kinds and bytes without a readable header are turned away before any pixel is
// decoded.
bool decodableHere(const std::optional<imageHeader::facts>& facts)
{
    if (!facts)
        return false;
    switch (facts->type) {
    case imageHeader::kind::jpeg:
        return !facts->isCmyk;
    case imageHeader::kind::png:
        return true;
    case imageHeader::kind::webp:
        return !facts->isAnimated;
    default:
        return false;
    }
}

} // namespace

// The geometry is in points and f turns it into canvas pixels, font size and border width
// included. An empty label or banner skips the strip but not the border.
void coverThumbnail::drawDecorations(pixelBuffer& canvas, const thumbnailGeometry& g, const QString& label, double f)
{
    if (!label.isEmpty() && !g.banner.isEmpty()) {
        const QRectF strip = scaled(g.banner, f);
        pixelCompositor::fillRect(canvas, strip, { 1.0f, 1.0f, 1.0f, 0.8f });
        const bannerText text(double(g.fontSize) * f);
        if (text.isValid()) {
            const bannerText::metrics m = text.measure(label);
            // A text frame the banner's size whose origin centres the line: its first line's top sits at the
            // frame's top, (bh − th) / 2 + bh above the canvas bottom; the baseline one ascent lower.
            const double bh = strip.height();
            // With a strip 40 high, a line height of 30 and an ascent of 22, the line's top is 5 +
            // 40 = 45 above the canvas bottom and the baseline 45 − 22 = 23 above it. On a canvas
            // 512 high the pen is therefore at y = 489.
            const double lineTop = float((bh - m.lineHeight()) / 2.0) + bh;
            const double baselineFromBottom = lineTop - m.ascent;
            // Half the spare width goes on the left. A label wider than the strip gives a negative
            // offset: 240 in a strip of 200 starts 20 pixels left of it.
            const double x = strip.left() + float((strip.width() - m.width) / 2.0);
            text.draw(canvas, label, x, canvas.height - baselineFromBottom, { 0.15f, 0.182f, 0.192f, 0.8f });
        }
    }
    // Stroked after the strip, so the border stays visible where the two overlap.
    pixelCompositor::strokeRect(canvas, scaled(g.border, f), thumbnailGeometry::borderWidth * f, { 0, 0, 0, 1 });
}

namespace {

// The whole of a file that stands as one picture, or an empty array (why says why) when it cannot be read or is
// too large to be read for one.
QByteArray readWholeFile(const QString& path, QString* why, const char* method)
{
    platform::wholeFileContents file = platform::readWholeFile(path, maxFileBytes);
    switch (file.status) {
    case platform::wholeFileStatus::read:
        // An empty file counts as read, but its empty array means failure to the callers, so the
        // reason is recorded here before it is returned.
        if (file.bytes.isEmpty())
            nothingDrawn(why, method, QStringLiteral("the file is empty"));
        // The array is a member of a local struct, which a plain return would copy rather than
        // move.
        return std::move(file.bytes);
    case platform::wholeFileStatus::tooLarge:
        nothingDrawn(why, method, QStringLiteral("the file is too large for a thumbnail"));
        return QByteArray();
    default:
        nothingDrawn(why, method,
            QStringLiteral("the file cannot be read")
                + (file.reason.isEmpty() ? QString() : QStringLiteral(": ") + file.reason));
        return QByteArray();
    }
}

coverThumbnail::outcome drawWebpFile(
    folwenThumbnailRequestHandle* request, const QString& path, const coverThumbnail::otherPath& other, QString* why)
{
    const QByteArray bytes = readWholeFile(path, why, "drawWebpFile");
    // The reason was already logged and stored by the reader, so it is not reported a second time.
    if (bytes.isEmpty())
        return coverThumbnail::outcome::nothing;
    const auto facts
        = imageHeader::read(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
    if (!facts || facts->type != imageHeader::kind::webp)
        return nothingDrawn(why, "drawWebpFile", QStringLiteral("the file is no WebP image that decodes"));
    // Settled before a context is requested, because the callback is given none and has to get its
    // own from the request. Without a callback, the caller learns that the kind is unsupported.
    if (!decodableHere(facts)) {
        if (!other)
            return coverThumbnail::outcome::unsupported;
        return other(bytes, QVPartialArchiveParser::webpImageType, false, true)
            ? coverThumbnail::outcome::drawn
            : nothingDrawn(why, "drawWebpFile", QStringLiteral("the WebP image cannot be drawn"));
    }
    const QRectF rect = thumbnailGeometry::forWebp(facts->width, facts->height);
    context c;
    if (!createContext(request, thumbnailGeometry::defaultSize, thumbnailGeometry::defaultSize, c))
        return nothingDrawn(why, "drawWebpFile", QStringLiteral("no drawing context"));
    // The rectangle was fitted in points, while decoding and composition work in pixels, so the
    // host's scale is applied first.
    const QRectF target = scaled(rect, c.scale);
    const pixelBuffer image = decodeCover(bytes, *facts, target.size());
    if (image.isNull())
        return nothingDrawn(why, "drawWebpFile", QStringLiteral("the WebP image has no still image"));
    hostBuffer canvas(c);
    pixelCompositor::drawScaled(canvas.buffer(), image, target);
    // The drawing exists only in the copy until the commit; flushing first would hand over the
    // canvas without the image.
    canvas.commit();
    request->table->flush(request);
    return coverThumbnail::outcome::drawn;
}

// Page 1 of a PDF or EPS file, drawn by the other path like a WebP file: the page alone, no banner.
coverThumbnail::outcome drawDocumentFile(
    const QString& path, int kind, const coverThumbnail::otherPath& other, QString* why)
{
    // Tested before the file is read, so a missing callback costs no reading.
    if (!other)
        return coverThumbnail::outcome::unsupported;
    const QByteArray bytes = readWholeFile(path, why, "drawDocumentFile");
    if (bytes.isEmpty())
        return coverThumbnail::outcome::nothing;
    return other(bytes, kind, false, true)
        ? coverThumbnail::outcome::drawn
        : nothingDrawn(why, "drawDocumentFile",
            kind == QVPartialArchiveParser::pdfImageType ? QStringLiteral("page 1 of the PDF document cannot be drawn")
                                                         : QStringLiteral("the EPS document cannot be drawn"));
}

} // namespace

coverThumbnail::settings coverThumbnail::settings::read()
{
    settings s;
    // Without a settings file for the domain both switches keep their false defaults, and the
    // store is not opened.
    if (!QFile::exists(platform::UserDefaults::filePathForDomain(QStringLiteral(FOLWEN_BUNDLE_ID))))
        return s;
    const platform::UserDefaults defaults { QStringLiteral(FOLWEN_BUNDLE_ID) };
    s.disableMakeThumbnailIcon = defaults.boolForKey(QStringLiteral("disableMakeThumbnailIcon"));
    s.disableBannerOnThumbnailIcon = defaults.boolForKey(QStringLiteral("disableBannerOnThumbnailIcon"));
    return s;
}

coverThumbnail::outcome coverThumbnail::generate(
    folwenThumbnailRequestHandle* request, const QString& path, const otherPath& other, QString* why)
{
    const settings s = settings::read();
    if (s.disableMakeThumbnailIcon)
        return nothingDrawn(why, "generate", QStringLiteral("thumbnails are switched off in the settings"));
    if (isCancelled(request))
        return nothingDrawn(why, "generate", QStringLiteral("cancelled"));
    // These three kinds are single documents, so they leave before the archive parser is built.
    // The banner setting does not affect them: they are drawn without one.
    if (kindra::isWebp(path))
        return drawWebpFile(request, path, other, why);
    if (kindra::isPDF(path))
        return drawDocumentFile(path, QVPartialArchiveParser::pdfImageType, other, why);
    if (kindra::isEPS(path))
        return drawDocumentFile(path, QVPartialArchiveParser::epsImageType, other, why);

    // The request's cancelled test (the host's deadline among it) stops the reader between entries and reads.
    const QVPartialArchiveParser parser(path, 0, [request] { return isCancelled(request); });
    if (parser.hasPassword())
        return nothingDrawn(why, "generate", QStringLiteral("the archive needs a password"));
    // Decoded while its CRC is checked on another thread; nothing is flushed before the check passed.
    const QByteArray cover = parser.searchResultBeingChecked();
    if (parser.numberOfImages() == 0 || cover.isEmpty())
        return nothingDrawn(why, "generate", QStringLiteral("no picture was found to make a cover of"));
    const int kind = parser.imageType();
    if (kind == QVPartialArchiveParser::noImageType)
        return nothingDrawn(why, "generate", QStringLiteral("the cover is of no kind that can be drawn"));
    const auto facts
        = imageHeader::read(reinterpret_cast<const std::uint8_t*>(cover.constData()), std::size_t(cover.size()));
    // Both the parser's kind and the header have to agree. A PDF or EPS cover fails the first
    // test, a CMYK JPEG or an animated WebP the second.
    const bool plain
        = (kind == QVPartialArchiveParser::bitmapImageType || kind == QVPartialArchiveParser::webpImageType)
        && decodableHere(facts);
    if (!plain) {
        // No reason is stored for this outcome; the caller recognises it by the return value and
        // words its own message.
        if (!other)
            return outcome::unsupported;
        if (isCancelled(request))
            return nothingDrawn(why, "generate", QStringLiteral("cancelled"));
        // The callback flushes by itself, so the checksum result has to be known before the bytes
        // are handed over; afterwards a damaged cover could not be held back.
        if (!parser.coverIsIntact())
            return nothingDrawn(why, "generate", QStringLiteral("the cover is damaged"));
        return other(cover, kind, !s.disableBannerOnThumbnailIcon, false)
            ? outcome::drawn
            : nothingDrawn(why, "generate", QStringLiteral("the cover cannot be drawn"));
    }

    // A switched-off banner gives an empty label, and the geometry is told whether there is one
    // before it lays out the canvas.
    const QString label = s.disableBannerOnThumbnailIcon ? QString() : thumbnailGeometry::labelForPath(path);
    const thumbnailGeometry g = thumbnailGeometry::forCover(facts->width, facts->height, !label.isEmpty());
    log("generate",
        QStringLiteral("cover %1 x %2, canvas %3 x %4, scale %5")
            .arg(facts->width)
            .arg(facts->height)
            .arg(g.canvas.width())
            .arg(g.canvas.height())
            .arg(double(g.scale)));
    context c;
    if (!createContext(request, g.canvas.width(), g.canvas.height(), c))
        return nothingDrawn(why, "generate", QStringLiteral("no drawing context"));
    const QRectF target = scaled(g.drawing, c.scale);
    const pixelBuffer image = decodeCover(cover, *facts, target.size());
    // Asked after decoding, so that decoding can overlap with the check on the other thread. A
    // damaged cover stops here, with the host's canvas neither written nor flushed.
    if (image.isNull() || !parser.coverIsIntact())
        return nothingDrawn(why, "generate", QStringLiteral("the cover cannot be drawn"));
    hostBuffer canvas(c);
    pixelCompositor::drawScaled(canvas.buffer(), image, target);
    // The setting removes the border along with the banner. With the setting off, a path that
    // yields no label still gets its border.
    if (!s.disableBannerOnThumbnailIcon)
        drawDecorations(canvas.buffer(), g, label, c.scale);
    canvas.commit();
    request->table->flush(request);
    return outcome::drawn;
}
