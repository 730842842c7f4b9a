/*
 * Checks that animated PNG, GIF and WebP fixtures give fully composed frames whatever the order
 * they are asked for in. The animation tests open a fixture through imageSource::create, require
 * three frames, then walk visitOrder on that one source and compare a few pixels through
 * expectPixels. Since one source answers all the requests, a canvas wrongly carried over from an
 * earlier request shows up as a wrong colour. The last test covers an animated PNG that has to
 * come out as a still picture.
 */
#include "document/imaging/imageSource.h"
#include "imageFixtures.h"

#include <gtest/gtest.h>

namespace {

constexpr QRgb red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, clear = 0x00000000;

struct probe {
    QPoint at;
    QRgb color;
};

// The ASSERT returns from this helper only, so after a null image the calling test still goes on
// to its next frame. Colours are compared without tolerance, which works because the expected ones
// are either fully opaque or fully clear.
void expectPixels(const QImage& image, std::initializer_list<probe> probes)
{
    ASSERT_FALSE(image.isNull());
    for (const probe& p : probes)
        EXPECT_EQ(image.pixel(p.at), p.color)
            << "at " << p.at.x() << "," << p.at.y() << ": " << colorName(image.pixel(p.at));
}

// Frames are asked out of order so that forward steps, repeats and going back are all exercised.
const int visitOrder[] = { 0, 1, 2, 2, 0, 2, 1, 0 };

} // namespace

TEST(imageSourceAnimationTest, apngFramesHonourRegionsBlendAndDisposePrevious)
{
    const auto source = imageSource::create(readImageFixture(QStringLiteral("anim.png")));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 3);
    // Steps 0, 1, 2, repeats 2, drops to 0, skips ahead to 2, then goes back through 1 to 0.
    for (int frame : visitOrder) {
        SCOPED_TRACE(frame);
        const QImage image = source->imageAt(frame);
        switch (frame) {
        case 0:
            expectPixels(image, { { { 0, 0 }, red }, { { 1, 1 }, red }, { { 3, 3 }, red } });
            break;
        case 1: // blue over red, its clear corner blended over leaves red
            expectPixels(image,
                { { { 0, 0 }, red }, { { 1, 1 }, blue }, { { 2, 1 }, blue }, { { 2, 2 }, red }, { { 3, 3 }, red } });
            break;
        case 2: // frame 1 was disposed to the previous canvas
            expectPixels(image, { { { 0, 0 }, green }, { { 1, 1 }, red }, { { 2, 1 }, red }, { { 3, 3 }, red } });
            break;
        }
    }
}

TEST(imageSourceAnimationTest, gifFramesHonourBackgroundDisposalAndTransparency)
{
    // Both files must give the same pixels: looping has no bearing on how a frame is composed.
    for (const char* file : { "anim-loop0.gif", "anim-noloop.gif" }) {
        SCOPED_TRACE(file);
        const auto source = imageSource::create(readImageFixture(QString::fromLatin1(file)));
        ASSERT_TRUE(source);
        ASSERT_EQ(source->count(), 3);
        for (int frame : visitOrder) {
            SCOPED_TRACE(frame);
            const QImage image = source->imageAt(frame);
            switch (frame) {
            case 0:
                expectPixels(image, { { { 0, 0 }, red }, { { 1, 1 }, red }, { { 3, 3 }, red } });
                break;
            case 1:
                expectPixels(image, { { { 0, 0 }, red }, { { 1, 1 }, green }, { { 2, 2 }, green }, { { 3, 3 }, red } });
                break;
            case 2: // frame 1's region was cleared to the background
                expectPixels(
                    image, { { { 0, 0 }, blue }, { { 1, 1 }, clear }, { { 2, 2 }, clear }, { { 3, 3 }, red } });
                break;
            }
        }
    }
}

TEST(imageSourceAnimationTest, webpFramesComeOutOfOrder)
{
    const auto source = imageSource::create(readImageFixture(QStringLiteral("anim.webp")));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 3);
    const QRgb colors[] = { red, green, blue };
    for (int frame : visitOrder) {
        SCOPED_TRACE(frame);
        expectPixels(source->imageAt(frame), { { { 0, 0 }, colors[frame] }, { { 5, 3 }, colors[frame] } });
    }
}

// One bad frame region costs the whole animation: a single image is left, with neither a delay nor
// a loop count.
TEST(imageSourceAnimationTest, apngWithAFrameOutsideItsCanvasShowsItsDefaultImage)
{
    const auto source = imageSource::create(readImageFixture(QStringLiteral("apng-frame-outside.png")));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 1);
    EXPECT_FALSE(source->propertiesAt(0).apngDelayTime);
    EXPECT_FALSE(source->containerProperties().apngLoopCount);
    expectPixels(source->imageAt(0), { { { 0, 0 }, red }, { { 3, 3 }, red } });
}
