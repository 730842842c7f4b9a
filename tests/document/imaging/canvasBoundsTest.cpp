#include "document/imaging/canvasBounds.h"
#include "document/imaging/gifReader.h"
#include "document/imaging/imageSource.h"
#include "imageFixtures.h"

#include <gtest/gtest.h>

// Tiny files whose headers claimed canvases of 200-255 megapixels: what they make the reader allocate
// (the canvas and each frame's pixels) stays far below 100 MB, and every frame decodes or fails cleanly.
TEST(canvasBounds, tinyFilesAllocateOnlyWhatTheirDataDescribe)
{
    constexpr qint64 bytesPerPixel = 4;
    constexpr qint64 budget = 100LL * 1000 * 1000;
    for (const char* name : { "zero-screen-1.gif", "zero-screen-offset.gif", "huge-frame-tiny-data.gif" }) {
        SCOPED_TRACE(name);
        const QByteArray bytes = readImageFixture(QString::fromLatin1(name));
        ASSERT_FALSE(bytes.isEmpty());
        const std::unique_ptr<gifReader> reader = gifReader::open(bytes);
        if (!reader)
            continue; // refused: nothing allocated
        qint64 allocated = qint64(reader->canvasSize().width()) * reader->canvasSize().height() * bytesPerPixel;
        for (int i = 0; i < reader->frameCount(); ++i) {
            const QImage frame = reader->decodeFrame(i);
            allocated += frame.sizeInBytes();
            EXPECT_LE(frame.width(), reader->frameAt(i).written.width());
        }
        EXPECT_LT(allocated, budget / 10);
        // The whole image source composes them too.
        const auto source = imageSource::create(bytes);
        ASSERT_TRUE(source);
        for (int i = 0; i < source->count(); ++i) {
            const QImage image = source->imageAt(i);
            EXPECT_LT(image.sizeInBytes(), budget / 10);
        }
    }
}

TEST(canvasBounds, aScreenlessGifTakesItsFirstFramesOwnSize)
{
    // Screen 0x0, a global table whose first colour is green; one 3x2 green frame at (40, 30).
    const QByteArray bytes = QByteArray::fromHex("4749463837610000000081000000ff00000000000000000000"
                                                 "2c28001e00030002000008060001081c1810003b");
    const std::unique_ptr<gifReader> reader = gifReader::open(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->canvasSize(), QSize(3, 2));
    EXPECT_EQ(reader->frameAt(0).region, QRect(0, 0, 3, 2));
    const auto source = imageSource::create(bytes);
    ASSERT_TRUE(source);
    const QImage image = source->imageAt(0);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(2, 1), 0xFF00FF00u);
}

TEST(canvasBounds, reachedRowsAndDescribedCanvases)
{
    // Row by row, and interlaced, where the first rows given are spread over the frame.
    EXPECT_EQ(reachedRows(100, 50, 250, false), 3);
    EXPECT_EQ(reachedRows(100, 50, 100000, false), 50);
    EXPECT_EQ(reachedRows(100, 50, 200, true), 9); // rows 0 and 8
    EXPECT_EQ(reachedRows(100, 50, 0, false), 0);
    // Four bytes of 12-bit codes reach three codes of at most 4,096 pixels each.
    EXPECT_EQ(lzwReachablePixels(4, 11), 3 * lzwMaxBytesPerCode);
    // A canvas as large as declared images usually are keeps its size; a huge one is cut to its frames.
    EXPECT_EQ(describedCanvas(QSize(4000, 4000), { QRect(0, 0, 10, 10) }), QRect(0, 0, 4000, 4000));
    EXPECT_EQ(describedCanvas(QSize(16000, 16000), { QRect(0, 0, 10, 10), QRect(5, 20, 10, 1) }), QRect(0, 0, 15, 21));
    // One small frame at the far corner keeps its own pixels, not the extent from the origin.
    EXPECT_EQ(describedCanvas(QSize(16000, 16000), { QRect(15999, 15999, 1, 1) }), QRect(15999, 15999, 1, 1));
    EXPECT_EQ(describedCanvas(QSize(16000, 16000), { QRect(15990, 15990, 40, 40) }), QRect(15990, 15990, 10, 10));
}

TEST(canvasBounds, pngAndWebpCanvasesTheirDataCannotFillAreRefused)
{
    for (const char* name : { "huge-canvas-tiny-data.png", "huge-canvas-tiny-frame.webp" }) {
        SCOPED_TRACE(name);
        bool found = false;
        const QByteArray bytes = readImageFixture(QString::fromLatin1(name), &found);
        ASSERT_TRUE(found);
        EXPECT_FALSE(imageSource::create(bytes));
    }
    // The same rule keeps every ordinary image: a large canvas whose data can fill it is kept.
    EXPECT_TRUE(deflateCanDescribe(5000, 5000, 32, 5000LL * 5001 * 4 / deflateMaxRatio + 1));
    EXPECT_FALSE(deflateCanDescribe(5000, 5000, 32, 64));
    EXPECT_TRUE(deflateCanDescribe(4000, 4000, 32, 64)); // small enough to be kept as declared
}
