/*
 * Checks the thumbnail and icon helpers of drawController on small synthetic pictures and one PDF
 * fixture. Inputs are solid colours or pictures with differently coloured corners, so a few pixels
 * read through colourName tell where a picture landed and which way it was turned. Encoded input
 * comes from pngBytes. Tests whose result depends on the screen hold an injectedScreens while they
 * run, and the one that writes the quick-load options holds a settingsScope, because those
 * settings are shared by the whole process.
 */
#include "document/imaging/drawController.h"
#include "items/drawControllerIconsInterface.h"

#include "drawControllerTestSupport.h"
#include "platform/UserDefaults.h"

#include <QBuffer>

#include <thread>

using namespace drawingtest;

namespace {

// The buffer writes straight into bytes, which is why it must be open for writing before save. PNG
// is lossless, so colours checked after decoding can be compared exactly.
QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Restores the settings a test changed.
class settingsScope {
public:
    // Runs even when a failed ASSERT leaves the test early. The keys are removed instead of being
    // written back, so a later read finds no stored value.
    ~settingsScope()
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObjectForKey(QStringLiteral("isUsingQuickLoad"));
        defaults.removeObjectForKey(QStringLiteral("quickLoadImageQuailityOption"));
    }
};

} // namespace

TEST(drawControllerThumbnails, sizeRuleKeepsSmallImagesAndCapsLargeOnes)
{
    settingsScope scope;
    // The answer is a bounding square, not the fitted size: 4000 x 3000 gives 512 x 512. A picture
    // is kept at its own size only when both sides are below 512; a width of exactly 512 already
    // gets the square.
    EXPECT_EQ(drawController::getThumbnailImageSizeCompareWithImageSize(QSizeF(4000, 3000), false), QSizeF(512, 512));
    EXPECT_EQ(drawController::getThumbnailImageSizeCompareWithImageSize(QSizeF(300, 200), false), QSizeF(300, 200));
    EXPECT_EQ(drawController::getThumbnailImageSizeCompareWithImageSize(QSizeF(512, 200), false), QSizeF(512, 512));
    // The side is 512 × (1 + option), so 1 gives 1024. The option counts only when the second
    // argument is true: the last of these checks still expects 512 while it is set.
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("quickLoadImageQuailityOption"));
    EXPECT_EQ(drawController::getThumbnailImageSizeCompareWithImageSize(QSizeF(4000, 3000), true), QSizeF(1024, 1024));
    EXPECT_EQ(drawController::getThumbnailImageSizeCompareWithImageSize(QSizeF(4000, 3000), false), QSizeF(512, 512));
    // A hand-edited settings file cannot make thumbnails of any size: the option is held to 0…3.
    struct row {
        QVariant option;
        double side;
    };
    // By the same rule 99 is held to 3 and gives 2048, -5 is held to 0 and gives 512, and text
    // that is no usable number gives 512 too. A fraction is kept: 2.5 gives 512 × 3.5 = 1792.
    const QList<row> rows { { 99, 2048 }, { -5, 512 }, { QStringLiteral("nan"), 512 }, { 2.5, 512 * 3.5 } };
    for (const row& r : rows) {
        SCOPED_TRACE(r.option.toString().toStdString());
        // setObject stores the variant as it is, so text and fractions reach the code that reads
        // the option. The picture is larger than the biggest square, so the cap always shows.
        platform::UserDefaults::standard().setObject(r.option, QStringLiteral("quickLoadImageQuailityOption"));
        EXPECT_EQ(drawController::getThumbnailImageSizeCompareWithImageSize(QSizeF(40000, 30000), true),
            QSizeF(r.side, r.side));
    }
}

TEST(drawControllerThumbnails, cellRectangleIsFittedCentredAndIntegral)
{
    // A margin of 10 leaves 80 x 80. The picture scales by 80 ÷ 1400 to 57.14 x 80, lying between
    // 21.43 and 78.57; the expected rectangle covers that in whole units, 21 to 79, hence 58 wide.
    EXPECT_EQ(
        drawController::getImageRectAtFrame(QRectF(0, 0, 100, 100), 10, QSizeF(1000, 1400)), QRectF(21, 10, 58, 80));
    // A picture smaller than the cell is enlarged: 10 x 10 grows to the cell's height of 50 and is
    // centred at (100 − 50) ÷ 2 = 25.
    EXPECT_EQ(drawController::getImageRectAtFrame(QRectF(0, 0, 100, 50), 0, QSizeF(10, 10)), QRectF(25, 0, 50, 50));
}

TEST(drawControllerThumbnails, placeholderIsWhiteWithCentredText)
{
    const QImage image = drawController::newBrokenImage(QSizeF(1000, 1400));
    ASSERT_EQ(image.size(), QSize(1000, 1400));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(999, 1399), QColor(Qt::white));
    int darkInMiddle = 0;
    int darkElsewhere = 0;
    int shadeInMiddle = 0;
    // Every second row and column is enough to find the text. Below 160 counts as text and 160 to
    // 249 as shadow; the band between rows 600 and 800 must hold all the dark samples, which
    // proves the vertical centring.
    for (int y = 0; y < 1400; y += 2) {
        for (int x = 0; x < 1000; x += 2) {
            const int lightness = image.pixelColor(x, y).lightness();
            if (lightness < 160)
                (y > 600 && y < 800 ? darkInMiddle : darkElsewhere)++;
            else if (lightness < 250 && y > 600 && y < 800)
                ++shadeInMiddle;
        }
    }
    EXPECT_GT(darkInMiddle, 100);
    EXPECT_EQ(darkElsewhere, 0);
    // The text's soft shadow surrounds it.
    EXPECT_GT(shadeInMiddle, 100);
    // A size with a zero side gives a null image.
    EXPECT_TRUE(drawController::newBrokenImage(QSizeF(0, 10)).isNull());
}

TEST(drawControllerThumbnails, stackedIconOfOneAndOfThree)
{
    const QImage single = drawController::newConvertedIconFromImages({ solid(200, 100, Qt::red) }, QSizeF(100, 100));
    ASSERT_EQ(single.size(), QSize(100, 100));
    // 82 x 41 centred: columns 9 to 90, rows 29 to 70.
    EXPECT_EQ(colourName(single.pixelColor(50, 50)), 'r');
    // Just inside the picture's top-left corner; column 4 in the next check lies in the left
    // margin, outside column 9.
    EXPECT_EQ(colourName(single.pixelColor(10, 31)), 'r');
    EXPECT_NE(colourName(single.pixelColor(4, 50)), 'r');

    const QImage three = drawController::newConvertedIconFromImages(
        { solid(100, 100, Qt::red), solid(100, 100, Qt::green), solid(100, 100, Qt::blue) }, QSizeF(100, 100));
    ASSERT_EQ(three.size(), QSize(100, 100));
    EXPECT_EQ(colourName(three.pixelColor(10, 10)), 'r'); // the first stands at the top left, on top
    EXPECT_EQ(colourName(three.pixelColor(50, 50)), 'r');
    EXPECT_EQ(colourName(three.pixelColor(92, 92)), 'b'); // the last at the bottom right, behind
    EXPECT_TRUE(drawController::newConvertedIconFromImages({}, QSizeF(100, 100)).isNull());
}

TEST(drawControllerThumbnails, fileIconOnAHighResolutionScreen)
{
    // The scale of 2 turns the 128-point icon into 256 pixels. The screens must be injected before
    // the icon is made.
    injectedScreens screens(QSizeF(1440, 900), 2.0);
    const QImage icon = drawController::newConvertedIconFromImage(solid(50, 50, Qt::blue), false, QSizeF(128, 128));
    ASSERT_EQ(icon.size(), QSize(256, 256));
    // Picture area 212 x 212 at (22, 22).
    EXPECT_EQ(colourName(icon.pixelColor(23, 128)), 'b');
    // The area covers columns 22 to 233, so 232 is inside and 20 is outside. The 50 x 50 source is
    // therefore enlarged to fill it.
    EXPECT_EQ(colourName(icon.pixelColor(232, 128)), 'b');
    EXPECT_NE(colourName(icon.pixelColor(20, 128)), 'b');
    EXPECT_TRUE(drawController::newConvertedIconFromImage(QImage(), false, QSizeF(128, 128)).isNull());
}

TEST(drawControllerThumbnails, folderIconHoldsThePictureLow)
{
    injectedScreens screens(QSizeF(1440, 900), 1.0);
    // Folder thumbnails are made by workers as well as on the GUI thread; both give the same layout.
    QImage fromWorker;
    std::thread worker([&] {
        fromWorker = drawController::newConvertedIconFromImage(solid(50, 50, Qt::red), true, QSizeF(128, 128));
    });
    // The join must come before fromWorker is read: the thread writes it by reference.
    worker.join();
    const QImage fromGui = drawController::newConvertedIconFromImage(solid(50, 50, Qt::red), true, QSizeF(128, 128));
    for (const QImage& icon : { fromWorker, fromGui }) {
        ASSERT_EQ(icon.size(), QSize(128, 128));
        // 0.63 of 128 is 80.64; the picture's bottom margin (y-up) is 0.8 of the centring margin.
        EXPECT_EQ(colourName(pixelAtUp(icon, 64, 20)), 'r');
        EXPECT_NE(colourName(pixelAtUp(icon, 64, 10)), 'r');
        EXPECT_NE(colourName(pixelAtUp(icon, 64, 110)), 'r');
    }
}

TEST(drawControllerThumbnails, iconRoutinesAreInstalledForTheItemModel)
{
    // The same routines reached through the shared interface object; the ASSERT guards the calls
    // made through the pointer below.
    drawControllerIconsInterface* icons = drawControllerIconsInterface::shared();
    ASSERT_NE(icons, nullptr);
    // 100 x 50 fits into 80 x 80 as 80 x 40, centred on rows 20 to 59, so row 5 is outside the
    // picture.
    const QImage resized = icons->newResizedIconImageFromCGImageRef(solid(100, 50, Qt::green), QRectF(0, 0, 80, 80));
    ASSERT_EQ(resized.size(), QSize(80, 80));
    EXPECT_EQ(colourName(resized.pixelColor(40, 40)), 'g');
    EXPECT_NE(colourName(resized.pixelColor(40, 5)), 'g');
    EXPECT_TRUE(icons->newConvertedIconFromImages({}, QSizeF(10, 10)).isNull());
}

TEST(drawControllerThumbnails, chooseSizeTakesFirstLargerOrEqualElseWidest)
{
    QIcon icon;
    for (int side : { 16, 32, 128, 256 })
        icon.addPixmap(QPixmap::fromImage(solid(side, side, Qt::red)));
    // An equal size is taken as it is, 100 goes up to the next size, 128, and 512 exceeds them all
    // and falls back to the widest, 256. An icon without pictures gives 0 x 0.
    EXPECT_EQ(drawController::chooseSizeOfIconImage(icon, QSizeF(128, 128)), QSize(128, 128));
    EXPECT_EQ(drawController::chooseSizeOfIconImage(icon, QSizeF(100, 100)), QSize(128, 128));
    EXPECT_EQ(drawController::chooseSizeOfIconImage(icon, QSizeF(512, 512)), QSize(256, 256));
    EXPECT_EQ(drawController::chooseSizeOfIconImage(QIcon(), QSizeF(512, 512)), QSize(0, 0));
}

TEST(drawControllerThumbnails, bannerShrinksAndStopsAtOnePoint)
{
    const QRectF rect(0, 0, 120, 30);
    const float size = drawController::bannerFontSize(QStringLiteral("Loading..."), rect);
    EXPECT_LE(size, 10.8f);
    EXPECT_GE(size, 1.0f);

    // Nothing fits in a sliver: the box is drawn without text, and the size never goes below 1.
    const QRectF sliver(0, 0, 4, 1);
    // Zero is the answer for text that fits at no size from 1 up, so a caller can tell it from a
    // real font size.
    EXPECT_EQ(drawController::bannerFontSize(QStringLiteral("Loading..."), sliver), 0.0f);
    // Drawing into the sliver has no expectation of its own; it only has to get through the case
    // without text.
    auto context = bitmapContext::create(10, 10);
    drawController::renderBannerText(QStringLiteral("Loading..."), sliver, context.get());
    auto banner = bitmapContext::create(120, 30);
    drawController::renderBannerText(QStringLiteral("Loading..."), rect, banner.get());
    // The context starts transparent, so alpha in the middle shows that something was painted
    // there.
    EXPECT_GT(banner->copyImage().pixelColor(60, 15).alpha(), 0);
}

TEST(drawControllerThumbnails, stopAtTheFirstQuestionDecodesNothing)
{
    pageWithSettings page(0);
    QList<int> phases;
    // The callback sets stop at the first question. The end phase must still be reported, once,
    // and the page's size stays empty because nothing was decoded.
    const QImage thumbnail = drawController::newThumbnailAtItem(
        page.item.get(), pngBytes(solid(600, 400, Qt::red)), nullptr, [&](bool* stop, int phase) {
            phases.append(phase);
            *stop = true;
        });
    EXPECT_TRUE(thumbnail.isNull());
    EXPECT_EQ(phases, (QList<int> { thumbnailPhaseAsk, thumbnailPhaseEnd }));
    EXPECT_TRUE(page.item->originalImageSize().isEmpty());
}

TEST(drawControllerThumbnails, fullThumbnailIsTurnedAndReportsThePixelSize)
{
    pageWithSettings page(0);
    // Code 6 is a quarter turn clockwise: 600 x 900 becomes 900 x 600 and fits 512 as 512 x 341.3.
    // The reported pixel size stays that of the data before the turn, and the green bottom-left
    // corner moves to the top left.
    page.item->setTransformation(6);
    QList<int> phases;
    QSizeF pixelSize;
    const QImage thumbnail = drawController::newThumbnailAtItem(
        page.item.get(), pngBytes(cornerImage(600, 900)), &pixelSize, [&](bool*, int phase) { phases.append(phase); });
    EXPECT_EQ(pixelSize, QSizeF(600, 900));
    EXPECT_EQ(phases.count(thumbnailPhaseEnd), 1);
    EXPECT_EQ(phases.last(), thumbnailPhaseEnd);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.width(), 512);
    EXPECT_NEAR(thumbnail.height(), 341, 1);
    EXPECT_EQ(colourName(thumbnail.pixelColor(3, 3)), 'g');
}

TEST(drawControllerThumbnails, pageThumbnailCarriesThePageEffects)
{
    pageWithSettings page(0);
    // Assigning the whole map leaves grayscale as the only effect. The empty callback passed below
    // means that nobody is asked whether to stop.
    page.settings->update([](viewerItemSettings::values& v) { v.itemEffects = { { "isGrayscale", true } }; });
    const QImage thumbnail = drawController::newThumbnailAtItem(
        page.item.get(), pngBytes(solid(600, 400, QColor(200, 100, 50))), nullptr, {});
    ASSERT_FALSE(thumbnail.isNull());
    // (30 × 200 + 59 × 100 + 11 × 50) ÷ 100 = 124.
    EXPECT_EQ(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2), qRgb(124, 124, 124));
}

TEST(drawControllerThumbnails, plainThumbnailFromData)
{
    QSizeF pixelSize;
    const QImage thumbnail
        = drawController::newThumbnailImageFromCGImageSourceData(pngBytes(solid(1000, 500, Qt::blue)), &pixelSize);
    // The thumbnail is scaled by 512 ÷ 1000, while pixelSize reports the size of the encoded
    // picture. Bytes that cannot be decoded and empty bytes both give a null image, also without a
    // size pointer.
    EXPECT_EQ(thumbnail.size(), QSize(512, 256));
    EXPECT_EQ(pixelSize, QSizeF(1000, 500));
    EXPECT_TRUE(drawController::newThumbnailImageFromCGImageSourceData(QByteArray("junk"), nullptr).isNull());
    EXPECT_TRUE(drawController::newThumbnailImageFromCGImageSourceData(QByteArray(), nullptr).isNull());
}

TEST(drawControllerThumbnails, pdfThumbnails)
{
    injectedScreens screens(QSizeF(1000, 1000), 1.0);
    const auto page = pdfFixturePage(QStringLiteral("corners.pdf"));
    ASSERT_TRUE(page);
    // Both sides of the 200 x 300 page are below 512, so it keeps its size.
    EXPECT_EQ(drawController::getThumbnailRectCompareWithPDFPage(page.get(), false), QRectF(0, 0, 200, 300));

    const auto item = ReadItem::initWithIndex(0, pdfFixture(QStringLiteral("corners.pdf")), nullptr, {});
    QSizeF size;
    const QImage fast = drawController::newThumbnailNSImageFromPDFPage(page.get(), item.get(), &size, {});
    EXPECT_EQ(fast.size(), QSize(200, 300));
    EXPECT_EQ(size, QSizeF(200, 300));
    EXPECT_EQ(colourName(fast.pixelColor(5, 5)), 'r');

    // Code 8 is a quarter turn the other way, which brings the blue corner to the top left. The
    // turned thumbnail fills the 512 width, 512 x 341.3, whereas the unturned one above kept the
    // page's own 200 x 300.
    item->setTransformation(8);
    QList<int> phases;
    const QImage turned = drawController::newThumbnailNSImageFromPDFPage(
        page.get(), item.get(), &size, [&](bool*, int phase) { phases.append(phase); });
    ASSERT_EQ(turned.width(), 512);
    EXPECT_NEAR(turned.height(), 341, 1);
    EXPECT_EQ(colourName(turned.pixelColor(3, 3)), 'b');
    EXPECT_EQ(phases.last(), thumbnailPhaseEnd);
    // Without an item no thumbnail is made, even though the page is valid.
    EXPECT_TRUE(drawController::newThumbnailImageFromPDFPage(page.get(), nullptr, nullptr, {}).isNull());
}
