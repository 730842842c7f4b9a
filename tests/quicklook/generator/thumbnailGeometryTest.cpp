#include "thumbnailGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(thumbnailGeometryTest, canvasesHoldAPageLikeAspectAndGrowOnlyWhenSmall)
{
    struct row {
        double width, height;
        QRectF canvas, drawing;
        float scale;
    };
    const row rows[] = {
        // Tall: the width is kept, the canvas 1.6 × as high; small, so scaled until the width is 256.
        { 200, 500, QRectF(0, 0, 256, 410), QRectF(0, -115, 256, 640), 1.28f },
        // Wide: the height is kept, the canvas 1.25 × as wide; large, so scale 1 and cropped at both sides.
        { 3000, 1000, QRectF(0, 0, 1250, 1000), QRectF(-875, 0, 3000, 1000), 1.0f },
        // Within the aspect bounds and large: the cover's own size.
        { 2000, 3000, QRectF(0, 0, 2000, 3000), QRectF(0, 0, 2000, 3000), 1.0f },
        // Within bounds and small: the shorter side grows to 256.
        { 100, 100, QRectF(0, 0, 256, 256), QRectF(0, 0, 256, 256), 2.56f },
        // Exactly at the tall bound: no crop.
        { 100, 160, QRectF(0, 0, 256, 410), QRectF(0, 0, 256, 410), 2.56f },
    };
    for (const row& r : rows) {
        const thumbnailGeometry g = thumbnailGeometry::forCover(r.width, r.height, true);
        EXPECT_EQ(g.canvas, r.canvas) << r.width << "x" << r.height;
        EXPECT_EQ(g.drawing, r.drawing) << r.width << "x" << r.height;
        EXPECT_FLOAT_EQ(g.scale, r.scale) << r.width << "x" << r.height;
        // The banner strip: the canvas's width, 15 % of its height made integral, along the bottom.
        const QRectF strip = thumbnailGeometry::integral(QRectF(0, 0, r.canvas.width(), 0.15 * r.canvas.height()));
        EXPECT_EQ(g.banner, QRectF(0, r.canvas.height() - strip.height(), strip.width(), strip.height()));
        EXPECT_FLOAT_EQ(g.fontSize, float(0.8 * strip.height()));
        EXPECT_EQ(g.border, r.canvas.adjusted(1, 1, -1, -1));
    }
    EXPECT_TRUE(thumbnailGeometry::forCover(0, 10, true).canvas.isEmpty());
    EXPECT_TRUE(thumbnailGeometry::forCover(2000, 3000, false).banner.isEmpty());
}

TEST(thumbnailGeometryTest, labelsAreTheUpperCaseExtensionCutAfterFourCharacters)
{
    const QPair<QString, QString> rows[] = {
        { "/a/book.cbz", "CBZ" },
        { "/a/book.zipx", "ZIPX" },
        { "/a/book.abcdef", QStringLiteral("ABCD\u2026") },
        { "/a/book", "" },
        { "/a.b/book", "" },
        { "/a/b\u00e9.cb\u00e9", QStringLiteral("CB\u00c9") },
    };
    for (const auto& [path, label] : rows)
        EXPECT_EQ(thumbnailGeometry::labelForPath(path), label) << path.toStdString();
}

TEST(thumbnailGeometryTest, webpImagesAreFittedIntoTheSquare)
{
    EXPECT_EQ(thumbnailGeometry::forWebp(100, 50), QRectF(0, 64, 256, 128));
    EXPECT_EQ(thumbnailGeometry::forWebp(1000, 3000), QRectF(85, 0, 86, 256));
    EXPECT_TRUE(thumbnailGeometry::forWebp(0, 5).isEmpty());
}

} // namespace
