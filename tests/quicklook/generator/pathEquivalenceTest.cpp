#include "coverFixtures.h"
#include "coverThumbnail.h"
#include "guiCoverThumbnail.h"
#include "recordingCRequest.h"

#include "testHelpers.h"

#include <QBuffer>

#include <QPainter>

#include <gtest/gtest.h>

using namespace generatortest;

namespace {

// A cover with detail: a gradient, a dark block and stripes, so placement and scaling errors show.
QByteArray detailedCover(const char* format)
{
    QImage image(400, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 400, 600);
    gradient.setColorAt(0, QColor(240, 200, 40));
    gradient.setColorAt(1, QColor(30, 60, 200));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(100, 150, 120, 200), QColor(20, 20, 20));
    for (int x = 0; x < 400; x += 40)
        painter.fillRect(QRect(x, 450, 20, 60), Qt::white);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// The mean and the largest difference of the colour channels, over the rows [top, bottom).
std::pair<double, int> difference(const QImage& a, const QImage& b, int top, int bottom)
{
    double sum = 0;
    int largest = 0;
    qint64 count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : { qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q)) }) {
                sum += d;
                largest = qMax(largest, d);
                ++count;
            }
        }
    }
    return { count ? sum / count : 0, largest };
}

TEST(pathEquivalenceTest, bothPathsDrawTheSameCoverAlike)
{
    tavrintest::BuildTreeTempDir dir;
    const QByteArray cover = detailedCover("PNG");
    const QString book = dir.filePath(QStringLiteral("book.cbz"));
    ASSERT_TRUE(writeZip(book, { { QStringLiteral("001.png"), cover } }));
    for (const int size : { 256, 1024 }) {
        recordingCRequest plain(size);
        ASSERT_EQ(coverThumbnail::generate(&plain.base, book), coverThumbnail::outcome::drawn);
        recordingCRequest painted(size);
        ASSERT_TRUE(guiCoverThumbnail::draw(&painted.base, book, cover, 0, true, false));
        const QImage a = plain.image().convertToFormat(QImage::Format_RGB32);
        const QImage b = painted.image().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), b.size());
        // The cover and the banner's fill: close everywhere.
        const int bannerTop = int(a.height() * 0.85);
        const auto [coverMean, coverLargest] = difference(a, b, 2, bannerTop - 2);
        EXPECT_LT(coverMean, 2.0) << size;
        EXPECT_LT(coverLargest, 60) << size; // edges of the block and stripes, resampled differently
        // The label: two rasterisers, the same place and weight.
        const auto [labelMean, labelLargest] = difference(a, b, bannerTop + 2, a.height() - 2);
        EXPECT_LT(labelMean, 8.0) << size;
        (void)labelLargest;
    }
}

} // namespace
