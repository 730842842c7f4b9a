/*
 * Makes thumbnails from image data, decoded pictures and PDF pages, and draws the broken-image
 * picture and banner text. The variants that take a page item measure the picture, find its
 * trimming, fit it into a size limit, draw it turned into a new context and then apply the page's
 * effects. Between the costly steps they ask a handler whether to stop, and once they have asked
 * they report the end exactly once, on success and on failure alike. The variants without an item
 * merely scale the picture down.
 */
#include "document/imaging/drawController.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/imageSource.h"
#include "document/imaging/pdfPageRef.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

// Sizes of text follow the 72-per-inch unit of the contexts, not the screen's resolution.
const QPaintDevice* textDevice()
{
    // Static, so the returned pointer stays valid for the life of the program.
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

QFont systemFont(double size, bool bold)
{
    QFont font = QGuiApplication::font();
    // Qt does not accept a point size of zero or less, so tiny or negative results are raised to
    // 0.01.
    font.setPointSizeF(std::max(size, 0.01));
    font.setBold(bold);
    return font;
}

bool isUsingQuickLoad()
{
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("isUsingQuickLoad"));
}

// Asks the handler; true when it wants the work stopped.
bool askToStop(const drawController::thumbnailHandler& handler)
{
    // Starts as false, so an empty handler, or one that leaves the flag alone, means that the work
    // goes on.
    bool stop = false;
    if (handler)
        handler(&stop, thumbnailPhaseAsk);
    return stop;
}

void tellEnd(const drawController::thumbnailHandler& handler)
{
    // The handler's signature needs a flag, but its value is ignored here because the work is
    // already over.
    bool stop = false;
    if (handler)
        handler(&stop, thumbnailPhaseEnd);
}

// Thumbnails carry the page's effects; the thumbnail category never stops part way.
QImage applyThumbnailEffects(ReadItem* item, const QImage& image)
{
    if (!item)
        return image;
    return drawController::newEffectImage(image, item, drawController::effectCategoryThumbnail);
}

QSizeF pixelSizeOf(imageSource* source)
{
    const imageProperties properties = source->propertiesAt(0);
    // Both sides must be known from the header; otherwise the whole image is decoded to measure
    // it. A failed decode gives an empty size, which callers test for.
    if (properties.pixelWidth && properties.pixelHeight)
        return QSizeF(*properties.pixelWidth, *properties.pixelHeight);
    return QSizeF(source->imageAt(0).size());
}

// A page not measured yet takes the size the thumbnail pass found, so its image size is known.
void adoptPixelSize(ReadItem* item, const QSizeF& size)
{
    // A size that the item already has is kept.
    if (item->originalImageSize().isEmpty())
        item->setOriginalImageSize(size);
}

// The page-aware thumbnail of a decoded picture: image may be a reduced decode of a picture of
// pixelSize (only without trimming). Rotation, trimming and effects follow the page.
QImage thumbnailOfItemFromImage(ReadItem* item, const QImage& image, const QSizeF& pixelSize, QSizeF* originalImageSize,
    const drawController::thumbnailHandler& handler)
{
    // Early exits go through here so that the handler hears about the end before the null image is
    // returned.
    auto stopped = [&] {
        tellEnd(handler);
        return QImage();
    };
    // Written before the first question to the handler, so the caller gets the size even if the
    // work is then stopped.
    if (originalImageSize && *originalImageSize != pixelSize)
        *originalImageSize = pixelSize;
    adoptPixelSize(item, pixelSize);
    // A decode of 1000 x 1500 for a 4000 x 6000 picture counts as reduced. Trimming insets are
    // measured on the full picture, so a reduced one is neither checked for borders nor cut.
    const bool reduced = QSizeF(image.size()) != pixelSize;
    if (!reduced)
        drawController::checkAutoTrimOfCGItem(item, image);
    if (askToStop(handler))
        return stopped();

    const QSizeF limit = drawController::getThumbnailImageSizeCompareWithImageSize(pixelSize, isUsingQuickLoad());
    // Fits the item's own image size into the limit, not the size of the decoded pixels. This
    // needs adoptPixelSize to have run, and also the trim check when the picture is full size.
    const QSizeF target
        = drawController::getImageRectAtFrame(QRectF(QPointF(0, 0), limit), 0, item->imageSize()).size();
    const QImage cut = reduced ? image
                               : drawController::newTrimmedImageWithAutoTrimFromCGImage(
                                   image, item->trimmingMargin(), item->autoTrim(), item->originalImageSize());
    if (cut.isNull() || askToStop(handler))
        return stopped();
    std::unique_ptr<bitmapContext> context = drawController::newContext(target);
    if (!context)
        return stopped();
    // The cut picture is stretched over the whole target, so a reduced decode and a full one end
    // up at the same size. The turn is made here, once, and the finished thumbnail must not be
    // turned again when it is shown.
    drawController::renderCgImage(cut, false, item->transformation(), QRectF(QPointF(0, 0), target), context.get());
    const QImage drawn = context->takeImage();
    if (askToStop(handler))
        return stopped();
    const QImage answer = applyThumbnailEffects(item, drawn);
    tellEnd(handler);
    return answer;
}

} // namespace

// Centres the item in the frame, first shrunk by cornerRadius on each side, at the largest size
// that keeps its proportions. Rounding outwards can add a pixel: 600 x 800 in a 300 x 300 frame
// scales by 0.375 to 225 x 300 at x = 37.5, and the result is (37, 0, 226, 300). An item without a
// positive size gives an empty rectangle.
QRectF drawController::getImageRectAtFrame(const QRectF& frame, float cornerRadius, const QSizeF& itemSize)
{
    QRectF f = frame;
    if (cornerRadius > 0)
        f = f.adjusted(cornerRadius, cornerRadius, -cornerRadius, -cornerRadius);
    if (!(itemSize.width() > 0) || !(itemSize.height() > 0))
        return QRectF(0, 0, 0, 0);
    const float ratio = getScaleRatioFromSize(itemSize, f.size());
    const double width = f32(itemSize.width() * ratio);
    const double height = f32(itemSize.height() * ratio);
    const double x = f32(f.x() + (f.width() - width) * 0.5);
    const double y = f32(f.y() + (f.height() - height) * 0.5);
    return integralRect(QRectF(x, y, width, height));
}

// Returns a box to fit into, not the final size. With a limit of 300, a 200 x 250 picture keeps
// its size and is not enlarged, while 200 x 400 gets a 300 x 300 box, in which it later becomes
// 150 x 300.
QSizeF drawController::getThumbnailImageSizeCompareWithImageSize(const QSizeF& size, bool isUsingQuickLoadImage)
{
    float factor = 1.0f;
    if (isUsingQuickLoadImage) {
        // The settings file may be edited by hand: a value out of range (or not a number) must not
        // make thumbnails of any size.
        double option = platform::UserDefaults::standard().doubleForKey(QStringLiteral("quickLoadImageQuailityOption"));
        // This has to come before the clamp, because std::clamp hands NaN back unchanged.
        if (!std::isfinite(option))
            option = 0;
        // An option of 0 keeps the base size and 1 doubles it.
        factor = float(std::clamp(option, 0.0, maxQuickLoadQualityOption)) + 1.0f;
    }
    const double limit = f32(thumbnailBaseSize * factor);
    if (limit > size.width() && limit > size.height())
        return size;
    return QSizeF(limit, limit);
}

QSizeF drawController::getThumbnailImageSizeCompareWithCGImage(const QImage& image, bool isUsingQuickLoadImage)
{
    return getThumbnailImageSizeCompareWithImageSize(
        QSizeF(f32(image.width()), f32(image.height())), isUsingQuickLoadImage);
}

// Treats the page's crop size as if it were pixels and returns the thumbnail's rectangle at the
// origin, rounded up to whole pixels.
QRectF drawController::getThumbnailRectCompareWithPDFPage(const pdfPageRef* page, bool isUsingQuickLoadImage)
{
    if (!page)
        return QRectF(0, 0, 0, 0);
    const QSizeF crop = page->cropBoxSize();
    const QSizeF limit = getThumbnailImageSizeCompareWithImageSize(crop, isUsingQuickLoadImage);
    const float ratio = getScaleRatioFromSize(crop, limit);
    return integralRect(QRectF(0, 0, f32(crop.width() * ratio), f32(crop.height() * ratio)));
}

// Knows no page item, so no transformation code, trimming or effects are applied. Unusable data
// gives a null image, and originalImageSize is written just when a thumbnail was made.
QImage drawController::newThumbnailImageFromCGImageSourceData(const QByteArray& data, QSizeF* originalImageSize)
{
    if (data.isEmpty())
        return QImage();
    const std::shared_ptr<imageSource> source = imageSource::create(data);
    if (!source)
        return QImage();
    // The pixel size comes from the header; decoding the whole image only to measure it is waste.
    const QSizeF pixelSize = pixelSizeOf(source.get());
    if (pixelSize.isEmpty())
        return QImage();
    const QSizeF limit = getThumbnailImageSizeCompareWithImageSize(pixelSize, isUsingQuickLoad());
    // For a picture smaller than the limit this is its own longer side, so the decoder is not
    // asked to enlarge it.
    const int maxSide = int(std::max(limit.width(), limit.height()));
    const QImage thumbnail = source->thumbnailAt(0, maxSide, true);
    if (thumbnail.isNull())
        return QImage();
    if (originalImageSize && *originalImageSize != pixelSize)
        *originalImageSize = pixelSize;
    return thumbnail;
}

QImage drawController::newThumbnailNSImageFromCGImageSourceData(const QByteArray& data, QSizeF* originalImageSize)
{
    return newThumbnailImageFromCGImageSourceData(data, originalImageSize);
}

// Decodes the data for an item, reduced where possible and in full otherwise, and leaves the
// drawing to thumbnailOfItemFromImage. A null item or empty data returns before the handler is
// called at all; after the first question each path reports the end.
QImage drawController::newThumbnailAtItem(
    ReadItem* item, const QByteArray& data, QSizeF* originalImageSize, const thumbnailHandler& handler)
{
    if (!item || data.isEmpty())
        return QImage();
    if (askToStop(handler)) {
        tellEnd(handler);
        return QImage();
    }
    const std::shared_ptr<imageSource> source = imageSource::create(data);
    if (!source || askToStop(handler)) {
        tellEnd(handler);
        return QImage();
    }
    // Without trimming the picture is only scaled down, so the decoder may hand it over at the
    // smallest scale that still covers the thumbnail (the same picture, a fraction of the work).
    // Trimming finds its insets on the full picture.
    if (item->trimmingMargin() == trimmingModeOff && item->autoTrim().isZero()) {
        const QSizeF pixelSize = pixelSizeOf(source.get());
        // If the size cannot be found, the code falls through to the full decode below.
        if (!pixelSize.isEmpty()) {
            const QSizeF limit = getThumbnailImageSizeCompareWithImageSize(pixelSize, isUsingQuickLoad());
            const int maxSide = int(std::max(limit.width(), limit.height()));
            const QImage scaled = source->thumbnailAt(0, maxSide, false);
            if (scaled.isNull() || askToStop(handler)) {
                tellEnd(handler);
                return QImage();
            }
            // Passes on the measured size and not the size of the reduced decode, so the item and
            // the caller learn the picture's real dimensions. The end is reported by the called
            // function, so it must not be reported here as well.
            return thumbnailOfItemFromImage(item, scaled, pixelSize, originalImageSize, handler);
        }
    }
    const QImage image = source->imageAt(0);
    if (image.isNull() || askToStop(handler)) {
        tellEnd(handler);
        return QImage();
    }
    // Here the picture's own size is the pixel size, so it counts as full and trimming applies.
    return thumbnailOfItemFromImage(item, image, QSizeF(image.size()), originalImageSize, handler);
}

// Takes a picture that is already decoded and treats it as full size, so the border check and
// trimming run on it.
QImage drawController::newThumbnailNSImageAtItem(
    ReadItem* item, const QImage& image, QSizeF* originalImageSize, const thumbnailHandler& handler)
{
    if (!item || image.isNull())
        return QImage();
    if (askToStop(handler)) {
        tellEnd(handler);
        return QImage();
    }
    return thumbnailOfItemFromImage(item, image, QSizeF(image.size()), originalImageSize, handler);
}

// Scales inside the limit without knowing the page. A picture equal to its limit is returned as it
// is, which avoids resampling small pictures.
QImage drawController::newThumbnailNSImageFromCGImage(const QImage& image, QSizeF* originalImageSize)
{
    if (image.isNull())
        return QImage();
    const QSizeF pixelSize(image.size());
    const QSizeF limit = getThumbnailImageSizeCompareWithImageSize(pixelSize, isUsingQuickLoad());
    if (originalImageSize && *originalImageSize != pixelSize)
        *originalImageSize = pixelSize;
    if (limit == pixelSize)
        return image;
    return image.scaled(limit.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage drawController::newThumbnailNSImageAtItem(
    ReadItem* item, const QByteArray& data, QSizeF* originalImageSize, const thumbnailHandler& handler)
{
    return newThumbnailAtItem(item, data, originalImageSize, handler);
}

// Renders the page at screen size first, then shrinks that picture with the turn and applies the
// effects. The handler is asked after each costly step, the effects included.
QImage drawController::newThumbnailImageFromPDFPage(
    const pdfPageRef* page, ReadItem* item, QSizeF* originalImageSize, const thumbnailHandler& handler)
{
    if (!item)
        return QImage();
    auto stopped = [&] {
        tellEnd(handler);
        return QImage();
    };
    // The question comes before the page test, so a null page also ends with a report to the
    // handler.
    if (askToStop(handler) || !page)
        return stopped();
    adoptPixelSize(item, page->cropBoxSize());
    const int mode = item->trimmingMargin();
    // The border check must run before autoTrim() is read below, or the page would be cut with
    // insets from before the check.
    if (mode == trimmingModeWhiteBorders)
        checkAutoTrimOfPDFItem(item, page);
    // Rendered trimmed but unturned, because renderCgImage applies the item's transformation
    // below; turning here too would do it twice.
    const QImage rendering = newCGImageFromPDFPage(page, true, mode, item->autoTrim(), false, transformationAsStored);
    if (rendering.isNull() || askToStop(handler))
        return stopped();
    // Reports the size of the screen-sized rendering, and just for items with effects. In other
    // cases the caller's value stays as it was.
    if (originalImageSize && item->needsEffects() && *originalImageSize != QSizeF(rendering.size()))
        *originalImageSize = QSizeF(rendering.size());

    const QSizeF limit = getThumbnailImageSizeCompareWithCGImage(rendering, isUsingQuickLoad());
    const QSizeF target = getImageRectAtFrame(QRectF(QPointF(0, 0), limit), 0, item->imageSize()).size();
    std::unique_ptr<bitmapContext> context = newContext(target);
    if (!context)
        return stopped();
    renderCgImage(rendering, false, item->transformation(), QRectF(QPointF(0, 0), target), context.get());
    const QImage drawn = context->takeImage();
    if (drawn.isNull() || askToStop(handler))
        return stopped();
    const QImage answer = applyThumbnailEffects(item, drawn);
    if (askToStop(handler))
        return stopped();
    tellEnd(handler);
    return answer;
}

// A page as stored, without effects or trimming, is rendered straight at thumbnail size, which
// saves the screen-sized rendering in between. That short way does not call the handler and
// reports the crop size as the original size. Other pages, and a null item, go to
// newThumbnailImageFromPDFPage.
QImage drawController::newThumbnailNSImageFromPDFPage(
    const pdfPageRef* page, ReadItem* item, QSizeF* originalImageSize, const thumbnailHandler& handler)
{
    if (!page)
        return QImage();
    if (item && item->transformation() == transformationAsStored && !item->needsEffects()
        && item->trimmingMargin() == trimmingModeOff) {
        const QSizeF crop = page->cropBoxSize();
        if (originalImageSize && *originalImageSize != crop)
            *originalImageSize = crop;
        const QRectF rect = getThumbnailRectCompareWithPDFPage(page, isUsingQuickLoad());
        std::unique_ptr<bitmapContext> context = newContext(rect.size());
        if (!context)
            return QImage();
        renderPdfImage(page, QRectF(QPointF(0, 0), crop), transformationAsStored, rect, context.get());
        return context->takeImage();
    }
    return newThumbnailImageFromPDFPage(page, item, originalImageSize, handler);
}

QImage drawController::newBrokenImage(const QSizeF& size)
{
    std::unique_ptr<bitmapContext> context = newOffScreenCGContext(size);
    if (!context)
        return QImage();
    // Cut off in the same way as in newOffScreenCGContext, so the white fill and the centring
    // match the real pixel size.
    const double width = std::trunc(size.width());
    const double height = std::trunc(size.height());
    context->fillRect(QRectF(0, 0, width, height), QColor::fromRgbF(1, 1, 1, 1));
    const QString text = QCoreApplication::translate("drawController", "Broken Image");
    // The text is sized at 6 percent of the width: 60 points for a picture 1000 wide.
    const QFont font = systemFont(f32(width * 0.06), true);
    const QSizeF textSize = QFontMetricsF(font, textDevice()).size(0, text);
    const double x = f32((width - textSize.width()) * 0.5);
    // For a height of 1400 and text 70 high, y is 665. The box below then reaches from -665 up to
    // 735, and the text fills 735 down to 665, centred on 700.
    const double y = f32((height - textSize.height()) * 0.5);
    context->setShadow(QPointF(0, -2), 6, QColor::fromRgbF(0, 0, 0, 1.0 / 3.0));
    // The layout box starts at the top of the path rectangle, which centres the text.
    context->drawText(QRectF(x, -y, width, height), text, font, QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3, 1));
    return context->takeImage();
}

QImage drawController::newBrokenNSImage(const QSizeF& size)
{
    return newBrokenImage(size);
}

// Wraps at the width of size. The answer may be larger than size when the text does not fit, and
// bannerFontSize relies on that to notice it.
QSizeF drawController::sizeForText(const QString& text, const QFont& font, const QSizeF& size)
{
    if (text.isEmpty())
        return QSizeF(0, 0);
    const QRectF bounds
        = QFontMetricsF(font, textDevice())
              .boundingRect(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return bounds.size();
}

// Starts from nine tenths of the width per character and goes down in half points until the
// wrapped text fits: 10 characters in a banner 300 wide start at 27. The result is 0 for an empty
// text or one that does not fit.
float drawController::bannerFontSize(const QString& text, const QRectF& bannerRect)
{
    if (text.isEmpty())
        return 0;
    float fontSize = float((bannerRect.width() / text.size()) * 0.9);
    // Shrinking stops at 1 pt: a text that does not fit even then is left out.
    while (fontSize >= 1.0f) {
        const QSizeF needed = sizeForText(text, systemFont(fontSize, false), bannerRect.size());
        if (needed.width() <= bannerRect.width() && needed.height() <= bannerRect.height())
            return fontSize;
        fontSize -= 0.5f;
    }
    return 0;
}

void drawController::renderBannerText(const QString& text, const QRectF& bannerRect, bitmapContext* context)
{
    if (!context)
        return;
    const double radius = f32(bannerRect.height() * 0.2);
    // The box is filled before the shadow is set below, so that shadow falls on the text alone.
    context->fillRoundedRect(bannerRect, radius, radius, QColor::fromRgbF(0.2, 0.2, 0.2, 0.6));
    const float fontSize = bannerFontSize(text, bannerRect);
    // An empty text, or one too long for the banner, leaves just the box.
    if (fontSize < 1.0f)
        return;
    const QFont font = systemFont(fontSize, true);
    const QSizeF textSize = sizeForText(text, font, bannerRect.size());
    // Moves the box down by half the spare height, since text is laid out from its top. In a
    // banner at y = 0 that is 40 high, text 20 high gives y = -10, so the top is at 30 and the
    // text fills 30 down to 10.
    const QRectF pathRect(f32(bannerRect.x() + (bannerRect.width() - textSize.width()) * 0.5),
        f32(bannerRect.y() - (bannerRect.height() - textSize.height()) * 0.5), bannerRect.width(), bannerRect.height());
    // Saved so that the shadow does not stay on for the caller's later drawing.
    context->saveGState();
    context->setShadow(QPointF(0, -2), 5, QColor::fromRgbF(0, 0, 0, 1.0 / 3.0));
    context->drawText(pathRect, text, font, QColor::fromRgbF(0.85f, 0.85f, 0.85f, 0.65f));
    context->restoreGState();
}
