/*
 * Checks how WebP files are scaled, drawn and turned into PNG data. The drawing tests hand a
 * recording request to drawWebpImage, which asks it for a context, paints and flushes; the request
 * keeps the context sizes, the number of flushes and the resulting image for the assertions. The
 * geometry is tested apart from any file, through thumbnailRectForSize. The last two tests leave
 * the requests out and look at PNG bytes, decoding them again to compare size and colour.
 */
#include "generatorFixtures.h"
#include "recordingPreviewRequest.h"
#include "recordingThumbnailRequest.h"

#include "convertPNGData.h"
#include "drawWebpImage.h"

#include <QFile>

#include <gtest/gtest.h>

using generatortest::fixture;

namespace {

TEST(drawWebpImageTest, thumbnailRectangleFitsAndCentresInTheSquare)
{
    // For 512x256 the scale is 256 / 512 = 0.5, so the picture is 256x128 and (256 - 128) / 2 = 64
    // points stay free above and below. For 1x1000 the width shrinks to 0.256, centred from
    // 127.872 to 128.128; rounded outwards that is 127 to 129, hence a width of 2. A side of zero
    // gives a null rectangle.
    struct row {
        QSize pixels;
        QRect drawn;
    } rows[] = {
        { { 512, 256 }, { 0, 64, 256, 128 } },
        // Small images are enlarged; the single-precision scale still gives whole pixels outwards.
        { { 100, 50 }, { 0, 64, 256, 128 } },
        // A scale rounded up in single precision overshoots by a hair, which the outward rounding widens
        // to a pixel on each side: the square is covered whole.
        { { 300, 300 }, { -1, -1, 258, 258 } },
        { { 1, 1000 }, { 127, -1, 2, 258 } },
        { { 0, 10 }, {} },
    };
    for (const row& r : rows)
        EXPECT_EQ(drawWebpImage::thumbnailRectForSize(r.pixels), r.drawn)
            << r.pixels.width() << "x" << r.pixels.height();
}

TEST(drawWebpImageTest, thumbnailDrawsIntoA256PointSquareAndLeavesTheRestClear)
{
    for (const qreal scale : { 1.0, 2.0 }) {
        recordingThumbnailRequest request;
        // The host scale changes only the pixels: the context is still asked for as 256x256
        // points, while the image has 512x512 pixels at scale 2.
        request.hostScale = scale;
        drawWebpImage::drawThumbnailAtPath(fixture(QStringLiteral("512x256.webp")), request);
        ASSERT_EQ(request.contextSizes, QList<QSizeF> { QSizeF(256, 256) });
        EXPECT_FALSE(request.contextIsBitmap.first());
        ASSERT_EQ(request.flushes, 1);
        ASSERT_EQ(request.image.size(), QSize(256, 256) * scale);
        // Takes points and converts them to pixels, so the same probes serve both scales. The
        // picture covers rows 64 to 191: y = 10 and y = 250 lie in the clear bands, and (2, 66)
        // lies just inside its top left corner.
        const auto at = [&](int x, int y) { return request.image.pixelColor(int(x * scale), int(y * scale)); };
        EXPECT_EQ(at(128, 10).alpha(), 0);
        EXPECT_EQ(at(128, 250).alpha(), 0);
        EXPECT_EQ(at(128, 128).alpha(), 255);
        EXPECT_GT(at(128, 128).red(), 150);
        EXPECT_EQ(at(2, 66).alpha(), 255);
    }
}

TEST(drawWebpImageTest, previewIsOneDrawingAtTheImagesOwnSize)
{
    recordingPreviewRequest request;
    drawWebpImage::drawPreviewAtPath(fixture(QStringLiteral("1000x800.webp")), request);
    ASSERT_EQ(request.contextSizes, QList<QSize> { QSize(1000, 800) });
    EXPECT_EQ(request.flushes, 1);
    // The last pixel of the last row is opaque only if the drawing reaches the far corner.
    EXPECT_EQ(request.image.pixelColor(999, 799).alpha(), 255);
}

TEST(drawWebpImageTest, filesThatAreNoWebpAndRefusedContextsDrawNothing)
{
    recordingThumbnailRequest thumbnail;
    drawWebpImage::drawThumbnailAtPath(fixture(QStringLiteral("not-webp.webp")), thumbnail);
    EXPECT_TRUE(thumbnail.contextSizes.isEmpty());
    recordingPreviewRequest preview;
    drawWebpImage::drawPreviewAtPath(fixture(QStringLiteral("not-webp.webp")), preview);
    EXPECT_TRUE(preview.contextSizes.isEmpty());
    recordingThumbnailRequest refusing;
    refusing.refuseContext = true;
    drawWebpImage::drawThumbnailAtPath(fixture(QStringLiteral("300x300.webp")), refusing);
    // The request records the size it was asked for even when it refuses, so 1 here shows that the
    // file was decoded and only the context was missing.
    EXPECT_EQ(refusing.contextSizes.size(), 1);
    EXPECT_EQ(refusing.flushes, 0);
}

TEST(drawWebpImageTest, webpDataConvertsToPngOfTheStillImage)
{
    QFile file(fixture(QStringLiteral("300x300.webp")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = drawWebpImage::convertToPNGDataFromWebpData(file.readAll());
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(300, 300));
    EXPECT_TRUE(drawWebpImage::convertToPNGDataFromWebpData(QByteArray()).isNull());
    // The length is given because the literal holds NUL bytes: 4 + 4 + 4 + 4 = 16. Without it the
    // array would end after "RIFF" and the WebP signature would not be tested.
    EXPECT_TRUE(drawWebpImage::convertToPNGDataFromWebpData(QByteArray("RIFF\0\0\0\0WEBPjunk", 16)).isNull());
}

TEST(drawWebpImageTest, imagesConvertToPngAtTheAskedSizeWhateverTheCompression)
{
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    // Half-transparent on purpose: premultiplied storage keeps green as about 200 * 128 / 255 =
    // 100, which reads back as 199. That loss is why the checks below allow a small difference.
    image.fill(QColor(10, 200, 30, 128));
    const QByteArray none = convertPNGDataWithSize(image, QSize(32, 16), 0.0f);
    // Byte for byte the same at both ends of the compression argument, so it has no influence on
    // the PNG.
    EXPECT_EQ(none, convertPNGDataWithSize(image, QSize(32, 16), 1.0f));
    const QImage back = QImage::fromData(none, "PNG");
    ASSERT_EQ(back.size(), QSize(32, 16));
    EXPECT_NEAR(back.pixelColor(5, 5).alpha(), 128, 2);
    EXPECT_NEAR(back.pixelColor(5, 5).green(), 200, 3);
    EXPECT_TRUE(convertPNGDataWithSize(QImage(), QSize(8, 8), 0.0f).isNull());
}

} // namespace
