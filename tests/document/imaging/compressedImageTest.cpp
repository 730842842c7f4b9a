#include "document/imaging/compressedImage.h"
#include "document/imaging/thumbnailCache.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// A page-like picture: noise with dark lettering-sized strokes, opaque.
QImage noisyPage(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grey = 200 + int(random.bounded(56));
            row[x] = qRgb(grey, grey, grey);
        }
    }
    QPainter painter(&image);
    painter.fillRect(QRect(width / 4, height / 4, width / 2, 4), Qt::black);
    return image;
}

int largestChannelDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            worst = std::max(
                { worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    return worst;
}

} // namespace

TEST(compressedImage, opaquePicturesAreKeptAsJpegAndComeBackClose)
{
    const QImage page = noisyPage(512, 768);
    const std::shared_ptr<const compressedImage> stored = compressedImage::fromImage(page);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isCompressed());
    EXPECT_EQ(stored->size(), page.size());
    EXPECT_LT(stored->storedBytes(), page.sizeInBytes() * 3 / 10);
    const QImage back = stored->decode();
    ASSERT_EQ(back.size(), page.size());
    // Full-resolution colour at quality 90: the flat stroke stays black, noise stays near its value.
    EXPECT_LT(qGray(back.pixel(512 / 2, 768 / 4 + 1)), 40);
    EXPECT_LT(largestChannelDifference(back, page), 64);
}

TEST(compressedImage, transparencyStaysRawAndNullStaysNull)
{
    QImage clear(40, 30, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    clear.setPixel(3, 3, qRgba(255, 0, 0, 255));
    const std::shared_ptr<const compressedImage> stored = compressedImage::fromImage(clear);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->isCompressed());
    EXPECT_EQ(stored->decode(), clear);
    // An alpha format whose pixels are all opaque is still compressed.
    QImage opaque(40, 30, QImage::Format_ARGB32_Premultiplied);
    opaque.fill(Qt::blue);
    EXPECT_TRUE(compressedImage::fromImage(opaque)->isCompressed());
    EXPECT_FALSE(compressedImage::fromImage(QImage()));
    // A drawing that left its last column partly covered is compressed, the column filled from inside.
    QImage edged(40, 30, QImage::Format_ARGB32_Premultiplied);
    edged.fill(Qt::blue);
    for (int y = 0; y < 30; ++y)
        edged.setPixel(39, y, qRgba(0, 0, 80, 80));
    const std::shared_ptr<const compressedImage> filled = compressedImage::fromImage(edged);
    ASSERT_TRUE(filled->isCompressed());
    EXPECT_GT(qBlue(filled->decode().pixel(39, 15)), 200);
    EXPECT_NE(compressedImage::fromImage(opaque)->serial(), compressedImage::fromImage(opaque)->serial());
}

TEST(thumbnailCache, decodesOnceEvictsLeastRecentlyUsedAndKeepsHeldPictures)
{
    const QImage page = noisyPage(100, 100);
    const qint64 decodedBytes = page.convertToFormat(QImage::Format_ARGB32_Premultiplied).sizeInBytes();
    thumbnailCache cache(decodedBytes * 2);
    const auto a = compressedImage::fromImage(page);
    const auto b = compressedImage::fromImage(noisyPage(100, 100, 8));
    const auto c = compressedImage::fromImage(noisyPage(100, 100, 9));

    const qint64 first = cache.image(a).cacheKey();
    EXPECT_EQ(cache.image(a).cacheKey(), first); // a hit hands out the same picture
    cache.image(b);
    cache.image(a); // a is now the most recent
    cache.image(c); // over the bound: b, the least recently used, goes
    EXPECT_TRUE(cache.contains(a->serial()));
    EXPECT_FALSE(cache.contains(b->serial()));
    EXPECT_TRUE(cache.contains(c->serial()));
    EXPECT_LE(cache.totalBytes(), cache.capacityBytes());

    // A picture still held elsewhere is never evicted, even when the cache must stand over its bound.
    const QImage held = cache.image(a);
    cache.setCapacityBytes(0);
    EXPECT_TRUE(cache.contains(a->serial()));
    EXPECT_FALSE(cache.contains(c->serial()));
    cache.remove(a->serial());
    EXPECT_FALSE(cache.contains(a->serial()));
    EXPECT_EQ(cache.totalBytes(), 0);
    EXPECT_TRUE(cache.image(nullptr).isNull());
}
