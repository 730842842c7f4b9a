/*
 * Finds the blank borders of a page, keeps them as insets on its ReadItem, and makes the trimmed
 * or transformed images shown for it. Measuring counts dark pixels per row and column, then
 * searches inwards from each side for a run of content lines; PDF-type pages are rendered first,
 * bitmaps are measured directly. The check methods store what they find through setAutoTrim, while
 * the image-making methods only read autoTrim and so cut by whatever was stored last. Cutting
 * expects insets in the file's own pixels and scales them to the bitmap at hand. A null QImage is
 * the answer when no image can be made.
 */
#include "document/imaging/drawController.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/interpolation.h"
#include "document/imaging/pdfPageRef.h"

#include <cmath>
#include <vector>

// EPS and AI items count as PDF here, so they are measured and drawn through a page rendering
// instead of imageData().
bool drawController::isPdfImageType(int imageType)
{
    return imageType == readItemPdfPage || imageType == readItemEpsOrAiImage;
}

namespace {

// A line is content when more than 1 % of its pixels are dark.
bool isContentLine(int darkCount, int length)
{
    // The length must not be 0; getTrimmingInsetsFromCGImage turns empty images away first. The
    // comparison is strict: in a line of 1000 pixels, 10 dark ones are not content and 11 are.
    return float(darkCount) / float(length) > 0.01f;
}

// Index, counted from the scanned edge, of the fourth content line in a row; -1 when none.
template <class At> int fourthContentLine(int count, int length, At countAt)
{
    int run = 0;
    for (int j = 0; j < count; ++j) {
        run = isContentLine(countAt(j), length) ? run + 1 : 0;
        if (run > 3)
            return j;
    }
    return -1;
}

// Dark pixels per row and per column, counting transparency as black.
void countDarkPixels(const QImage& image, int threshold, std::vector<int>& rows, std::vector<int>& columns)
{
    const int w = image.width();
    const int h = image.height();
    rows.assign(h, 0);
    columns.assign(w, 0);
    // Grayscale bytes can be compared with the threshold as they are, which spares the conversion
    // below.
    if (image.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < h; ++y) {
            const uchar* line = image.constScanLine(y);
            int dark = 0;
            for (int x = 0; x < w; ++x) {
                const int isDark = line[x] < threshold;
                dark += isDark;
                columns[x] += isDark;
            }
            rows[y] = dark;
        }
        return;
    }
    // RGB32 needs no conversion because the loop reads just the three colour bytes and ignores the
    // top one.
    const QImage premultiplied
        = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Premultiplied channels are the pixel already composited over black; gray weights as qGray.
    const int scaledThreshold = threshold * 32;
    int* col = columns.data();
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        int dark = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            // The weights add up to 32, so white gives 255 * 32 = 8160. With a threshold of 255
            // the limit is also 8160: white is not dark, while a gray of 254 gives 8128 and is.
            const int gray32 = int((p >> 16) & 0xff) * 11 + int((p >> 8) & 0xff) * 16 + int(p & 0xff) * 5;
            // gray = gray32 >> 5, so gray < threshold exactly when gray32 < threshold * 32.
            const int isDark = gray32 < scaledThreshold;
            dark += isDark;
            col[x] += isDark;
        }
        rows[y] = dark;
    }
}

} // namespace

quint8 drawController::toleranceFromFraction(double fraction)
{
    // Maps 0 to 1 onto 0 to 255, so 0.2 becomes 51. Larger results wrap in the mask below instead
    // of being clamped: 2.0 gives 510, kept as 254.
    const float scaled = float(fraction) * 255.0f;
    // Must come before lround, which has no defined result for NaN or infinity.
    if (!std::isfinite(scaled))
        return 0;
    return quint8(std::lround(scaled) & 0xff);
}

edgeInsets drawController::getTrimmingInsetsFromCGImage(const QImage& image, quint8 tolerance)
{
    edgeInsets insets;
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return insets;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> rows;
    std::vector<int> columns;
    // A higher tolerance lets darker pixels pass as background. At 0 everything below full white
    // is dark; at 255 the threshold is 0, nothing is dark and no inset is set.
    countDarkPixels(image, 255 - tolerance, rows, columns);

    const int topLine = fourthContentLine(h, w, [&](int j) { return rows[j]; });
    if (topLine >= 0 && topLine - 1 < h - 1)
        insets.top = topLine - 1;
    const int bottomLine = fourthContentLine(h, w, [&](int j) { return rows[h - 1 - j]; });
    // The top inset has to be known by now, because both together must leave at least two rows.
    // With h = 100 and top = 12, a bottomLine of 86 is accepted, but 87 makes 99 and the bottom
    // inset stays unset. Left and right work the same way.
    if (bottomLine >= 0 && insets.top + bottomLine < h - 1)
        insets.bottom = bottomLine;
    const int leftLine = fourthContentLine(w, h, [&](int j) { return columns[j]; });
    if (leftLine >= 0 && leftLine - 1 < w - 1)
        insets.left = leftLine - 1;
    const int rightLine = fourthContentLine(w, h, [&](int j) { return columns[w - 1 - j]; });
    if (rightLine >= 0 && insets.left + rightLine < w - 1)
        insets.right = rightLine;
    return insets;
}

// Measures without looking at the item's trimming mode and without storing the result; the check
// methods below do both.
edgeInsets drawController::getTrimmingInsetsFromItem(ReadItem* item, quint8 tolerance)
{
    if (!item)
        return {};
    if (isPdfImageType(item->imageType())) {
        const std::shared_ptr<pdfPageRef> page = item->pdfPageData();
        return page ? newAutoTrimValueFromPDFPage(page.get(), tolerance) : edgeInsets {};
    }
    const QImage image = item->imageData();
    const edgeInsets pixels = getTrimmingInsetsFromCGImage(image, tolerance);
    // A bitmap kept smaller than the file measures in its own pixels; insets are in the file's.
    const QSizeF original = item->originalImageSize();
    if (image.isNull() || original.isEmpty() || QSizeF(image.size()) == original)
        return pixels;
    // A file 2000 pixels wide held as a 1000-pixel bitmap gives x = 2, so a left inset of 10
    // becomes 20.
    const double x = original.width() / image.width();
    const double y = original.height() / image.height();
    return edgeInsets { pixels.top * y, pixels.left * x, pixels.bottom * y, pixels.right * x };
}

edgeInsets drawController::newAutoTrimValueFromPDFPage(const pdfPageRef* page, quint8 tolerance)
{
    if (!page)
        return {};
    // Trimming is off and the transformation is as stored, so the whole page is measured in its
    // own orientation, unaffected by insets found earlier.
    const QImage rendering = newCGImageFromPDFPage(page, false, trimmingModeOff, {}, false, transformationAsStored);
    if (rendering.isNull() || rendering.width() == 0)
        return {};
    const edgeInsets pixels = getTrimmingInsetsFromCGImage(rendering, tolerance);
    // Converts rendering pixels to crop box units: a box 600 wide rendered 1200 wide gives 0.5.
    // The one factor, taken from the widths, serves both axes and so relies on the rendering
    // keeping the page's proportions.
    const double factor = f32(page->cropBoxSize().width() / rendering.width());
    return edgeInsets { pixels.top * factor, pixels.left * factor, pixels.bottom * factor, pixels.right * factor };
}

edgeInsets drawController::checkAutoTrimOfCGItem(ReadItem* item, const QImage& image)
{
    if (!item)
        return {};
    edgeInsets answer = item->autoTrim();
    if (item->trimmingMargin() != trimmingModeWhiteBorders)
        return answer;
    // The insets are stored in the pixels of the image passed in, without scaling, so that image
    // needs the file's own size to suit the later cut.
    const edgeInsets found = getTrimmingInsetsFromCGImage(image, toleranceFromFraction(item->autoTrimTolerance()));
    if (!(found == answer)) {
        item->setAutoTrim(found);
        answer = found;
    }
    return answer;
}

// Returns the insets held before the call, even when new ones have just been stored; read
// autoTrim() again to get those.
edgeInsets drawController::checkAutoTrimOfPDFItem(ReadItem* item, const pdfPageRef* page)
{
    if (!item)
        return {};
    const edgeInsets before = item->autoTrim();
    if (item->trimmingMargin() != trimmingModeWhiteBorders)
        return before;
    const edgeInsets found = newAutoTrimValueFromPDFPage(page, toleranceFromFraction(item->autoTrimTolerance()));
    if (!(found == before))
        item->setAutoTrim(found);
    return before;
}

QImage drawController::newTrimmedImageFromItemByTrimmingOption(ReadItem* item)
{
    if (!item)
        return QImage();
    switch (item->trimmingMargin()) {
    case trimmingModeWhiteBorders:
        return newTrimmedImageWithAutoTrimFromItem(item);
    case trimmingModeOff:
        return item->imageData();
    default:
        return QImage();
    }
}

QImage drawController::newTrimmedImageWithAutoTrimFromItem(ReadItem* item)
{
    if (!item)
        return QImage();
    const bool isPdf = isPdfImageType(item->imageType());
    const QImage source = isPdf ? newCGImageFromPDFItem(item, true, false) : item->imageData();
    if (source.isNull())
        return QImage();
    const int mode = item->trimmingMargin();
    const edgeInsets insets = item->autoTrim();
    // With nothing to cut, the source goes back whole.
    if (mode == trimmingModeOff || (mode == trimmingModeWhiteBorders && insets.isZero()))
        return source;
    if (mode != trimmingModeWhiteBorders)
        return QImage();
    // A PDF rendering is already cut to the trimmed crop rectangle; cutting again would trim twice.
    if (isPdf)
        return source;
    return newTrimmedImageWithAutoTrimFromCGImage(source, mode, insets, item->originalImageSize());
}

QImage drawController::newTrimmedImageWithAutoTrimFromCGImage(
    const QImage& image, int trimmingMargin, const edgeInsets& insets, const QSizeF& originalImageSize)
{
    Q_UNUSED(trimmingMargin);
    if (image.isNull())
        return QImage();
    const double width = originalImageSize.width() - insets.left - insets.right;
    const double height = originalImageSize.height() - insets.top - insets.bottom;
    // Insets that meet or cross leave nothing to cut.
    if (!(width > 0) || !(height > 0))
        return QImage();
    // Insets are in the file's pixels; a bitmap kept smaller than the file is cut in proportion.
    const double x = image.width() / originalImageSize.width();
    const double y = image.height() / originalImageSize.height();
    // For a 2000-pixel-wide file held at 1000 pixels, with 100 cut from each side, x is 0.5 and
    // the part starts at 50 and is 900 wide.
    const QRectF wanted = integralRect(QRectF(insets.left * x, insets.top * y, width * x, height * y));
    // The shared view must not reach past the bitmap's pixels, whatever the insets and the
    // rounding produced.
    const QRectF clipped = wanted.intersected(QRectF(image.rect()));
    if (clipped.isEmpty())
        return QImage();
    // Pages are drawn from the trimmed image on every paint and every loupe move: hand out a
    // read-only view into the decoded pixels instead of copying the page each time.
    return interpolation::sharedPart(image, clipped.toRect());
}

QImage drawController::newTransformedCgImageFromItem(ReadItem* item, bool isUsingQuickLoadImage)
{
    if (!item)
        return QImage();
    return newTransformedCgImageFromItem(item, isUsingQuickLoadImage, item->imageSize());
}

QImage drawController::newTransformedCgImageFromItem(
    ReadItem* item, bool isUsingQuickLoadImage, const QSizeF& targetSize)
{
    if (!item)
        return QImage();
    const bool isPdf = isPdfImageType(item->imageType());
    const bool hasThumbnail = item->hasThumbImage();
    if (isPdf && !(isUsingQuickLoadImage && hasThumbnail))
        return newCGImageFromPDFItem(item, true, true);

    QImage image;
    bool fromThumbnail = false;
    if (isUsingQuickLoadImage && hasThumbnail) {
        const QImage thumbnail = item->thumbCompressedImage();
        const QSizeF size = item->imageSize();
        // A page that fits inside its thumbnail is taken from the full image instead. PDF pages
        // are exempt, since the thumbnail is their only source from here on.
        const bool smallPage = !isPdf && size.width() <= thumbnail.width() && size.height() <= thumbnail.height();
        if (!smallPage && !thumbnail.isNull()) {
            image = thumbnail;
            fromThumbnail = true;
        }
    }
    if (image.isNull()) {
        // A PDF page gets here only when its thumbnail came back null.
        if (isPdf)
            return QImage();
        image = newTrimmedImageFromItemByTrimmingOption(item);
        if (image.isNull())
            return QImage();
    }
    // The image keeps its own size here, so a caller may get thumbnail dimensions and not
    // targetSize.
    if (item->transformation() == transformationAsStored)
        return image;
    std::unique_ptr<bitmapContext> context = newOffScreenCGContext(item->imageSize());
    if (!context)
        return QImage();
    // The thumbnail was made with the page's code applied; only the full image still needs it.
    transformationImage(image, fromThumbnail ? transformationAsStored : item->transformation(),
        QRectF(QPointF(0, 0), targetSize), context.get());
    return context->takeImage();
}

// Works from a bitmap supplied by the caller and the insets already stored on the item; nothing is
// measured. Modes other than off and white borders give a null image.
QImage drawController::newTransformedCgImageFromBitmap(ReadItem* item, const QImage& bitmap)
{
    if (!item || bitmap.isNull())
        return QImage();
    QImage image = bitmap;
    const int mode = item->trimmingMargin();
    if (mode == trimmingModeWhiteBorders) {
        const edgeInsets insets = item->autoTrim();
        if (!insets.isZero())
            image = newTrimmedImageWithAutoTrimFromCGImage(bitmap, mode, insets, item->originalImageSize());
    } else if (mode != trimmingModeOff) {
        return QImage();
    }
    if (image.isNull() || item->transformation() == transformationAsStored)
        return image;
    // The canvas follows the trimmed image, not the item's size. A quarter turn swaps the sides,
    // so 800 x 1200 is drawn on 1200 x 800.
    const QSizeF shown = item->isRotateRightAngle() ? QSizeF(image.size().transposed()) : QSizeF(image.size());
    std::unique_ptr<bitmapContext> context = newOffScreenCGContext(shown);
    if (!context)
        return QImage();
    transformationImage(image, item->transformation(), QRectF(QPointF(0, 0), shown), context.get());
    return context->takeImage();
}
