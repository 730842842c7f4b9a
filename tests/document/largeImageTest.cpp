// Large decodes live in memory of their own: a full-size page above the size the allocator maps
// on its own decodes to the same pixels Qt's reader gives, and its copies outlive the original.
#include "document/imaging/largeImage.h"
#include "document/imaging/imageSource.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The two blocks give the picture hard edges and, with alpha, opaque areas on a half-transparent
// ground. The 90 affects pixels only for JPEG, as PNG is lossless.
QByteArray encodedPicture(QSize size, const char* format, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(40, 120, 200, 128) : QColor(40, 120, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 3), Qt::white);
    painter.fillRect(QRect(QPoint(size.width() / 2, size.height() / 2), size / 3), Qt::black);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// Both images must hold 32-bit pixels, and b must be at least as large as a, since a's size drives
// the loops. Channels are compared one by one: 0xff102030 against 0xff122030 gives 2.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : { 0, 8, 16, 24 })
                largest = std::max(largest, std::abs(int((ra[x] >> shift) & 0xff) - int((rb[x] >> shift) & 0xff)));
    }
    return largest;
}

} // namespace

TEST(largeImage, fullSizeDecodesMatchQtsReaderAndCopiesOutliveTheOriginal)
{
    // The tolerance is the largest allowed step in one 8-bit channel. Only the opaque PNG has to
    // match exactly.
    struct page {
        const char* format;
        bool alpha;
        int tolerance;
    };
    // 2200 x 2400 x 4 bytes is above 16 MiB; 300 x 200 stays in the ordinary heap.
    for (const page& kind : { page { "JPEG", false, 2 }, page { "PNG", false, 0 }, page { "PNG", true, 1 } }) {
        // The large page takes 21,120,000 bytes against a limit of 16,777,216, the small one
        // 240,000, so both kinds of memory are covered.
        for (const QSize size : { QSize(2200, 2400), QSize(300, 200) }) {
            SCOPED_TRACE(std::string(kind.format) + (kind.alpha ? " with alpha " : " ") + std::to_string(size.width()));
            const QByteArray bytes = encodedPicture(size, kind.format, kind.alpha);
            const std::shared_ptr<imageSource> source = imageSource::create(bytes);
            ASSERT_TRUE(source);
            QImage decoded = source->imageAt(0);
            ASSERT_EQ(decoded.size(), size);
            EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
            // The raw words are compared, so the reference needs the same premultiplied layout as
            // the decoded image.
            const QImage reference
                = QImage::fromData(bytes, kind.format).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_LE(largestDifference(decoded, reference), kind.tolerance);

            // QImage copies share one buffer. Once decoded is dropped, copy is its only holder,
            // and the write to the last pixel needs that memory to be alive still.
            QImage copy = decoded;
            decoded = QImage();
            copy.setPixel(size.width() - 1, size.height() - 1, qRgb(1, 2, 3));
            EXPECT_EQ(copy.pixel(size.width() - 1, size.height() - 1), qRgb(1, 2, 3));
        }
    }
    EXPECT_TRUE(largeImage::blank(QSize(0, 10), QImage::Format_ARGB32).isNull());
    // A row of 4097 RGB888 pixels needs 12291 bytes, which is not a multiple of 4, so the row must
    // be padded to at least 12292.
    const QImage odd = largeImage::blank(QSize(4097, 1100), QImage::Format_RGB888);
    ASSERT_FALSE(odd.isNull());
    EXPECT_EQ(odd.bytesPerLine() % 4, 0);
    EXPECT_GE(odd.bytesPerLine(), 4097 * 3);
}
