/*
 * Draws decoded pictures and PDF pages into bitmap contexts, placed in a target rectangle and
 * turned or mirrored by a transformation code. Entry points taking a page item pick between its
 * thumbnail and its full data, then follow one of two paths: bitmaps go through renderCgImage and
 * transformationImage, PDF pages through renderPdfImage, which rasterises just the visible part of
 * the page. Both paths work by changing the context's CTM, so the order of the calls matters, and
 * they wrap the changes in a saved graphics state. The rest creates the contexts, fits page sizes
 * to the screen and decodes image data.
 */
#include "document/imaging/drawController.h"

#include "document/ReadItem.h"
#include "document/firstPageStamp.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/imageSource.h"
#include "document/imaging/pdfPageRef.h"
#include "document/imaging/screenMetrics.h"
#include "platform/UserDefaults.h"

#include <QLineF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

// An unset key gives 3, while a stored value that is not a number gives 0, because toInt fails to
// 0.
int interpolationSetting()
{
    const QVariant value = platform::UserDefaults::standard().objectForKey(QStringLiteral("interpolationSetting"));
    return value.isValid() ? value.toInt() : 3;
}

// Draws the page's crop box, which occupies (0, 0, width, height) of the current user space.
// Only the part inside the clip is rasterised, at the resolution the transform gives.
void drawPdfPage(bitmapContext* context, const pdfPageRef* page)
{
    const QSizeF crop = page->cropBoxSize();
    if (crop.isEmpty())
        return;
    // The lengths of the mapped unit vectors give pixels per page unit along each page axis.
    // Unlike reading the matrix entries, this still holds when the page is mirrored or turned by a
    // quarter.
    const QTransform ctm = context->ctm();
    const double xScale = QLineF(ctm.map(QPointF(0, 0)), ctm.map(QPointF(1, 0))).length();
    const double yScale = QLineF(ctm.map(QPointF(0, 0)), ctm.map(QPointF(0, 1))).length();
    // The negated comparison also rejects NaN, which a plain test for <= 0 would let through.
    if (!(xScale > 0) || !(yScale > 0) || !ctm.isInvertible())
        return;
    const QRectF surface(0, 0, context->width(), context->height());
    const QRectF deviceVisible
        = ctm.mapRect(QRectF(QPointF(0, 0), crop)).intersected(context->clipBoundingBox()).intersected(surface);
    if (deviceVisible.isEmpty())
        return;
    // The visible device area goes back to page space, where y grows upwards. Under a turn mapRect
    // gives a bounding box that can reach past the page, so it is cut to the crop box again.
    const QRectF pageVisible = ctm.inverted().mapRect(deviceVisible).intersected(QRectF(QPointF(0, 0), crop));
    if (pageVisible.isEmpty())
        return;

    // Rows of the rendering run from the page's top (largest y) downwards.
    const double renderWidth = std::ceil(crop.width() * xScale - 1e-6);
    const double renderHeight = std::ceil(crop.height() * yScale - 1e-6);
    const double left = std::clamp(std::floor(pageVisible.left() * xScale + 1e-6), 0.0, renderWidth);
    const double right = std::clamp(std::ceil(pageVisible.right() * xScale - 1e-6), 0.0, renderWidth);
    // Page y is turned into rows counted from the top. For a page 792 high at scale 2 with y 0 to
    // 396 visible, top is (792 - 396) * 2 = 792 and bottom is 792 * 2 = 1584, the lower half of
    // the rows.
    const double top
        = std::clamp(std::floor((crop.height() - pageVisible.bottom()) * yScale + 1e-6), 0.0, renderHeight);
    const double bottom = std::clamp(std::ceil((crop.height() - pageVisible.top()) * yScale - 1e-6), 0.0, renderHeight);
    if (right <= left || bottom <= top)
        return;
    // The area is multiplied as doubles, so the comparison itself cannot overflow an int. A region
    // above the limit is not drawn at all.
    if ((right - left) * (bottom - top) > double(bitmapContext::maximumPixels))
        return;
    const QRect region(int(left), int(top), int(right - left), int(bottom - top));
    // This is asked before render() and the hand-out question after it, so the two answers
    // together describe this one call.
    const bool renderedAhead = page->hasRenderingAhead();
    // A page unit is 1/72 inch, so a scale of 2 pixels per unit asks for 144 dots per inch.
    const QImage image = page->render(72.0 * xScale, 72.0 * yScale, region);
    if (renderedAhead)
        firstPageStamp::openingStep(page->wasRenderingAheadHandedOut() ? "pdf page drawn from its rendering made ahead"
                                                                      : "pdf page rendered again at the paint",
            page->index());
    if (image.isNull())
        return;
    // The place is computed back from the whole-pixel edges, not from pageVisible, so the image is
    // not stretched by the rounding. Rows become upward y again: bottom row 1584 at scale 2 on a
    // 792 high page gives y = 792 - 792 = 0.
    const QRectF placed(
        left / xScale, crop.height() - bottom / yScale, (right - left) / xScale, (bottom - top) / yScale);
    context->drawImage(placed, image, false);
}

} // namespace

// Rounds outwards, so the result covers the whole input: (0.5, 0.5, 10, 10) becomes (0, 0, 11,
// 11). Negative sizes are normalised first. A rectangle whose width and height are both zero comes
// back unchanged, with its position unrounded.
QRectF drawController::integralRect(const QRectF& rect)
{
    if (rect.isNull())
        return rect;
    const QRectF r = rect.normalized();
    const double x0 = std::floor(r.left());
    const double y0 = std::floor(r.top());
    const double x1 = std::ceil(r.right());
    const double y1 = std::ceil(r.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Maps target onto imageRect, so that later drawing at target lands zoomed and shifted on
// imageRect. With target (0, 0, 100, 100) and imageRect (-50, 0, 200, 200) the scale is 2 and the
// point (50, 50) goes to (50, 100). The caller must save the state before and restore it
// afterwards. False means that the CTM was left alone.
bool drawController::processCoordinateOfContext(bitmapContext* context, const QRectF& target, const QRectF& imageRect)
{
    // Equal rectangles count as contained, so passing target twice means no zoom. A target with a
    // zero side intersects nothing, which keeps the divisions below from meeting zero.
    if (!context || !target.intersects(imageRect) || target.contains(imageRect))
        return false;
    const double sx = f32(imageRect.width() / target.width());
    const double sy = f32(imageRect.height() / target.height());
    context->translateCTM(imageRect.x(), imageRect.y());
    context->scaleCTM(sx, sy);
    if (target.x() != 0)
        context->translateCTM(-target.x(), 0);
    if (target.y() != 0)
        context->translateCTM(0, -target.y());
    return true;
}

// Returns false when there is nothing to draw yet, for example while the wanted image data is
// still being made, so the caller can tell a skipped draw from a finished one.
bool drawController::renderCgImageItem(
    ReadItem* item, bool isUsingQuickLoadImage, const QRectF& target, const QRectF& imageRect, bitmapContext* context)
{
    if (!item)
        return false;
    QImage image;
    bool fromThumbnail = false;
    if (isUsingQuickLoadImage) {
        if (item->isMakingThumbImageData())
            return false;
        if (item->hasThumbImage()) {
            image = item->thumbCompressedImage();
            fromThumbnail = !image.isNull();
        }
    } else if (item->isMakingImageData() && !item->isRemakingKeptBitmap()) {
        // Image data in the making stops the draw, except when a kept bitmap is being remade.
        return false;
    }
    // Quick load also arrives here when the item has no thumbnail or a null one, and then draws
    // the full image instead.
    if (image.isNull())
        image = newTrimmedImageFromItemByTrimmingOption(item);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return false;
    // Only the thumbnail carries the page's code already; the full image still needs turning.
    renderCgImage(image, fromThumbnail, item->transformation(), target, imageRect, context);
    return true;
}

void drawController::renderThumbnailOfItem(ReadItem* item, const QRectF& displayRect, bitmapContext* context)
{
    if (!item || item->isMakingThumbImageData())
        return;
    const QImage thumbnail = item->thumbCompressedImage();
    if (thumbnail.isNull())
        return;
    // The as-stored code keeps the thumbnail from being turned a second time, since it was already
    // turned when it was made.
    renderCgImage(thumbnail, false, transformationAsStored, displayRect, context);
}

void drawController::renderCgImage(
    const QImage& image, bool isUsingQuickLoadImage, int transformation, const QRectF& target, bitmapContext* context)
{
    renderCgImage(image, isUsingQuickLoadImage, transformation, target, target, context);
}

// Draws the image into target, after any zoom onto imageRect. Both the zoom and the turn change
// the CTM, so the save and restore keep them from leaking into the caller's later drawing.
void drawController::renderCgImage(const QImage& image, bool isUsingQuickLoadImage, int transformation,
    const QRectF& target, const QRectF& imageRect, bitmapContext* context)
{
    if (image.isNull() || !context)
        return;
    context->saveGState();
    processCoordinateOfContext(context, target, imageRect);
    if (isUsingQuickLoadImage || transformation == transformationAsStored)
        context->drawImage(target, image);
    else
        transformationImage(image, transformation, target, context);
    context->restoreGState();
}

// Codes 2 and 4 mirror, 3 makes a half turn, 6 and 8 make quarter turns, and 5 and 7 combine a
// mirror with a quarter turn. Any other code draws the image as it is. The CTM is left changed, so
// the caller has to restore it.
void drawController::transformationImage(
    const QImage& image, int transformation, const QRectF& displayRect, bitmapContext* context)
{
    if (!context)
        return;
    // A working copy, because rotateAngle replaces it with the rectangle that covers the same area
    // in the turned coordinates. Drawing at displayRect after a turn would miss the target.
    QRectF rect = displayRect;
    switch (transformation) {
    case 2:
        flip(1, rect, context);
        break;
    case 3:
        rotateAngle(3, &rect, context);
        break;
    case 4:
        flip(2, rect, context);
        break;
    case 5:
        // The mirror has to come first because it needs the rectangle in unturned coordinates. The
        // last CTM change acts on the points first, so the picture is turned and then mirrored.
        flip(1, rect, context);
        rotateAngle(6, &rect, context);
        break;
    case 6:
        rotateAngle(6, &rect, context);
        break;
    case 7:
        flip(1, rect, context);
        rotateAngle(8, &rect, context);
        break;
    case 8:
        rotateAngle(8, &rect, context);
        break;
    default:
        break;
    }
    context->drawImage(rect, image);
}

// Mirrors about the middle of target, so target maps onto itself: with x = 10 and width 100 the
// shift is 120, and x = 10 goes to 110. Flip 1 swaps left and right, 2 swaps top and bottom, and
// other values change nothing.
void drawController::flip(int flip, const QRectF& target, bitmapContext* context)
{
    if (!context)
        return;
    if (flip == 1) {
        context->translateCTM(2 * target.x() + target.width(), 0);
        context->scaleCTM(-1, 1);
    } else if (flip == 2) {
        context->translateCTM(0, 2 * target.y() + target.height());
        context->scaleCTM(1, -1);
    }
}

// Turns the CTM and rewrites target so that drawing at the new rectangle fills the old one. For
// code 6, (10, 20, 100, 200) becomes (-20, 10, 200, 100), and its corner (-20, 10) lands on (10,
// 220), a corner of the original. The code must be 3, 6 or 8, since any other leaves the origin
// shifted by half the size.
void drawController::rotateAngle(int code, QRectF* target, bitmapContext* context)
{
    if (!context || !target)
        return;
    double angle = 0;
    if (code == 3)
        angle = std::numbers::pi;
    else if (code == 6)
        angle = -std::numbers::pi / 2;
    else if (code == 8)
        angle = std::numbers::pi / 2;
    const double x = target->x();
    const double y = target->y();
    const double w = target->width();
    const double h = target->height();
    context->translateCTM(w * 0.5, h * 0.5);
    context->rotateCTM(angle);
    if (code == 3) {
        context->translateCTM(-w * 0.5, -h * 0.5);
        *target = QRectF(-x, -y, w, h);
    } else if (code == 8) {
        // After a quarter turn the width runs along the old height, so the shift back uses the
        // halves swapped.
        context->translateCTM(-h * 0.5, -w * 0.5);
        *target = QRectF(y, -x, h, w);
    } else if (code == 6) {
        context->translateCTM(-h * 0.5, -w * 0.5);
        *target = QRectF(-y, x, h, w);
    }
}

QRectF drawController::getPDFRectWithAutoTrimFromItem(ReadItem* item)
{
    if (!item)
        return QRectF();
    const std::shared_ptr<pdfPageRef> page = item->pdfPageData();
    return getPDFRectWithAutoTrimFromPDFPage(
        page.get(), item->trimmingMargin(), page ? item->autoTrim() : edgeInsets {});
}

// The insets count just in the white-border mode; otherwise the whole crop box is used. y starts
// at the bottom inset because page y grows upwards. A 612 x 792 page with left 20.5, right 20, top
// 30 and bottom 40 gives (20.5, 40, 571.5, 722), rounded outwards to (20, 40, 572, 722).
QRectF drawController::getPDFRectWithAutoTrimFromPDFPage(
    const pdfPageRef* page, int trimmingMargin, const edgeInsets& insets)
{
    if (!page)
        return QRectF();
    QRectF rect(QPointF(0, 0), page->cropBoxSize());
    if (trimmingMargin == trimmingModeWhiteBorders && !insets.isZero()) {
        rect = QRectF(rect.x() + insets.left, rect.y() + insets.bottom, rect.width() - (insets.left + insets.right),
            rect.height() - (insets.top + insets.bottom));
    }
    return integralRect(rect);
}

bool drawController::renderPdfImageItem(
    ReadItem* item, bool isUsingQuickLoadImage, const QRectF& target, bitmapContext* context)
{
    return renderPdfImageItem(item, isUsingQuickLoadImage, target, target, context);
}

// Draws the thumbnail in quick load if there is a usable one, and otherwise renders the page
// itself. False means that the item, the context or the page is null.
bool drawController::renderPdfImageItem(
    ReadItem* item, bool isUsingQuickLoadImage, const QRectF& target, const QRectF& imageRect, bitmapContext* context)
{
    if (!item || !context)
        return false;
    if (isUsingQuickLoadImage && item->hasThumbImage()) {
        const QImage thumbnail = item->thumbCompressedImage();
        if (!thumbnail.isNull()) {
            context->saveGState();
            // The zoom is applied here, so the call below passes target alone; passing imageRect
            // as well would zoom twice.
            processCoordinateOfContext(context, target, imageRect);
            renderCgImage(thumbnail, true, item->transformation(), target, context);
            context->restoreGState();
            return true;
        }
    }
    const QRectF pdfRect = getPDFRectWithAutoTrimFromItem(item);
    // The local shared pointer keeps the page alive while renderPdfImage works with the raw
    // pointer.
    const std::shared_ptr<pdfPageRef> page = item->pdfPageData();
    if (!page)
        return false;
    renderPdfImage(page.get(), pdfRect, item->transformation(), target, imageRect, context);
    return true;
}

void drawController::renderPdfImage(
    const pdfPageRef* page, const QRectF& pdfRect, int transformation, const QRectF& target, bitmapContext* context)
{
    renderPdfImage(page, pdfRect, transformation, target, target, context);
}

// Builds up the CTM from the outside in: zoom, target corner, mirror or turn, scale, trim offset.
// After that the page can be drawn in its own units. A pdfRect without area is refused because the
// ratios divide by its sides.
void drawController::renderPdfImage(const pdfPageRef* page, const QRectF& pdfRect, int transformation,
    const QRectF& target, const QRectF& imageRect, bitmapContext* context)
{
    if (!page || !context || pdfRect.width() <= 0 || pdfRect.height() <= 0)
        return;
    context->saveGState();
    // The clip is set before the zoom, so it stays at the unzoomed target: an enlarged page cannot
    // spill over it, and drawPdfPage rasterises no more than the part inside.
    context->clipToRect(target);
    processCoordinateOfContext(context, target, imageRect);
    double widthRatio = target.width() / pdfRect.width();
    double heightRatio = target.height() / pdfRect.height();
    QPointF displayOrigin = target.topLeft();
    // From here on the target's corner is the origin, which is why the PDF flip and turn helpers
    // use the target's size and not its position.
    context->translateCTM(target.x(), target.y());
    // The same turn and mirror per code as the bitmap path, so both kinds of page agree.
    switch (transformation) {
    case 2:
        flipAtPDFContext(context, 1, pdfRect, target, imageRect);
        break;
    case 3:
        rotateAtPDFContext(context, 2, pdfRect, target, &widthRatio, &heightRatio, &displayOrigin);
        break;
    case 4:
        flipAtPDFContext(context, 2, pdfRect, target, imageRect);
        break;
    case 5:
        flipAtPDFContext(context, 1, pdfRect, target, imageRect);
        rotateAtPDFContext(context, 1, pdfRect, target, &widthRatio, &heightRatio, &displayOrigin);
        break;
    case 6:
        rotateAtPDFContext(context, 1, pdfRect, target, &widthRatio, &heightRatio, &displayOrigin);
        break;
    case 7:
        flipAtPDFContext(context, 1, pdfRect, target, imageRect);
        rotateAtPDFContext(context, 3, pdfRect, target, &widthRatio, &heightRatio, &displayOrigin);
        break;
    case 8:
        rotateAtPDFContext(context, 3, pdfRect, target, &widthRatio, &heightRatio, &displayOrigin);
        break;
    default:
        break;
    }
    // The scale comes after the switch because a quarter turn replaces both ratios.
    context->scaleCTM(widthRatio, heightRatio);
    // Moves the corner of the trimmed area to the origin while the crop box keeps its own
    // coordinates, as drawPdfPage expects.
    context->translateCTM(-pdfRect.x(), -pdfRect.y());
    // A PDF page does not paint its own paper, so without this fill the empty parts would show
    // what lies underneath.
    context->fillRect(pdfRect, QColor::fromRgbF(1, 1, 1, 1));
    drawPdfPage(context, page);
    context->restoreGState();
}

// Mirrors within a box of the target's size at the origin, so it relies on the caller having moved
// the origin to the target's corner.
void drawController::flipAtPDFContext(
    bitmapContext* context, int flip, const QRectF& pdfRect, const QRectF& target, const QRectF& imageRect)
{
    Q_UNUSED(pdfRect);
    Q_UNUSED(imageRect);
    if (!context)
        return;
    if (flip == 1) {
        context->translateCTM(target.width(), 0);
        context->scaleCTM(-1, 1);
    } else if (flip == 2) {
        context->translateCTM(0, target.height());
        context->scaleCTM(1, -1);
    }
}

// The rotation is a number of quarter turns, not a transformation code: codes 6, 3 and 8 arrive as
// 1, 2 and 3. For 1 and 3 the page's width runs along the target's height, so the ratios swap: a
// 600 x 800 page in a 400 x 300 target gets 300 / 600 and 400 / 800, both 0.5.
void drawController::rotateAtPDFContext(bitmapContext* context, int rotation, const QRectF& pdfRect,
    const QRectF& target, double* widthRatio, double* heightRatio, QPointF* displayOrigin)
{
    if (!context)
        return;
    const double tw = target.width();
    const double th = target.height();
    context->translateCTM(tw * 0.5, th * 0.5);
    context->rotateCTM(getRadians(rotation));
    if (rotation == 1 || rotation == 3) {
        if (widthRatio)
            *widthRatio = th / pdfRect.width();
        if (heightRatio)
            *heightRatio = tw / pdfRect.height();
        if (displayOrigin)
            *displayOrigin = rotation == 1 ? QPointF(-target.y(), target.x()) : QPointF(target.y(), -target.x());
        context->translateCTM(-th * 0.5, -tw * 0.5);
    } else if (rotation == 2) {
        context->translateCTM(-tw * 0.5, -th * 0.5);
        if (widthRatio)
            *widthRatio = tw / pdfRect.width();
        if (heightRatio)
            *heightRatio = th / pdfRect.height();
        if (displayOrigin)
            *displayOrigin = QPointF(-target.x(), -target.y());
    }
}

// One quarter turn is -90 degrees, so three are -270, which is the same as the +90 returned here.
double drawController::getRadians(int rotation)
{
    switch (rotation) {
    case 1:
        return -std::numbers::pi / 2;
    case 2:
        return std::numbers::pi;
    case 3:
        return std::numbers::pi / 2;
    default:
        return 0;
    }
}

QImage drawController::newCGImageFromPDFItem(ReadItem* item, bool isTrim, bool isTransform)
{
    if (!item)
        return QImage();
    const std::shared_ptr<pdfPageRef> page = item->pdfPageData();
    return newCGImageFromPDFPage(
        page.get(), isTrim, item->trimmingMargin(), item->autoTrim(), isTransform, item->transformation());
}

// Renders the page into a new bitmap as large as fits the screen. Trimming and turning are chosen
// separately, and a null image means that there was no page or no context could be made.
QImage drawController::newCGImageFromPDFPage(const pdfPageRef* page, bool isTrim, int trimmingMargin,
    const edgeInsets& insets, bool isTransform, int transformation)
{
    if (!page)
        return QImage();
    const QRectF pdfRect = isTrim ? getPDFRectWithAutoTrimFromPDFPage(page, trimmingMargin, insets)
                                  : QRectF(QPointF(0, 0), page->cropBoxSize());
    QRectF target = convertedTargetDisplayRect(pdfRect);
    int code = transformationAsStored;
    if (isTransform) {
        code = transformation;
        // Codes 5 to 8 contain a quarter turn, so the bitmap's sides swap: an 810 x 1080 target
        // becomes 1080 x 810. The fit to the screen was made before, for the unturned page.
        if (code >= 5 && code <= 8)
            target = QRectF(0, 0, f32(target.height()), f32(target.width()));
    }
    std::unique_ptr<bitmapContext> context = newContext(target.size());
    if (!context)
        return QImage();
    renderPdfImage(page, pdfRect, code, target, target, context.get());
    return context->takeImage();
}

QRectF drawController::convertedTargetDisplayRect(const QRectF& rect)
{
    const screenMetrics::snapshot screens = screenMetrics::shared().current();
    QSizeF screen = screens.mainScreenSize;
    if (screens.highResolutionScale > 1.0)
        screen *= screens.highResolutionScale;
    const double width = f32(rect.width());
    const double height = f32(rect.height());
    if (!(width > 0) || !(height > 0))
        return QRectF(0, 0, 0, 0);
    const double ratio = std::min(f32(screen.width() / width), f32(screen.height() / height));
    return QRectF(0, 0, f32(std::round(ratio * width)), f32(std::round(ratio * height)));
}

// Takes the smaller ratio, so that both sides fit: 600 x 800 into 300 x 300 gives min(0.5, 0.375)
// = 0.375. A zero side in size yields infinity or NaN rather than an error, so callers should pass
// a measured size.
float drawController::getScaleRatioFromSize(const QSizeF& size, const QSizeF& fitToRectSize)
{
    const float widthRatio = float(fitToRectSize.width() / size.width());
    const float heightRatio = float(fitToRectSize.height() / size.height());
    return std::min(widthRatio, heightRatio);
}

// Adds antialiasing and the user's interpolation setting to a plain off-screen context. Callers
// must test for null, which is the answer to an unusable size.
std::unique_ptr<bitmapContext> drawController::newContext(const QSizeF& size)
{
    constexpr double twoToThe63 = 9223372036854775808.0;
    const double width = size.width();
    const double height = size.height();
    if (width == 0 || height == 0 || width == twoToThe63 || height == twoToThe63)
        return nullptr;
    std::unique_ptr<bitmapContext> context = newOffScreenCGContext(size);
    if (!context)
        return nullptr;
    context->setShouldAntialias(true);
    context->setInterpolationQuality(interpolationSetting());
    return context;
}

std::unique_ptr<bitmapContext> drawController::newOffScreenCGContext(const QSizeF& size)
{
    // Fractions are cut off, not rounded: 100.7 becomes 100, and 0.9 becomes 0 and is refused.
    const double width = std::trunc(size.width());
    const double height = std::trunc(size.height());
    // NaN, negative and huge sizes fail here, before any conversion to int.
    if (!(width >= 1 && width <= double(INT_MAX)) || !(height >= 1 && height <= double(INT_MAX)))
        return nullptr;
    return bitmapContext::create(int(width), int(height));
}

// Undecodable data gives the broken-image picture instead of a null image, so callers cannot
// detect a failed decode by testing for null.
QImage drawController::newCGImageFromData(const QByteArray& data)
{
    if (const std::shared_ptr<imageSource> source = imageSource::create(data)) {
        const QImage image = source->imageAt(0);
        if (!image.isNull())
            return image;
    }
    return newBrokenImage(QSizeF(1000, 1400));
}

QImage drawController::newUncompressedImage(const QImage& image)
{
    if (image.isNull())
        return QImage();
    // Decoded pixels in the drawing format are used as they are: a later change to the source's
    // pixels detaches them first, so the copy never changes under its holder.
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
