/*
 * Checks how blank borders are measured, cut off and remembered on a page. Insets found in the
 * pixels of a picture are passed to the cutting routine, stored as the page's automatic trim, or
 * converted to PDF crop box units; the page's trimming mode decides whether they are used. Most
 * tests share one picture, a 40 x 40 dark square in a white 100 x 100 page, so its insets of 32,
 * 32, 33 and 33 recur. The last test covers the choice between thumbnail and decoded picture when
 * a page is turned.
 */
#include "document/imaging/drawController.h"

#include "drawControllerTestSupport.h"

using namespace drawingtest;

namespace {

// 0.1 × 255 = 25.5, rounded up. With it a gray counts as dark below 255 − 26 = 229, which is why
// the cases probe 228 and 229.
constexpr quint8 defaultTolerance = 26;

QImage whiteWithSquare(int width, int height, QRect square, QColor colour = Qt::black)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(square, colour);
    return image;
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

TEST(drawControllerTrimming, toleranceFractionBecomesEightBits)
{
    EXPECT_EQ(drawController::toleranceFromFraction(0.1), defaultTolerance);
    EXPECT_EQ(drawController::toleranceFromFraction(0.0), 0);
    EXPECT_EQ(drawController::toleranceFromFraction(1.0), 255);
}

TEST(drawControllerTrimming, edgeDetectionCases)
{
    struct {
        const char* name;
        QImage image;
        // The order is top, left, bottom, right.
        edgeInsets expected;
    } cases[] = {
        { "black square rows and columns 30 to 69", whiteWithSquare(100, 100, QRect(30, 30, 40, 40)),
            { 32, 32, 33, 33 } },
        { "gray 228 is dark", whiteWithSquare(100, 100, QRect(30, 30, 40, 40), QColor(228, 228, 228)),
            { 32, 32, 33, 33 } },
        { "gray 229 is not", whiteWithSquare(100, 100, QRect(30, 30, 40, 40), QColor(229, 229, 229)), {} },
        { "fully black", filled(100, 100, Qt::black), { 2, 2, 3, 3 } },
        { "fully transparent counts as black", filled(100, 100, Qt::transparent), { 2, 2, 3, 3 } },
        { "fully black, 5 pixels high", filled(100, 5, Qt::black), { 2, 2, 0, 3 } },
        { "one dark pixel a line is not content", whiteWithSquare(100, 100, QRect(50, 0, 1, 100)), { 0, 0, 0, 0 } },
        { "all white", filled(50, 50, Qt::white), {} },
    };
    // For the square, 30 blank lines lie on each side; the cut goes 2 lines further in at the top
    // and left and 3 further at the bottom and right, giving 32 and 33. A fully black page shows
    // the same 2 and 3 alone. The four sides are compared one by one so that a failure names its
    // side.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const edgeInsets found = drawController::getTrimmingInsetsFromCGImage(c.image, defaultTolerance);
        EXPECT_EQ(found.top, c.expected.top);
        EXPECT_EQ(found.left, c.expected.left);
        EXPECT_EQ(found.bottom, c.expected.bottom);
        EXPECT_EQ(found.right, c.expected.right);
    }
    EXPECT_TRUE(drawController::getTrimmingInsetsFromCGImage(QImage(), defaultTolerance).isZero());
}

TEST(drawControllerTrimming, runsOfThreeContentLinesAreNotTrimmedFrom)
{
    // Three full-width dark rows near each edge, then white: no run of four from the top or bottom.
    QImage image = filled(100, 100, Qt::white);
    QPainter p(&image);
    p.fillRect(0, 10, 100, 3, Qt::black);
    p.fillRect(0, 80, 100, 3, Qt::black);
    // The painter is ended before the picture is read, so that it is no longer active on it.
    p.end();
    const edgeInsets found = drawController::getTrimmingInsetsFromCGImage(image, defaultTolerance);
    // Only the top and bottom are checked: every column crosses six dark pixels, so left and right
    // say nothing about runs of rows.
    EXPECT_EQ(found.top, 0);
    EXPECT_EQ(found.bottom, 0);
}

TEST(drawControllerTrimming, cutAndModes)
{
    const QImage square = whiteWithSquare(100, 100, QRect(30, 30, 40, 40));
    const edgeInsets insets = drawController::getTrimmingInsetsFromCGImage(square, defaultTolerance);
    // 100 − 32 − 33 = 35 pixels remain each way. In the next check the top and bottom insets add
    // up to 120, more than the height of 100, and the answer is a null image.
    const QImage cut = drawController::newTrimmedImageWithAutoTrimFromCGImage(square, 1, insets, QSizeF(100, 100));
    EXPECT_EQ(cut.size(), QSize(35, 35));
    EXPECT_TRUE(
        drawController::newTrimmedImageWithAutoTrimFromCGImage(square, 1, { 60, 0, 60, 0 }, QSizeF(100, 100)).isNull());

    pageWithSettings page(1);
    // The decoded picture must be in place before makeAutoTrim, which measures it. After that the
    // mode alone decides: 1 cuts by the stored insets, 0 gives the picture back whole, and 2 gives
    // a null image for this page.
    page.item->setDecodedImage(readItemStillImage, square);
    page.item->makeAutoTrim();
    EXPECT_EQ(page.item->autoTrim(), insets);
    EXPECT_EQ(drawController::newTrimmedImageFromItemByTrimmingOption(page.item.get()).size(), QSize(35, 35));
    page.setMode(0);
    EXPECT_EQ(drawController::newTrimmedImageFromItemByTrimmingOption(page.item.get()), square);
    page.setMode(2);
    EXPECT_TRUE(drawController::newTrimmedImageFromItemByTrimmingOption(page.item.get()).isNull());
}

TEST(drawControllerTrimming, checkAutoTrimStoresNewInsetsOnlyWhenTrimming)
{
    const QImage square = whiteWithSquare(100, 100, QRect(30, 30, 40, 40));
    pageWithSettings page(0);
    // In mode 0 the call answers zero and leaves the page's stored trim alone; in mode 1 the same
    // picture gives insets that are both returned and stored.
    EXPECT_TRUE(drawController::checkAutoTrimOfCGItem(page.item.get(), square).isZero());
    EXPECT_TRUE(page.item->autoTrim().isZero());
    page.setMode(1);
    const edgeInsets expected { 32, 32, 33, 33 };
    EXPECT_EQ(drawController::checkAutoTrimOfCGItem(page.item.get(), square), expected);
    EXPECT_EQ(page.item->autoTrim(), expected);
}

TEST(drawControllerTrimming, pdfInsetsAreInCropBoxUnits)
{
    // The screen size must be injected first, because the page is rendered to suit it.
    injectedScreens screens(QSizeF(400, 400), 1.0);
    const auto page = pdfFixturePage(QStringLiteral("trim.pdf"));
    ASSERT_TRUE(page);
    // Rendered at 400 x 400 pixels: the square spans pixels 120 to 279, so 122 and 123 pixels go,
    // which are 61 and 61.5 units of the 200-unit crop box.
    const edgeInsets insets = drawController::newAutoTrimValueFromPDFPage(page.get(), defaultTolerance);
    EXPECT_EQ(insets, (edgeInsets { 61, 61, 61.5, 61.5 }));
    EXPECT_TRUE(drawController::newAutoTrimValueFromPDFPage(nullptr, defaultTolerance).isZero());
}

TEST(drawControllerTrimming, quickLoadAnswersTheTurnedThumbnailUnchanged)
{
    pageWithSettings page(0);
    page.item->setDecodedImage(readItemStillImage, cornerImage(1000, 1500));
    page.item->setTransformation(6);
    // The thumbnail is already landscape, with red at its top left, while the decoded picture is
    // portrait and still has to be turned by code 6.
    QImage thumbnail = cornerImage(300, 200);
    page.item->setThumbCompressedImage(thumbnail);

    // Quick load scales the thumbnail to the size of the turned picture, 1500 x 1000. Red still at
    // the top left proves that it was not turned a second time; that would have brought green
    // there.
    const QImage quick = drawController::newTransformedCgImageFromItem(page.item.get(), true);
    ASSERT_EQ(quick.size(), QSize(1500, 1000));
    EXPECT_EQ(colourName(quick.pixelColor(5, 5)), 'r');
    EXPECT_EQ(colourName(quick.pixelColor(1494, 5)), 'b');

    const QImage full = drawController::newTransformedCgImageFromItem(page.item.get(), false);
    EXPECT_EQ(full.size(), QSize(1500, 1000));
    // Turned clockwise: the page's green bottom-left corner is now at the top-left.
    EXPECT_EQ(colourName(full.pixelColor(5, 5)), 'g');
    EXPECT_EQ(colourName(full.pixelColor(1494, 5)), 'r');
}
