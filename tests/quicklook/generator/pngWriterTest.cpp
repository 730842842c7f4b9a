/*
 * Checks the PNG writer by decoding its output with Qt's own reader and comparing single pixels.
 * One test feeds hand-made buffers in three layouts with padded rows. The other passes a
 * translucent QImage, then arguments that must give a null array.
 */
#include "document/imaging/pngWriter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(pngWriterTest, plainBuffersRoundTripInEachLayout)
{
    struct row {
        pngWriter::layout format;
        int channels;
    } rows[] = { { pngWriter::layout::rgba8, 4 }, { pngWriter::layout::rgb8, 3 }, { pngWriter::layout::gray8, 1 } };
    for (const row& r : rows) {
        const int w = 5, h = 3;
        const qsizetype stride = w * r.channels + 7; // rows padded, as image rows often are
        // The filler differs from the pixels, so a writer that took padding for pixels would give
        // wrong colours in later rows.
        std::vector<std::uint8_t> pixels(size_t(stride * h), 0xEE);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = pixels.data() + y * stride + x * r.channels;
                // The largest value is 40 * 4 + 10 * 2 + 2 = 182, so nothing wraps in a byte.
                for (int c = 0; c < r.channels; ++c)
                    p[c] = std::uint8_t(c == 3 ? 255 : 40 * x + 10 * y + c);
            }
        }
        const QByteArray png = pngWriter::encodePixels(pixels.data(), w, h, stride, r.format);
        const QImage back = QImage::fromData(png, "PNG");
        ASSERT_EQ(back.size(), QSize(w, h)) << r.channels;
        EXPECT_EQ(qRed(back.pixel(4, 2)), 40 * 4 + 20) << r.channels;
        if (r.channels >= 3) {
            EXPECT_EQ(qBlue(back.pixel(4, 2)), 40 * 4 + 20 + 2) << r.channels;
        }
    }
}

TEST(pngWriterTest, imagesKeepTheirAlphaAndBadArgumentsGiveNothing)
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 0, 0, 64));
    const QImage back = QImage::fromData(pngWriter::encode(image), "PNG");
    EXPECT_NEAR(back.pixelColor(1, 1).alpha(), 64, 1);
    EXPECT_EQ(back.pixelColor(1, 1).red(), 255);
    const std::uint8_t pixel[4] = {};
    EXPECT_TRUE(pngWriter::encodePixels(nullptr, 1, 1, 4, pngWriter::layout::rgba8).isNull());
    EXPECT_TRUE(pngWriter::encodePixels(pixel, 0, 1, 4, pngWriter::layout::rgba8).isNull());
    // Two RGBA pixels need 8 bytes a row, so a stride of 4 is too short.
    EXPECT_TRUE(pngWriter::encodePixels(pixel, 2, 1, 4, pngWriter::layout::rgba8).isNull());
    EXPECT_TRUE(pngWriter::encode(QImage()).isNull());
}

} // namespace
