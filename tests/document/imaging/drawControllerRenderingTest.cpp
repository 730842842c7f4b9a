/*
 * Draws small marked pictures and PDF pages through drawController and bitmapContext, then reads
 * single pixels back to see where each mark landed. One table of codes is run against both a
 * bitmap and a PDF page, which holds the two drawing paths to the same turns. Points in a context
 * are y-up while QImage rows count from the top, so positions are converted between the two. Later
 * tests cover sharing of pixel memory, the choice between thumbnail and full image, and PDF
 * renderings made ahead on another thread.
 */
#include "document/imaging/drawController.h"

#include "drawControllerTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

using namespace drawingtest;

namespace {

// The letters are those colourName gives, and the fields stand in the order in which cornersOf
// reads the corners, so the two strings compare directly.
struct cornerCase {
    int code;
    char topLeft; // colour seen at the target's top-left corner, y-up
    char topRight;
    char bottomLeft;
    char bottomRight;
};

// Where the page's red (top-left), blue (top-right) and green (bottom-left) corners are shown,
// for each code, in display space: the same for bitmap and PDF pages.
const cornerCase cornerTable[] = {
    { 1, 'r', 'b', 'g', 'w' }, { 2, 'b', 'r', 'w', 'g' }, { 3, 'w', 'g', 'b', 'r' }, { 4, 'g', 'w', 'r', 'b' },
    { 5, 'r', 'g', 'b', 'w' }, // transposed: top row becomes the left column
    { 6, 'g', 'r', 'w', 'b' }, // a quarter turn clockwise
    { 7, 'w', 'b', 'g', 'r' }, // transverse: top row becomes the right column, read upwards
    { 8, 'b', 'w', 'r', 'g' }, // a quarter turn counter-clockwise
};

// Samples one pixel near each corner, far enough in to miss blended edges and still inside the
// 40-pixel squares. The target is y-up, so bottom() is its upper edge: for QRectF(10, 20, 200,
// 300) the points are x 15 and 204, y 25 and 314.
QString cornersOf(const QImage& image, const QRectF& target)
{
    const int l = int(target.left()) + 5;
    const int r = int(target.right()) - 6;
    const int b = int(target.top()) + 5;
    const int t = int(target.bottom()) - 6;
    QString corners;
    for (const QPoint& p : { QPoint(l, t), QPoint(r, t), QPoint(l, b), QPoint(r, b) })
        corners.append(QLatin1Char(colourName(pixelAtUp(image, p.x(), p.y()))));
    return corners;
}

QString expectedCorners(const cornerCase& c)
{
    return QString(QLatin1String(std::string { c.topLeft, c.topRight, c.bottomLeft, c.bottomRight }.c_str()));
}

// Codes 5 to 8 swap width and height, so the 200 x 300 page gets a 300 x 200 target and is not
// stretched.
QRectF targetFor(int code)
{
    return code >= 5 ? QRectF(10, 20, 300, 200) : QRectF(10, 20, 200, 300);
}

} // namespace

TEST(drawControllerRendering, coordinateProcessingMapsTargetOntoImageRect)
{
    auto context = bitmapContext::create(300, 300);
    ASSERT_TRUE(context);
    EXPECT_FALSE(
        drawController::processCoordinateOfContext(context.get(), QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 100)));
    EXPECT_TRUE(context->ctm().isIdentity());

    // Going from a 100-unit to a 200-unit square doubles coordinates, so (50, 50) lands on (100,
    // 100).
    EXPECT_TRUE(
        drawController::processCoordinateOfContext(context.get(), QRectF(0, 0, 100, 100), QRectF(0, 0, 200, 200)));
    EXPECT_EQ(context->ctm().map(QPointF(50, 50)), QPointF(100, 100));
}

TEST(drawControllerRendering, bitmapAndPdfPagesShowTheSameCornersForEveryCode)
{
    const auto page = pdfFixturePage(QStringLiteral("corners.pdf"));
    ASSERT_TRUE(page);
    const QImage bitmap = cornerImage();
    for (const cornerCase& c : cornerTable) {
        SCOPED_TRACE(c.code);
        const QRectF target = targetFor(c.code);
        // A new surface for each code keeps the previous turn's marks out of the samples. Its 330
        // pixels hold both target shapes, which reach at most 310 across and 320 up.
        auto bitmapContextForCode = bitmapContext::create(330, 330);
        drawController::renderCgImage(bitmap, false, c.code, target, bitmapContextForCode.get());
        EXPECT_EQ(cornersOf(bitmapContextForCode->copyImage(), target), expectedCorners(c)) << "bitmap";

        auto pdfContext = bitmapContext::create(330, 330);
        drawController::renderPdfImage(page.get(), QRectF(0, 0, 200, 300), c.code, target, pdfContext.get());
        EXPECT_EQ(cornersOf(pdfContext->copyImage(), target), expectedCorners(c)) << "pdf";
    }
}

TEST(drawControllerRendering, topLeftPixelLandsWhereTheCodeTurnsIt)
{
    // The rectangles below match the image's 300 x 400 pixels, with sides swapped for codes 6 and
    // 8, so nothing is scaled and the single red pixel can be compared exactly.
    QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, Qt::red);

    struct {
        int code;
        QRectF rect;
        QPoint cornerPixel; // y-up pixel next to the expected corner
    } cases[] = {
        { 6, QRectF(10, 20, 400, 300), QPoint(409, 319) }, // top-right corner (410, 320)
        { 8, QRectF(10, 20, 400, 300), QPoint(10, 20) }, // bottom-left corner (10, 20)
        { 3, QRectF(10, 20, 300, 400), QPoint(309, 20) }, // bottom-right corner (310, 20)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto context = bitmapContext::create(450, 450);
        context->setInterpolationQuality(1);
        drawController::renderCgImage(image, false, c.code, c.rect, context.get());
        const QImage out = context->copyImage();
        EXPECT_EQ(pixelAtUp(out, c.cornerPixel.x(), c.cornerPixel.y()), QColor(Qt::red));
    }
}

TEST(drawControllerRendering, partialTargetDrawsOnlyItsPartOfThePage)
{
    // The page occupies (0, 0, 200, 300) of a view; only the view's top half is redrawn.
    const auto page = pdfFixturePage(QStringLiteral("corners.pdf"));
    ASSERT_TRUE(page);
    auto context = bitmapContext::create(200, 300);
    // The fourth argument is the part to redraw, y-up 150 to 300, and the fifth is where the whole
    // page lies. The page is scaled to the latter, so the squares keep their size; image rows 0 to
    // 149 are drawn and the rows below stay transparent.
    drawController::renderPdfImage(
        page.get(), QRectF(0, 0, 200, 300), 1, QRectF(0, 150, 200, 150), QRectF(0, 0, 200, 300), context.get());
    const QImage out = context->copyImage();
    EXPECT_EQ(colourName(out.pixelColor(5, 5)), 'r');
    EXPECT_EQ(colourName(out.pixelColor(194, 5)), 'b');
    EXPECT_EQ(colourName(out.pixelColor(100, 140)), 'w');
    EXPECT_EQ(colourName(out.pixelColor(5, 294)), 't'); // the green corner lies outside the redrawn part
    EXPECT_EQ(colourName(out.pixelColor(100, 160)), 't');
}

TEST(drawControllerRendering, aShrunkImageSeenThroughASmallSurfaceLooksAsWhenDrawnWhole)
{
    // A 2000 x 3000 page drawn at 1066 x 1600 with area averaging: a 300 x 300 surface (the loupe)
    // resamples only the part it shows, and that part looks as it does in the whole drawing,
    // turned or not, within half a pixel. Waves across and down tell a misplaced part apart.
    QImage page(2000, 3000, QImage::Format_RGB32);
    // Red varies only with x and green only with y, so a shift either way shows in one channel;
    // blue is constant and is left out of the comparison.
    for (int y = 0; y < page.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x)
            line[x] = qRgb(int(127.5 + 127.5 * std::sin(x / 40.0)), int(127.5 + 127.5 * std::sin(y / 50.0)), 60);
    }
    // The y-up position of the 300 x 300 part within the drawing. It ends at 683 across and 950
    // up, inside both 1066 x 1600 and the turned 1600 x 1066.
    const QPoint offset(383, 650);
    for (const int code : { 1, 2, 6 }) {
        SCOPED_TRACE(code);
        const QSize shown = code >= 5 ? QSize(1600, 1066) : QSize(1066, 1600);
        auto whole = bitmapContext::create(shown.width(), shown.height());
        auto spot = bitmapContext::create(300, 300);
        ASSERT_TRUE(whole && spot);
        whole->setInterpolationQuality(3);
        spot->setInterpolationQuality(3);
        drawController::renderCgImage(page, false, code, QRectF(QPointF(0, 0), QSizeF(shown)), whole.get());
        drawController::renderCgImage(
            page, false, code, QRectF(QPointF(-offset.x(), -offset.y()), QSizeF(shown)), spot.get());
        // Turns the y-up offset into a row from the top: 1600 - 650 - 300 = 650 upright, 1066 -
        // 650 - 300 = 116 turned.
        const QImage expected = whole->copyImage().copy(offset.x(), shown.height() - offset.y() - 300, 300, 300);
        const QImage seen = spot->copyImage();
        int worst = 0;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 300; ++x) {
                const QColor a = expected.pixelColor(x, y);
                const QColor b = seen.pixelColor(x, y);
                ASSERT_EQ(b.alpha(), 255) << x << ", " << y;
                worst = std::max({ worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()) });
            }
        }
        // Red changes by at most 127.5 / 40, about 3.2, per page pixel, which is about 6 per drawn
        // pixel after shrinking 2000 to 1066. Half a pixel of displacement costs about 3, so the
        // limit leaves some room for rounding.
        EXPECT_LE(worst, 6);
    }
}

TEST(drawControllerRendering, pdfCropRectangleFollowsTrimmingMode)
{
    const auto page = pdfFixturePage(QStringLiteral("a4.pdf"));
    ASSERT_TRUE(page);
    // The values act as top, left, bottom, right in y-up page space: x is 20, y is 30, the width
    // 595 - 20 - 40 = 535 and the height 842 - 10 - 30 = 802.
    const edgeInsets insets { 10, 20, 30, 40 };
    EXPECT_EQ(drawController::getPDFRectWithAutoTrimFromPDFPage(page.get(), 1, insets), QRectF(20, 30, 535, 802));
    EXPECT_EQ(drawController::getPDFRectWithAutoTrimFromPDFPage(page.get(), 0, insets), QRectF(0, 0, 595, 842));
    EXPECT_EQ(drawController::getPDFRectWithAutoTrimFromPDFPage(page.get(), 1, {}), QRectF(0, 0, 595, 842));
    EXPECT_EQ(drawController::getPDFRectWithAutoTrimFromPDFPage(nullptr, 1, insets), QRectF());
    EXPECT_EQ(
        drawController::getPDFRectWithAutoTrimFromPDFPage(page.get(), 1, { 0.5, 0.5, 0, 0 }), QRectF(0, 0, 595, 842));
}

TEST(drawControllerRendering, pdfPageIsRenderedAtTheScreenFittedSize)
{
    // Must outlive the calls below, since its destructor removes the injected screen. 1440 x 900
    // at scale 2 is 2880 x 1800 pixels.
    injectedScreens screens(QSizeF(1440, 900), 2.0);
    EXPECT_NEAR(std::min(float(2880.0 / 595.0), float(1800.0 / 842.0)), 2.13777, 1e-5);
    // Height is the tighter side: 1800 / 842 is about 2.138 against about 4.84 for the width, and
    // 595 x 2.13777 = 1271.97 becomes 1272.
    EXPECT_EQ(drawController::convertedTargetDisplayRect(QRectF(0, 0, 595, 842)), QRectF(0, 0, 1272, 1800));

    const auto page = pdfFixturePage(QStringLiteral("a4.pdf"));
    ASSERT_TRUE(page);
    const QImage image = drawController::newCGImageFromPDFPage(page.get(), false, 0, {}, false, 1);
    EXPECT_EQ(image.size(), QSize(1272, 1800));
    EXPECT_EQ(colourName(image.pixelColor(10, 10)), 'r');
    EXPECT_EQ(colourName(image.pixelColor(1261, 10)), 'b');
    // The size is fitted to the upright page and its sides are then swapped; fitting the turned
    // page, 842 x 595, would have given about 2547 x 1800.
    const QImage turned = drawController::newCGImageFromPDFPage(page.get(), false, 0, {}, true, 6);
    EXPECT_EQ(turned.size(), QSize(1800, 1272));
    EXPECT_TRUE(drawController::newCGImageFromPDFPage(nullptr, false, 0, {}, false, 1).isNull());
}

TEST(drawControllerRendering, fitRatioIsTheSmallerSingleRatio)
{
    // Height decides, 80 / 1400 being less than 80 / 1000. The ratio may also exceed 1, as in the
    // next case, where 400 / 100 = 4 is taken over 400 / 50 = 8.
    EXPECT_EQ(drawController::getScaleRatioFromSize(QSizeF(1000, 1400), QSizeF(80, 80)), float(80.0 / 1400.0));
    EXPECT_EQ(drawController::getScaleRatioFromSize(QSizeF(100, 50), QSizeF(400, 400)), 4.0f);
}

TEST(drawControllerRendering, newContextRefusesImpossibleSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN fails every ordered comparison, so a test for "zero or less" alone would let it through.
    // 20000 x 20000 has valid sides but would take 1.6 GB at four bytes a pixel.
    const QSizeF refused[]
        = { { 0, 10 }, { 10, 0 }, { -5, 10 }, { nan, 10 }, { 10, nan }, { 9223372036854775808.0, 10 },
              { 10, 9223372036854775808.0 }, { 20000, 20000 }, { std::numeric_limits<double>::infinity(), 10 } };
    for (const QSizeF& size : refused)
        EXPECT_FALSE(drawController::newContext(size)) << size.width() << "x" << size.height();
    auto context = drawController::newContext(QSizeF(10.7, 5.2));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->width(), 10);
    EXPECT_EQ(context->height(), 5);
}

TEST(drawControllerRendering, unreadableDataGivesThePlaceholder)
{
    // Data that cannot be decoded gives a real image here, so a caller cannot detect the failure
    // with isNull().
    const QImage image = drawController::newCGImageFromData(QByteArray("not an image at all"));
    EXPECT_EQ(image.size(), QSize(1000, 1400));
    EXPECT_EQ(colourName(image.pixelColor(5, 5)), 'w');
}

TEST(drawControllerRendering, uncompressedCopyOwnsItsPixels)
{
    QImage source(4, 3, QImage::Format_RGB32);
    source.fill(Qt::blue);
    const QImage copy = drawController::newUncompressedImage(source);
    EXPECT_EQ(copy.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(copy.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_TRUE(drawController::newUncompressedImage(QImage()).isNull());
}

TEST(drawControllerRendering, uncompressedImageInTheDrawingFormatIsSharedUntilTheSourceChanges)
{
    QImage source(4, 3, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::red);
    const QImage shared = drawController::newUncompressedImage(source);
    EXPECT_EQ(shared.cacheKey(), source.cacheKey()) << "already decoded: no copy";
    // The buffer has two holders, so fill() first gives the source a buffer of its own and the
    // shared one keeps its red.
    source.fill(Qt::green);
    EXPECT_EQ(shared.pixelColor(1, 1), QColor(Qt::red)) << "a change to the source leaves the held image as it was";
}

namespace {

// A noisy image whose every pixel differs from its neighbours, so any resampling would show.
QImage noiseImage(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xFF000000u | ((quint32(x) * 2654435761u ^ quint32(y) * 40503u) & 0x00FFFFFFu);
    }
    return image;
}

} // namespace

TEST(bitmapContextDrawing, anImageOfItsPixelSizeOnWholePixelsKeepsEveryPixel)
{
    const QImage image = noiseImage(QSize(37, 23));
    for (const int interpolation : { 0, 1, 2, 3, 4 }) {
        auto context = bitmapContext::create(50, 40);
        ASSERT_TRUE(context);
        context->setInterpolationQuality(interpolation);
        context->drawImage(QRectF(5, 4, 37, 23), image);
        const QImage drawn = context->takeImage();
        // y-up: the image's top row lies at the rectangle's top, 40 - (4 + 23) rows from the top.
        EXPECT_EQ(drawn.copy(5, 40 - 27, 37, 23), image) << "interpolation " << interpolation;
    }
}

TEST(bitmapContextDrawing, aReusedBufferIsClearedAndDrawnLikeANewSurface)
{
    const QImage image = cornerImage(30, 20);
    auto fresh = bitmapContext::create(40, 30);
    ASSERT_TRUE(fresh);
    fresh->drawImage(QRectF(3, 4, 30, 20), image);
    const QImage expected = fresh->takeImage();

    QImage old(40, 30, QImage::Format_ARGB32_Premultiplied);
    old.fill(Qt::magenta);
    const uchar* pixels = old.constBits();
    // Moving the image in leaves no second holder of the pixels here; with one, the first write
    // would copy them into new memory and the address check below would fail.
    auto reused = bitmapContext::createReusing(std::move(old));
    ASSERT_TRUE(reused);
    reused->drawImage(QRectF(3, 4, 30, 20), image);
    const QImage drawn = reused->takeImage();
    EXPECT_EQ(drawn, expected) << "nothing of the old pixels is left";
    EXPECT_EQ(drawn.constBits(), pixels) << "drawn in the same memory";

    EXPECT_FALSE(bitmapContext::createReusing(QImage()));
    EXPECT_FALSE(bitmapContext::createReusing(QImage(8, 8, QImage::Format_RGB32)));
}

TEST(drawControllerRendering, quickLoadDrawsTheThumbnailUnturnedAndWaitsWhileMakingIt)
{
    pageWithSettings page(0);
    page.item->setDecodedImage(readItemStillImage, cornerImage());
    page.item->setTransformation(6);
    // The thumbnail is made with the code applied already.
    QImage thumbnail(30, 20, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::green);
    page.item->setThumbCompressedImage(thumbnail);

    auto context = bitmapContext::create(300, 200);
    EXPECT_TRUE(drawController::renderCgImageItem(
        page.item.get(), true, QRectF(0, 0, 300, 200), QRectF(0, 0, 300, 200), context.get()));
    // cornerImage is white at its centre, so green shows that the thumbnail was drawn.
    EXPECT_EQ(colourName(context->copyImage().pixelColor(150, 100)), 'g');

    // While a thumbnail is being made the quick path returns false, even though an earlier
    // thumbnail is set.
    page.item->setIsMakingThumbImageData(true);
    EXPECT_FALSE(drawController::renderCgImageItem(
        page.item.get(), true, QRectF(0, 0, 300, 200), QRectF(0, 0, 300, 200), context.get()));
    // The full path, chosen by the false argument, also returns false while image data is being
    // made, although a decoded image is present.
    page.item->setIsMakingImageData(true);
    EXPECT_FALSE(drawController::renderCgImageItem(
        page.item.get(), false, QRectF(0, 0, 300, 200), QRectF(0, 0, 300, 200), context.get()));
}

TEST(drawControllerRendering, fullImageIsTurnedEvenWhenTheQuickPathHasNoThumbnail)
{
    pageWithSettings page(0);
    page.item->setDecodedImage(readItemStillImage, cornerImage());
    page.item->setTransformation(6);
    auto context = bitmapContext::create(330, 330);
    const QRectF target(10, 20, 300, 200);
    // With no thumbnail set, the quick path falls back to the decoded image, which still has to be
    // turned; "grwb" is the table's row for code 6.
    ASSERT_TRUE(drawController::renderCgImageItem(page.item.get(), true, target, target, context.get()));
    EXPECT_EQ(cornersOf(context->copyImage(), target), QStringLiteral("grwb"));
}

TEST(pdfLayer, documentsPagesBoxesAndInformation)
{
    const auto corners = pdfDocumentRef::createFromFile(pdfFixture(QStringLiteral("corners.pdf")));
    ASSERT_TRUE(corners);
    EXPECT_EQ(corners->pageCount(), 2);
    EXPECT_EQ(corners->info(QStringLiteral("Title")), QStringLiteral("Corner Test"));
    EXPECT_FALSE(pdfPageRef::create(corners, 2));
    EXPECT_FALSE(pdfPageRef::create(corners, -1));

    const auto cropped = pdfDocumentRef::createFromFile(pdfFixture(QStringLiteral("cropbox.pdf")));
    ASSERT_TRUE(cropped);
    EXPECT_TRUE(cropped->info(QStringLiteral("Title")).isEmpty());
    const auto croppedPage = pdfPageRef::create(cropped, 0);
    ASSERT_TRUE(croppedPage);
    EXPECT_EQ(croppedPage->cropBoxSize(), QSizeF(400, 600));
    // At 72 dots per inch one point is one pixel, so the 400 x 600 crop box fills the region
    // exactly and the coloured squares sit at its corners.
    const QImage croppedImage = croppedPage->render(72, 72, QRect(0, 0, 400, 600));
    EXPECT_EQ(colourName(croppedImage.pixelColor(5, 5)), 'r');
    EXPECT_EQ(colourName(croppedImage.pixelColor(394, 5)), 'b');

    const auto rotatedDocument = pdfDocumentRef::createFromFile(pdfFixture(QStringLiteral("rotate90.pdf")));
    ASSERT_TRUE(rotatedDocument);
    EXPECT_TRUE(rotatedDocument->info(QStringLiteral("Title")).isNull());
    const auto rotated = pdfPageRef::create(rotatedDocument, 0);
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->rotation(), 90);
    // Rotation is reported but not applied: the box size and the rendering both stay 200 x 300, so
    // turning the page is left to the caller.
    EXPECT_EQ(rotated->cropBoxSize(), QSizeF(200, 300));
    const QImage unrotated = rotated->render(72, 72, QRect(0, 0, 200, 300));
    EXPECT_EQ(unrotated.size(), QSize(200, 300));
    EXPECT_EQ(colourName(unrotated.pixelColor(5, 5)), 'r');

    EXPECT_FALSE(pdfDocumentRef::createFromFile(pdfFixture(QStringLiteral("not-a-pdf.pdf"))));
    EXPECT_FALSE(pdfDocumentRef::createFromFile(pdfFixture(QStringLiteral("missing.pdf"))));
    EXPECT_FALSE(pdfDocumentRef::createFromData(QByteArray()));
    QFile file(pdfFixture(QStringLiteral("corners.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto fromBytes = pdfDocumentRef::createFromData(file.readAll());
    ASSERT_TRUE(fromBytes);
    EXPECT_EQ(fromBytes->pageCount(), 2);
}

TEST(pdfLayer, pageRenderRefusesHugeOrEmptyRegions)
{
    const auto page = pdfFixturePage(QStringLiteral("corners.pdf"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->render(72, 72, QRect()).isNull());
    EXPECT_TRUE(page->render(0, 72, QRect(0, 0, 10, 10)).isNull());
    // 100000 x 100000 pixels would take 40 GB at four bytes each; the answer is a null image, as
    // for an empty region or a resolution of 0.
    EXPECT_TRUE(page->render(72000, 72000, QRect(0, 0, 100000, 100000)).isNull());
}

// A rendering made ahead on another thread goes once to the call asking for the same resolution
// and region (waiting for it while it is made), and is dropped by any other call. A covering
// rendering, made before the resolution is known, also goes to a call asking for a resolution no
// higher, brought down to it and cut to its region: it differs from a rendering made at that
// resolution by resampling only.
TEST(pdfLayer, aRenderingMadeAheadGoesOnlyToTheCallItServes)
{
    const QRect whole(0, 0, 400, 600);
    struct row {
        const char* name;
        bool covering;
        double dpi;
        QRect region;
        bool handedOut;
    };
    // Regions are in pixels at the row's own resolution. The page is 200 x 300 points, so at 96 it
    // is 200 x 96 / 72 = 266.7, rounded up to 267 wide, and at 145 it is 403 x 605. At 72 it is
    // 200 x 300, which the region from (150, 250) to (250, 350) overruns.
    const row rows[] = {
        { "the same call", false, 144, whole, true },
        { "another resolution", false, 145, whole, false },
        { "another region", false, 144, QRect(0, 0, 400, 300), false },
        { "a lower resolution", false, 72, QRect(0, 0, 200, 300), false },
        { "covering, the same resolution", true, 144, whole, true },
        { "covering, half, the whole page", true, 72, QRect(0, 0, 200, 300), true },
        { "covering, two thirds, a band", true, 96, QRect(0, 100, 267, 150), true },
        { "covering, a region outside the page", true, 72, QRect(150, 250, 100, 100), false },
        { "covering, a higher resolution", true, 145, QRect(0, 0, 403, 605), false },
    };
    // The share of pixels further apart than resampling moves an edge's pixels.
    const auto farApart = [](const QImage& a, const QImage& b) {
        // Reads b at a's coordinates, so both must have the same size, which the caller asserts
        // first. A pixel counts as far when its worst channel differs by more than 40.
        int far = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)) })
                    > 40)
                    ++far;
            }
        }
        return double(far) / double(a.width() * a.height());
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Two separate objects for the same page: plain is never given a rendering ahead, so it
        // supplies the reference.
        const auto page = pdfFixturePage(QStringLiteral("corners.pdf"));
        const auto plain = pdfFixturePage(QStringLiteral("corners.pdf"));
        ASSERT_TRUE(page && plain);
        std::thread worker([&] {
            if (r.covering)
                page->renderAheadCovering(144, 144);
            else
                page->renderAhead(144, 144, whole);
        });
        // Without this wait, render() could run before the worker has registered its rendering and
        // would find nothing to take over. The join comes only after render(), so the call may
        // also meet a rendering still in the making.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return page->hasRenderingAhead(); }));
        const QImage answered = page->render(r.dpi, r.dpi, r.region);
        worker.join();
        EXPECT_EQ(page->wasRenderingAheadHandedOut(), r.handedOut);
        EXPECT_FALSE(page->hasRenderingAhead()) << "nothing is kept once a call came";
        const QImage direct = plain->render(r.dpi, r.dpi, r.region);
        // Only a rendering brought down from 144 may differ, at fewer than 2 percent of its
        // pixels; one handed out at its own resolution, or made afresh, must match exactly.
        if (r.handedOut && r.dpi != 144) {
            ASSERT_EQ(answered.size(), direct.size());
            EXPECT_EQ(answered.format(), direct.format());
            EXPECT_LT(farApart(answered, direct), 0.02);
        } else {
            EXPECT_TRUE(answered == direct);
        }
        // Later calls render afresh.
        EXPECT_TRUE(page->render(144, 144, whole) == plain->render(144, 144, whole));
    }
}
