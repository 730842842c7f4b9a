/*
 * Decodes a still and an animated fixture and compares counts, durations and a pixel, then checks
 * that bytes of other kinds give no decoder.
 */
#include "document/imaging/webpImage.h"
#include "imageFixtures.h"

#include <gtest/gtest.h>

TEST(webpImageTest, answersFrameCountStillImageDurationsAndLoopCount)
{
    const struct {
        const char* file;
        int frames;
        int loop;
        QList<double> durations;
        QRgb still;
    } cases[] = {
        { "still.webp", 1, 0, { 0.0 }, 0xFFFF0000 },
        { "anim.webp", 3, 2, { 0.05, 0.12, 0.07 }, 0xFFFF0000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto decoder = webpImage::initWithData(readImageFixture(QString::fromLatin1(c.file)));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->frameCount(), c.frames);
        EXPECT_EQ(decoder->loopCount(), c.loop);
        for (int i = 0; i < c.frames; ++i)
            EXPECT_NEAR(decoder->durationAtIndex(i), c.durations.at(i), 1e-9);
        const QImage still = decoder->stillCGImage();
        ASSERT_FALSE(still.isNull());
        EXPECT_EQ(still.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(still.pixel(0, 0), c.still);
        // Valid indexes run from 0 to frames - 1, so the count itself is the first one out of
        // range: 1 for the still, 3 for the animation.
        EXPECT_TRUE(decoder->CGImageFromIndex(c.frames).isNull());
    }
}

TEST(webpImageTest, refusesWhatIsNotAWebp)
{
    // The explicit lengths keep the zero bytes, which would otherwise end the string. The second
    // entry is a bare 12-byte header with no chunk after it, the third a RIFF container of another
    // kind.
    const QByteArray bytes[] = { QByteArray(), QByteArray("RIFF\0\0\0\0WEBP", 12),
        QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), readImageFixture(QStringLiteral("plain.png")) };
    for (const QByteArray& b : bytes)
        EXPECT_FALSE(webpImage::initWithData(b)) << b.left(16).toHex().toStdString();
}
