/*
 * Checks nearestScaler::drawImage pixel by pixel against a slow reference built in the test
 * itself. Where the scaler accepts a drawing, the whole canvas must equal the reference, so a
 * stray pixel outside the target fails as surely as a wrong one inside. Where it declines, it must
 * return false and leave the canvas as it was. Each canvas starts in one flat colour, and the
 * painter is ended before the canvas is compared.
 */
#include "display/nearestScaler.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

const QRgb untouched = qRgb(1, 2, 3);

// A source whose every pixel differs from its neighbours.
QImage numberedImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // The three different moduli keep far-apart pixels distinct as well: in the 400-wide image
        // x 0 and x 251 of the top row share red 0, but their blues are 0 and 84.
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 251, y % 241, (x * 7 + y * 13) % 239));
    }
    return image;
}

// The pixel each output pixel's centre falls on, computed one pixel at a time.
QImage expectedDrawing(const QImage& canvas, const QRectF& target, const QImage& image, const QRectF& source)
{
    QImage expected = canvas.copy();
    // Target edges are rounded to whole pixels, and QRect corners are inclusive, hence the - 1.
    // The target 12.3, 4.6, 130.4 × 150.2 ends at 142.7 and 154.8, so it covers columns 12 to 142
    // and rows 5 to 154.
    const QRect covered(QPoint(qRound(target.left()), qRound(target.top())),
        QPoint(qRound(target.right()) - 1, qRound(target.bottom()) - 1));
    // Keeps setPixel inside the canvas: the target starting at x -30 with width 240 leaves columns
    // 0 to 159.
    const QRect shown = covered.intersected(canvas.rect());
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        for (int x = shown.left(); x <= shown.right(); ++x) {
            // The mapping uses the unrounded target, not the rounded rectangle. At 1.6 times with
            // the target starting at x 10, column 11 gives 1.5 × 80 / 128 = 0.94, source column 0,
            // and column 12 gives 1.56, source column 1.
            const double u = source.x() + (x + 0.5 - target.left()) * source.width() / target.width();
            const double v = source.y() + (y + 0.5 - target.top()) * source.height() / target.height();
            // A centre lying exactly on the target's right edge maps to the source's right edge,
            // one past the last column when the whole image is drawn. The clamp is to the image,
            // not to the source part.
            const int sx = std::clamp(int(std::floor(u)), 0, image.width() - 1);
            const int sy = std::clamp(int(std::floor(v)), 0, image.height() - 1);
            expected.setPixel(x, y, image.pixel(sx, sy));
        }
    }
    return expected;
}

} // namespace

// Enlarged, reduced a little, by half, strongly, from a source narrower than one permute and from a
// part of the source: every output pixel is the source pixel its centre falls on, nothing outside
// the target changes.
TEST(nearestScaler, everyPixelIsTheSourcePixelItsCentreFallsOn)
{
    struct row {
        const char* name;
        QSize imageSize;
        QRectF source;
        QRectF target;
    };
    const row rows[] = {
        { "enlarged 1.6", QSize(80, 60), QRectF(0, 0, 80, 60), QRectF(10, 5, 128, 96) },
        { "reduced 0.8", QSize(100, 100), QRectF(0, 0, 100, 100), QRectF(3, 7, 80, 80) },
        { "reduced by half", QSize(200, 90), QRectF(0, 0, 200, 90), QRectF(0, 0, 100, 45) },
        { "reduced to a tenth", QSize(400, 400), QRectF(0, 0, 400, 400), QRectF(20, 20, 40, 40) },
        { "narrower than a permute", QSize(5, 9), QRectF(0, 0, 5, 9), QRectF(2, 2, 33, 71) },
        { "a part, fractional", QSize(120, 300), QRectF(10.5, 40.25, 60, 100), QRectF(12.3, 4.6, 130.4, 150.2) },
        { "past the canvas", QSize(60, 60), QRectF(0, 0, 60, 60), QRectF(-30, 100, 240, 240) },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QImage image = numberedImage(r.imageSize);
        QImage canvas(160, 200, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(untouched);
        const QImage expected = expectedDrawing(canvas, r.target, image, r.source);
        QPainter painter(&canvas);
        ASSERT_TRUE(nearestScaler::drawImage(painter, r.target, image, r.source));
        painter.end();
        EXPECT_EQ(canvas, expected);
    }
}

// Through a translated painter the same pixels land where the painter maps them.
TEST(nearestScaler, followsThePaintersOffset)
{
    const QImage image = numberedImage(QSize(50, 50));
    QImage canvas(120, 120, QImage::Format_RGB32);
    canvas.fill(untouched);
    // The painter is moved by 20, 30, so the target given at 10, 10 must land at 30, 40 on the
    // canvas.
    const QImage expected = expectedDrawing(canvas, QRectF(30, 40, 75, 60), image, QRectF(0, 0, 50, 50));
    QPainter painter(&canvas);
    painter.translate(20, 30);
    ASSERT_TRUE(nearestScaler::drawImage(painter, QRectF(10, 10, 75, 60), image, QRectF(0, 0, 50, 50)));
    painter.end();
    EXPECT_EQ(canvas, expected);
}

// What it cannot draw as the painter would is left to the painter, with nothing drawn.
TEST(nearestScaler, leavesToThePainterWhatItCannotDrawAlike)
{
    struct row {
        const char* name;
        QImage::Format imageFormat;
        QImage::Format canvasFormat;
        bool clipped;
        double rotation;
        double opacity;
    };
    // Each row departs in a single respect from an RGB32 image on an RGB32 canvas, unclipped,
    // unturned and at full opacity, so a failing row points at one condition.
    const row rows[] = {
        { "an alpha channel", QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32, false, 0, 1 },
        { "a 24-bit canvas", QImage::Format_RGB32, QImage::Format_RGB888, false, 0, 1 },
        { "a clip of the painter's own", QImage::Format_RGB32, QImage::Format_RGB32, true, 0, 1 },
        { "a turned painter", QImage::Format_RGB32, QImage::Format_RGB32, false, 30, 1 },
        { "half opacity", QImage::Format_RGB32, QImage::Format_RGB32, false, 0, 0.5 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The converted pixels all stay opaque, so the first row expects a refusal on the image's
        // format, not on any transparent pixel.
        const QImage image = numberedImage(QSize(40, 40)).convertToFormat(r.imageFormat);
        QImage canvas(100, 100, r.canvasFormat);
        canvas.fill(untouched);
        const QImage before = canvas.copy();
        QPainter painter(&canvas);
        // The clip covers 50 × 50 of the 80 × 80 target, so it would really cut the drawing.
        if (r.clipped)
            painter.setClipRect(QRect(0, 0, 50, 50));
        painter.rotate(r.rotation);
        painter.setOpacity(r.opacity);
        EXPECT_FALSE(nearestScaler::drawImage(painter, QRectF(0, 0, 80, 80), image, QRectF(0, 0, 40, 40)));
        painter.end();
        EXPECT_EQ(canvas, before);
    }
}
