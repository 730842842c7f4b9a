#pragma once

#include "document/readItemCodes.h"

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class ReadItem;
class bitmapContext;
class imageSource;
class pdfPageRef;
class drawControllerIconsInterface;
struct selectionShape;

// The drawing toolkit: stateless operations that draw pages, cut and turn their images, measure
// them and make thumbnails, icons and placeholders. Every operation may run on any thread. Images
// are QImage values (null = none); `new…` contexts are owned by the caller. Geometry is in y-up
// drawing coordinates; sizes and positions are rounded through 32-bit floats (`f32`) at fixed steps, so
// a thumbnail or icon frame lands on the same pixels whichever caller computes it.
class drawController {
public:
    drawController() = delete;

    // Thumbnail base size in pixels.
    static constexpr int thumbnailBaseSize = 512;

    // A thumbnail handler: phase 0 asks (set *stop to stop the work), phase 1 tells the end.
    using thumbnailHandler = std::function<void(bool* stop, int phase)>;

    // The icon routines as the browser's item model reaches them.
    static drawControllerIconsInterface& iconsInterface();

    // ---- Page rendering and fitting (drawControllerRendering.cpp) ----
    static bool processCoordinateOfContext(bitmapContext* context, const QRectF& target, const QRectF& imageRect);
    static bool renderCgImageItem(ReadItem* item, bool isUsingQuickLoadImage, const QRectF& target,
        const QRectF& imageRect, bitmapContext* context);
    static void renderThumbnailOfItem(ReadItem* item, const QRectF& displayRect, bitmapContext* context);
    static void renderCgImage(const QImage& image, bool isUsingQuickLoadImage, int transformation, const QRectF& target,
        bitmapContext* context);
    static void renderCgImage(const QImage& image, bool isUsingQuickLoadImage, int transformation, const QRectF& target,
        const QRectF& imageRect, bitmapContext* context);
    static void transformationImage(
        const QImage& image, int transformation, const QRectF& displayRect, bitmapContext* context);
    static void flip(int flip, const QRectF& target, bitmapContext* context);
    static void rotateAngle(int code, QRectF* target, bitmapContext* context);
    static QRectF getPDFRectWithAutoTrimFromItem(ReadItem* item);
    // A page drawn from a PDF or EPS document rather than decoded from an image.
    static bool isPdfImageType(int imageType);
    static QRectF getPDFRectWithAutoTrimFromPDFPage(
        const pdfPageRef* page, int trimmingMargin, const edgeInsets& insets);
    static bool renderPdfImageItem(
        ReadItem* item, bool isUsingQuickLoadImage, const QRectF& target, bitmapContext* context);
    static bool renderPdfImageItem(ReadItem* item, bool isUsingQuickLoadImage, const QRectF& target,
        const QRectF& imageRect, bitmapContext* context);
    static void renderPdfImage(const pdfPageRef* page, const QRectF& pdfRect, int transformation, const QRectF& target,
        bitmapContext* context);
    static void renderPdfImage(const pdfPageRef* page, const QRectF& pdfRect, int transformation, const QRectF& target,
        const QRectF& imageRect, bitmapContext* context);
    static void flipAtPDFContext(
        bitmapContext* context, int flip, const QRectF& pdfRect, const QRectF& target, const QRectF& imageRect);
    static void rotateAtPDFContext(bitmapContext* context, int rotation, const QRectF& pdfRect, const QRectF& target,
        double* widthRatio, double* heightRatio, QPointF* displayOrigin);
    static double getRadians(int rotation);
    static QImage newCGImageFromPDFItem(ReadItem* item, bool isTrim, bool isTransform);
    static QImage newCGImageFromPDFPage(const pdfPageRef* page, bool isTrim, int trimmingMargin,
        const edgeInsets& insets, bool isTransform, int transformation);
    static QRectF convertedTargetDisplayRect(const QRectF& rect);
    static float getScaleRatioFromSize(const QSizeF& size, const QSizeF& fitToRectSize);
    // None for a zero, negative, NaN, 2^63 or over-large size.
    static std::unique_ptr<bitmapContext> newContext(const QSizeF& size);
    static std::unique_ptr<bitmapContext> newOffScreenCGContext(const QSizeF& size);
    static QImage newCGImageFromData(const QByteArray& data);
    static QImage newUncompressedImage(const QImage& image);

    // ---- Trimming and transformed images (drawControllerTrimming.cpp) ----
    static QImage newTransformedCgImageFromItem(ReadItem* item, bool isUsingQuickLoadImage);
    static QImage newTransformedCgImageFromItem(ReadItem* item, bool isUsingQuickLoadImage, const QSizeF& targetSize);
    // The still page as shown (trimmed, turned and flipped) drawn from bitmap, the page's bitmap at
    // any scale (as kept, or decoded whole): the result keeps bitmap's scale.
    static QImage newTransformedCgImageFromBitmap(ReadItem* item, const QImage& bitmap);
    static QImage newTrimmedImageFromItemByTrimmingOption(ReadItem* item);
    static QImage newTrimmedImageWithAutoTrimFromItem(ReadItem* item);
    static QImage newTrimmedImageWithAutoTrimFromCGImage(
        const QImage& image, int trimmingMargin, const edgeInsets& insets, const QSizeF& originalImageSize);
    static edgeInsets getTrimmingInsetsFromItem(ReadItem* item, quint8 tolerance);
    static edgeInsets getTrimmingInsetsFromCGImage(const QImage& image, quint8 tolerance);
    // Both read the trimming mode and tolerance of the page's viewer settings.
    static edgeInsets checkAutoTrimOfCGItem(ReadItem* item, const QImage& image);
    static edgeInsets checkAutoTrimOfPDFItem(ReadItem* item, const pdfPageRef* page);
    static edgeInsets newAutoTrimValueFromPDFPage(const pdfPageRef* page, quint8 tolerance);
    // The viewer's tolerance fraction as the 8-bit value edge detection takes.
    static quint8 toleranceFromFraction(double fraction);

    // ---- Thumbnails, icons and placeholders (drawControllerThumbnails.cpp, drawControllerIcons.cpp) ----
    static QRectF getImageRectAtFrame(const QRectF& frame, float cornerRadius, const QSizeF& itemSize);
    static QImage newBrokenImage(const QSizeF& size);
    static QImage newBrokenNSImage(const QSizeF& size);
    static QImage newResizedIconImageFromCGImageRef(const QImage& image, const QSizeF& drawSize);
    static QImage newResizedIconImageFromCGImageRef(const QImage& image, const QRectF& drawRect);
    static QImage newConvertedIconFromImage(const QImage& image, bool isFolder, const QSizeF& iconSize);
    static QImage newConvertedIconFromImages(const QList<QImage>& images, const QSizeF& iconSize);
    // The representation size the icon is set to for the target size.
    static QSize chooseSizeOfIconImage(const QIcon& icon, const QSizeF& targetSize);
    static QImage newThumbnailNSImageFromCGImageSourceData(const QByteArray& data, QSizeF* originalImageSize);
    static QImage newThumbnailImageFromCGImageSourceData(const QByteArray& data, QSizeF* originalImageSize);
    static QImage newThumbnailNSImageAtItem(
        ReadItem* item, const QByteArray& data, QSizeF* originalImageSize, const thumbnailHandler& handler);
    static QImage newThumbnailAtItem(
        ReadItem* item, const QByteArray& data, QSizeF* originalImageSize, const thumbnailHandler& handler);
    // The same two thumbnails from a picture already decoded (a WebP file's still image).
    static QImage newThumbnailNSImageFromCGImage(const QImage& image, QSizeF* originalImageSize);
    static QImage newThumbnailNSImageAtItem(
        ReadItem* item, const QImage& image, QSizeF* originalImageSize, const thumbnailHandler& handler);
    // The highest "quickLoadImageQuailityOption" honoured: a thumbnail side stays within 2048 pixels.
    static constexpr double maxQuickLoadQualityOption = 3;
    static QImage newThumbnailImageFromPDFPage(
        const pdfPageRef* page, ReadItem* item, QSizeF* originalImageSize, const thumbnailHandler& handler);
    static QImage newThumbnailNSImageFromPDFPage(
        const pdfPageRef* page, ReadItem* item, QSizeF* originalImageSize, const thumbnailHandler& handler);
    static QSizeF getThumbnailImageSizeCompareWithCGImage(const QImage& image, bool isUsingQuickLoadImage);
    static QRectF getThumbnailRectCompareWithPDFPage(const pdfPageRef* page, bool isUsingQuickLoadImage);
    static QSizeF getThumbnailImageSizeCompareWithImageSize(const QSizeF& size, bool isUsingQuickLoadImage);
    static void renderBannerText(const QString& text, const QRectF& bannerRect, bitmapContext* context);
    // The font size the banner uses for text in rect; below 1 pt means the text is left out.
    static float bannerFontSize(const QString& text, const QRectF& bannerRect);
    static QSizeF sizeForText(const QString& text, const QFont& font, const QSizeF& size);

    // ---- Size and ratio queries (drawControllerMeasures.cpp) ----
    static float getRatioFromCgImage(const QImage& image);
    static float getRatioFromPdfPage(const pdfPageRef* page);
    static float getRatioFromCGImageSource(imageSource* source);
    static QSizeF getSizeOfCgImage(const QImage& image);
    static QSizeF getSizeOfPdfPage(const pdfPageRef* page);
    static QSizeF getSizeOfCGImageSource(imageSource* source);
    static int convertRotationToPDFBase(int rotation);

    // ---- Export and writing (drawControllerExport.cpp) ----
    // The image-property key of the lossy encoders' quality, a number from 0 (smallest) to 1 (best).
    static inline const QString lossyCompressionQualityKey = QStringLiteral("kCGImageDestinationLossyCompressionQuality");
    // The page as file data: a PDF or EPS page as a one-page PDF (convertDataFromPdfItem), any
    // other page encoded in type (convertDataFromImageItem). Empty for no page.
    static QByteArray convertDataFromItem(
        ReadItem* item, const QString& type, const QVariantMap& properties, const QVariantMap& userOptions);
    // The page as shown (trimmed, turned, flipped, effects applied) at its own pixel size, encoded
    // in type; empty without a decoded page.
    static QByteArray convertDataFromImageItem(
        ReadItem* item, const QString& type, const QVariantMap& properties, const QVariantMap& userOptions);
    // image encoded as "public.png", "public.jpeg" or "public.tiff"; any other or empty type gives
    // none without encoding. Of the properties only lossyCompressionQualityKey is used (JPEG); the
    // user options are not.
    static QByteArray convertDataFromCgImage(
        const QImage& image, const QString& type, const QVariantMap& properties, const QVariantMap& userOptions);
    // A one-page PDF of a PDF or EPS page as shown, its media box the page's box (turned for codes
    // 5 to 8); title, when not empty, goes into its document information with the creator
    // "Tavrin 2". Empty for other pages, without a page or when the page cannot be drawn.
    static QByteArray convertDataFromPdfItem(ReadItem* item, const QString& title = QString());
    // Writes data to path, the place the user confirmed in a save dialog, replacing a file there:
    // with writable access to the folder holding path (asked for and kept), through a temporary file
    // in that folder renamed over path. An empty path asks for nothing. True when data was written;
    // on failure a file at path is as it was and no temporary file is left.
    static bool writeImageData(const QByteArray& data, const QString& path);
    // Writes data as a new file named after name in folder (a drop): with writable access to the
    // folder, through platform::writeNewFile, so the name (outside data) stays one component and no
    // file is replaced ("name 2.ext" when taken). The written path, or null. Safe on any thread.
    static QString writeImageDataToFolder(const QByteArray& data, const QString& folder, const QString& name);

    // ---- Image effects (drawControllerEffects.cpp) ----
    // Effect categories: the page's displayed image (stops when the page is told to), a thumbnail (never stops).
    static constexpr int effectCategoryPage = 0;
    static constexpr int effectCategoryThumbnail = 1;
    // Category 0 passes progress to the page's waiting handler and answers whether the page may go on.
    static bool canContinueEffectWorkAtItem(ReadItem* item, int category);
    // The page's effects, from its settings snapshot, applied in their fixed order to one working
    // copy of image: none when stopped; image itself when no effect is on or none could run.
    // spare: an earlier result nothing else holds, drawn over when it has image's size.
    static QImage newEffectImage(const QImage& image, ReadItem* item, int category, QImage spare = QImage());

    // ---- selection band (drawControllerSelection.cpp) ----
    // Styles a selection band: white 2-point outline dashed 10/5 with running dashes, a half-clear
    // red fill. Nothing without a record.
    static void setSelectionLayer(selectionShape* layer);
    // The band's outline becomes the closed rectangle rect (y-up).
    static void displaySelection(selectionShape* layer, const QRectF& rect);

    // ---- geometry helpers shared by the groups ----
    // The value rounded to a 32-bit float: geometry is computed at that precision throughout.
    static double f32(double value) { return double(float(value)); }
    // Origin down, far edges up, to whole numbers.
    static QRectF integralRect(const QRectF& rect);
};
