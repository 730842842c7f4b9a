// Large decodes live in memory of their own: a full-size page above the size the allocator maps
// on its own decodes to the same pixels Qt's reader gives, and its copies outlive the original.
#include "document/imaging/largeImage.h"
#include "document/imaging/jpegDecoder.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

QByteArray jpegOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 3), Qt::white);
    painter.fillRect(QRect(QPoint(size.width() / 2, size.height() / 2), size / 3), Qt::black);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : { 0, 8, 16 })
                largest = std::max(largest, std::abs(int((ra[x] >> shift) & 0xff) - int((rb[x] >> shift) & 0xff)));
    }
    return largest;
}

} // namespace

TEST(largeImage, fullSizeDecodesMatchQtsReaderAndCopiesOutliveTheOriginal)
{
    // 2200 x 2400 x 4 bytes is above 16 MiB; 300 x 200 stays in the ordinary heap.
    for (const QSize size : { QSize(2200, 2400), QSize(300, 200) }) {
        SCOPED_TRACE(size.width());
        const QByteArray bytes = jpegOf(size);
        QImage decoded = jpegDecoder::decode(bytes);
        ASSERT_EQ(decoded.size(), size);
        const QImage reference = QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(largestDifference(decoded.convertToFormat(QImage::Format_RGB32), reference), 2);

        QImage copy = decoded;
        decoded = QImage();
        copy.setPixel(size.width() - 1, size.height() - 1, qRgb(1, 2, 3));
        EXPECT_EQ(copy.pixel(size.width() - 1, size.height() - 1), qRgb(1, 2, 3));
    }
    EXPECT_TRUE(largeImage::blank(QSize(0, 10), QImage::Format_ARGB32).isNull());
    const QImage odd = largeImage::blank(QSize(4097, 1100), QImage::Format_RGB888);
    ASSERT_FALSE(odd.isNull());
    EXPECT_EQ(odd.bytesPerLine() % 4, 0);
    EXPECT_GE(odd.bytesPerLine(), 4097 * 3);
}
