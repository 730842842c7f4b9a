/*
 * Checks the page effects at three levels: the kernels that work on rows of pixels, the
 * imageEffects operations that each make one effected picture, and the pipeline in newEffectImage
 * that runs those a page's settings switch on, in a fixed order. Expected pixels come from small
 * sums worked out beside the tests, from plain reference loops, or from running the operations by
 * hand. Other tests watch stopping, memory and reuse: countingAllocator replaces the process-wide
 * bitmap allocator, and a page's completion handler counts the questions and can stop a run.
 * Pixels are compared as raw premultiplied bytes throughout.
 */
#include "document/imaging/imageEffects.h"

#include "document/ReadItem.h"
#include "document/imaging/drawController.h"
#include "document/imaging/effectKernels.h"
#include "document/imaging/sharpenRows.h"
#include "drawControllerTestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "ui/settingsTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using drawingtest::pageWithSettings;

namespace {

// A bitmap whose premultiplied pixels come from f(x, y).
QImage bitmap(int width, int height, const std::function<QRgb(int, int)>& f)
{
    // The value of f is stored as it is, without premultiplying, so f must keep each colour at or
    // below its alpha.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = f(x, y);
    }
    return image;
}

QImage uniform(int width, int height, QRgb colour)
{
    return bitmap(width, height, [colour](int, int) { return colour; });
}

// Reads the stored premultiplied value directly; QImage::pixel would divide the colour by alpha
// and lose the exact byte. x and y must lie inside the picture.
QRgb at(const QImage& image, int x, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

// A 12 × 12 bitmap with no symmetry: every pixel differs from its mirror images.
QImage asymmetric()
{
    return bitmap(12, 12, [](int x, int y) {
        return qRgba((x * 19 + y * 7) % 256, (x * x * 3 + y * 11) % 200 + 20, (y * y * 5 + x) % 180 + 40, 255);
    });
}

// Opaque gray pixels laid out from a histogram: count[v] pixels of value v.
QImage fromHistogram(const std::array<int, 256>& count, int width)
{
    int total = 0;
    for (int n : count)
        total += n;
    // The number of rows is rounded up, and pixels left over in the last row stay opaque black,
    // which would add to count[0]. The histogram used below has 8200 pixels at a width of 82,
    // exactly 100 rows, so none are left over.
    QImage image(width, (total + width - 1) / width, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(0, 0, 0, 255));
    // i runs on across all the values, so the pixels lie in ascending order from the top left.
    int i = 0;
    for (int v = 0; v < 256; ++v)
        for (int n = 0; n < count[v]; ++n, ++i)
            reinterpret_cast<QRgb*>(image.scanLine(i / width))[i % width] = qRgba(v, v, v, 255);
    return image;
}

// The rule of premultiplied pixels: no colour may exceed its alpha. An effect that breaks it gives
// wrong colours when the picture is drawn.
bool colourWithinAlpha(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = at(image, x, y);
            if (qRed(p) > qAlpha(p) || qGreen(p) > qAlpha(p) || qBlue(p) > qAlpha(p))
                return false;
        }
    return true;
}

// Compares only the width × 4 bytes of each row that hold pixels, not any padding after them. Both
// pictures must have 32 bits a pixel; the format itself is not compared.
bool sameBytes(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

// Switches on all seven effects with moderate strengths. isColorizeAffectToColor is false so that
// colorize runs here on coloured pictures too. A QVariantMap is sorted by key, so the order
// written here cannot influence the order in which effects run.
QVariantMap allEffects()
{
    return { { "isAutoLevel", true }, { "isBlur", true }, { "isSharpen", true }, { "coreSharpenBias", 0.5 },
        { "isUnsharpen", true }, { "unsharpenBias", 1 }, { "isGrayscale", true }, { "isInvertColor", true },
        { "isColorize", true }, { "isColorizeAffectToColor", false } };
}

// Replaces the whole map, so effects set earlier on the same page are switched off unless they are
// named again.
void setEffects(pageWithSettings& page, const QVariantMap& effects)
{
    page.settings->update([&](viewerItemSettings::values& v) { v.itemEffects = effects; });
}

// Counts the working bitmaps made and released while it lives; can refuse them.
struct countingAllocator {
    // The allocator is installed as two plain functions, which carry no object, so the counts have
    // to be static. For that reason only one countingAllocator may be alive at a time. Being
    // atomic, the counts also hold when bitmaps are made or released on several threads.
    static inline std::atomic<int> made { 0 };
    static inline std::atomic<int> released { 0 };
    static inline std::atomic<bool> refuse { false };
    // The allocator that was in place before, put back by the destructor so that later tests do
    // not count or refuse.
    effectBitmapAllocator previous;

    countingAllocator()
    {
        // The counts are cleared before the functions are installed, since static values survive
        // from the test before.
        made = 0;
        released = 0;
        refuse = false;
        previous = setEffectBitmapAllocator({ &allocate, &release });
    }
    ~countingAllocator() { setEffectBitmapAllocator(previous); }
    static void* allocate(std::size_t bytes)
    {
        // A refused request is not counted, so made stays equal to the number of buffers really
        // handed out.
        if (refuse)
            return nullptr;
        ++made;
        return std::malloc(bytes);
    }
    // free matches the malloc in allocate; the two must be changed together.
    static void release(void* buffer)
    {
        ++released;
        std::free(buffer);
    }
};

} // namespace

// The documented edge cases, with a blurred border kept (edges replicated) and a blank page under
// auto level going on to the other effects.
TEST(imageEffects, edgeCases)
{
    const QImage photo = bitmap(64, 64, [](int x, int y) {
        // Centre mean (200, 140, 160): saturation (200 − 140) ÷ 200 = 0.3.
        return (x + y) % 2 ? qRgba(210, 150, 170, 255) : qRgba(190, 130, 150, 255);
    });
    const QImage scan = bitmap(64, 64, [](int x, int y) {
        const int v = (x * 4 + y) % 256;
        return qRgba(v, v, v, 255);
    });
    // check receives the input, the result and the page, because some cases concern the black and
    // white points that the run leaves on the page and not only the pixels.
    struct edgeCase {
        const char* name;
        QVariantMap effects;
        QImage input;
        std::function<void(const QImage& input, const QImage& output, ReadItem& page)> check;
    };
    // An equal cacheKey means that the input itself came back, without even a copy; sameBytes says
    // only that the pixels agree. The colorize cases on gray pages use the first where nothing may
    // run and the second where something must.
    const edgeCase cases[] = {
        { "no effect answers the input itself", {}, scan,
            [](const QImage& in, const QImage& out, ReadItem&) { EXPECT_EQ(in.cacheKey(), out.cacheKey()); } },
        { "uniform page with auto level and invert is inverted, points kept",
            { { "isAutoLevel", true }, { "isInvertColor", true } }, uniform(20, 20, qRgba(40, 60, 80, 255)),
            [](const QImage&, const QImage& out, ReadItem& page) {
                // Each colour becomes 255 minus itself: 40, 60 and 80 give 215, 195 and 175. A
                // uniform page has nothing to stretch, so the points stay at 0 and 255 and the run
                // goes on to invert.
                EXPECT_EQ(at(out, 5, 5), qRgba(215, 195, 175, 255));
                EXPECT_EQ(page.blackPoint(), 0);
                EXPECT_EQ(page.whitePoint(), 255);
            } },
        { "manual black point 20 is the page's black point",
            { { "isAutoLevel", true }, { "isSetBlackPointAsManually", true }, { "blackPoint", 20 } }, scan,
            [](const QImage&, const QImage&, ReadItem& page) { EXPECT_EQ(page.blackPoint(), 20); } },
        { "grayscale of red, green and blue", { { "isGrayscale", true } },
            bitmap(3, 1, [](int x, int) { return qRgba(x == 0 ? 255 : 0, x == 1 ? 255 : 0, x == 2 ? 255 : 0, 255); }),
            [](const QImage&, const QImage& out, ReadItem&) {
                // The weights are 30, 59 and 11 hundredths, with the fraction dropped: 76.5 gives
                // 76, 150.45 gives 150 and 28.05 gives 28.
                EXPECT_EQ(at(out, 0, 0), qRgba(76, 76, 76, 255));
                EXPECT_EQ(at(out, 1, 0), qRgba(150, 150, 150, 255));
                EXPECT_EQ(at(out, 2, 0), qRgba(28, 28, 28, 255));
            } },
        { "blur of a uniform 255 area stays 255 up to the border", { { "isBlur", true } },
            uniform(16, 16, qRgba(255, 255, 255, 255)),
            [](const QImage& in, const QImage& out, ReadItem&) { EXPECT_TRUE(sameBytes(in, out)); } },
        { "unsharp mask with bias 1 keeps a uniform area", { { "isUnsharpen", true }, { "unsharpenBias", 1 } },
            uniform(16, 16, qRgba(100, 100, 100, 255)),
            [](const QImage& in, const QImage& out, ReadItem&) { EXPECT_TRUE(sameBytes(in, out)); } },
        { "colorize skips a coloured photograph", { { "isColorize", true }, { "isColorizeAffectToColor", true } },
            photo, [](const QImage& in, const QImage& out, ReadItem&) { EXPECT_EQ(in.cacheKey(), out.cacheKey()); } },
        { "colorize colours a black-and-white scan", { { "isColorize", true }, { "isColorizeAffectToColor", true } },
            scan,
            [](const QImage&, const QImage& out, ReadItem&) {
                const QRgb p = at(out, 20, 20);
                // The scan had equal channels everywhere, so any difference between them was put
                // there by the colour map.
                EXPECT_FALSE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
            } },
        { "colorize colours a 40 × 40 gray page", { { "isColorize", true }, { "isColorizeAffectToColor", true } },
            uniform(40, 40, qRgba(128, 128, 128, 255)),
            [](const QImage& in, const QImage& out, ReadItem&) { EXPECT_FALSE(sameBytes(in, out)); } },
        { "colorize leaves a 36 × 36 gray page", { { "isColorize", true }, { "isColorizeAffectToColor", true } },
            uniform(36, 36, qRgba(128, 128, 128, 255)),
            [](const QImage& in, const QImage& out, ReadItem&) { EXPECT_EQ(in.cacheKey(), out.cacheKey()); } },
    };
    for (const edgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a page of its own, so the points and settings of one cannot reach the
        // next.
        pageWithSettings page;
        setEffects(page, c.effects);
        // The last argument is the category: 0 obeys the page's stop flags, 1 is for thumbnails
        // and ignores them, as the end of this test shows.
        const QImage out = drawController::newEffectImage(c.input, page.item.get(), 0);
        ASSERT_FALSE(out.isNull());
        c.check(c.input, out, *page.item);
    }

    // The colour map runs from black to white whatever the four colours are.
    const QByteArray red = platform::archivedColor(QColor(255, 0, 0), platform::archivedColorDeviceRGB);
    // All four colours are red, so black and white at the ends can come only from the map itself.
    // Column 51, a fifth of the way along, is pure red, and the second row repeats the first.
    const QImage map = imageEffects::getMapImageWithDict({ { "colorizeDarkestColor", red },
        { "colorizeDarkColor", red }, { "colorizeLightColor", red }, { "colorizeLightestColor", red } });
    ASSERT_EQ(map.size(), QSize(256, 2));
    EXPECT_EQ(at(map, 0, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(at(map, 255, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(at(map, 51, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(at(map, 0, 1), at(map, 0, 0));

    // The thumbnail category never stops, whatever the page's stop flags say.
    pageWithSettings page;
    setEffects(page, { { "isInvertColor", true } });
    // With both flags set, category 0 gives a null image, while category 1 completes with the same
    // page and input.
    page.item->setAbortMakingEffectedData(true);
    page.item->setAbortMakingImageData(true);
    EXPECT_TRUE(drawController::newEffectImage(scan, page.item.get(), 0).isNull());
    const QImage thumbnail = drawController::newEffectImage(scan, page.item.get(), 1);
    ASSERT_FALSE(thumbnail.isNull());
    // The scan's value at column 3, row 0 is 3 × 4 + 0 = 12.
    EXPECT_EQ(at(thumbnail, 3, 0), qRgba(255 - 12, 255 - 12, 255 - 12, 255));
}

TEST(imageEffects, autoLevelFindsThePointsOfATwoModePage)
{
    // A bump of 21 levels around 20 and one around 240: count(v) = 100 + 20 × (10 − |v − mode|),
    // 4100 pixels each, 8200 in all.
    std::array<int, 256> count {};
    for (int d = -10; d <= 10; ++d) {
        count[20 + d] = 100 + 20 * (10 - std::abs(d));
        count[240 + d] = 100 + 20 * (10 - std::abs(d));
    }
    // Black scan: rises from 10 (d = 1, then 20/120, 20/140, 20/160, 20/180) reach six at 15:
    // 10 + (15 − 10) ÷ 2 = 12. White scan, downward: the counts fall below 240 (239 …), six
    // drops at 234: 239 − (239 − 234) ÷ 2 = 237; the three-rise resets before never reach two
    // drops. Percentages: below 12 are 100 + 120 = 220 pixels, round(2.68) = 3 %; above 237 are
    // 2740, round(33.4) = 33 %. Stretch: L = 12 (cumulative 360 > 246), H = 238 (2740 > 2706).
    const QImage page = fromHistogram(count, 82);
    // A leading false asks for the point to be found from the histogram; true with a number, as
    // further down, sets it by hand.
    const auto result = imageEffects::newAutoLevelImage(page, { false }, { false }, 0.0f);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->blackPoint, 12);
    EXPECT_EQ(result->whitePoint, 237);
    // Finds the first pixel whose source value is v and reads the result at the same place. It
    // gives -1 when the page has no such pixel, which can never pass for a level.
    const auto levelOf = [&](int v) {
        for (int i = 0; i < page.width() * page.height(); ++i)
            if (qRed(at(page, i % page.width(), i / page.width())) == v)
                return qRed(at(result->image, i % page.width(), i / page.width()));
        return -1;
    };
    // The stretch maps L = 12 to 0 and H = 238 to 255, a span of 226. Values beyond either end are
    // clamped, so 240 is 255 as well.
    EXPECT_EQ(levelOf(12), 0);
    EXPECT_EQ(levelOf(20), 9); // round(8 × 255 ÷ 226)
    EXPECT_EQ(levelOf(238), 255);
    EXPECT_EQ(levelOf(240), 255);

    // Manual points are taken as given; the result is the points used.
    const auto manual = imageEffects::newAutoLevelImage(page, { true, 20 }, { true, 230 }, 0.0f);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->blackPoint, 20);
    EXPECT_EQ(manual->whitePoint, 230);

    // Nothing to stretch.
    EXPECT_FALSE(imageEffects::newAutoLevelImage(uniform(30, 30, qRgba(9, 9, 9, 255)), { false }, { false }, 0));
}

// The pipeline gives what the operations give one by one, in the fixed order.
TEST(imageEffects, pipelineOrderMatchesTheOperationsOneByOne)
{
    const QImage input = asymmetric();
    const QImage bigger = bitmap(
        24, 20, [](int x, int y) { return qRgba((x * 37 + y * 11) % 256, (x * y) % 256, (y * 23) % 256, 255); });
    struct orderCase {
        const char* name;
        QVariantMap effects;
        QImage input;
        // Builds the expected picture by calling the operations directly, each on the result of
        // the one before.
        std::function<QImage(const QImage&)> byHand;
    };
    // The settings are listed in another order than the effects run in, for example sharpen before
    // blur. The by-hand chains use auto level's result unchecked, which holds because these inputs
    // have levels to stretch.
    const orderCase cases[] = {
        { "auto level then invert", { { "isAutoLevel", true }, { "isInvertColor", true } }, input,
            [](const QImage& in) {
                return imageEffects::newInvertColorImage(
                    imageEffects::newAutoLevelImage(in, { false }, { false }, 0)->image);
            } },
        { "grayscale then colorize",
            { { "isColorize", true }, { "isGrayscale", true }, { "isColorizeAffectToColor", false } }, input,
            [](const QImage& in) {
                return imageEffects::newColorizeImage(
                    imageEffects::newGrayscaleFromImage(in), imageEffects::getMapImageWithDict({}), false);
            } },
        { "blur then sharpen", { { "isSharpen", true }, { "coreSharpenBias", 0.7 }, { "isBlur", true } }, input,
            [](const QImage& in) {
                return imageEffects::newSharpenImageCoreImageFilter(imageEffects::newBlurImageVdsp(in), 0.7f);
            } },
        { "all seven", allEffects(), bigger,
            [](const QImage& in) {
                // The fixed order in full: auto level, blur, sharpen, unsharp mask, grayscale,
                // invert, colorize. Each step rounds or clamps to bytes, so the order affects the
                // result and has to match the pipeline's exactly.
                QImage c = imageEffects::newAutoLevelImage(in, { false }, { false }, 0)->image;
                c = imageEffects::newBlurImageVdsp(c);
                c = imageEffects::newSharpenImageCoreImageFilter(c, 0.5f);
                c = imageEffects::newUnsharpenImage(c, 1);
                c = imageEffects::newGrayscaleFromImage(c);
                c = imageEffects::newInvertColorImage(c);
                return imageEffects::newColorizeImage(c, imageEffects::getMapImageWithDict({}), false);
            } },
    };
    for (const orderCase& c : cases) {
        SCOPED_TRACE(c.name);
        pageWithSettings page;
        setEffects(page, c.effects);
        const QImage piped = drawController::newEffectImage(c.input, page.item.get(), 0);
        const QImage expected = c.byHand(c.input);
        ASSERT_FALSE(expected.isNull());
        EXPECT_TRUE(sameBytes(piped, expected));
        // Guards against a pipeline and a by-hand chain that both do nothing, which would agree
        // with each other.
        EXPECT_FALSE(sameBytes(piped, c.input));
    }
}

// The blur is the float 1/9 kernel, truncated, with edges replicated: checked against that
// computed plainly, on bytes that reach every extreme.
TEST(imageEffects, blurIsTheTruncatedFloatBoxWithEdgesReplicated)
{
    // Green jumps between 0 and 255 from one pixel to the next, and red and blue are complements
    // of each other, so swapped channels or lost extremes would show.
    const QImage in = bitmap(23, 17, [](int x, int y) {
        const int v = (x * 97 + y * 61 + x * y * 13) % 256;
        return qRgba(v, (x + y) % 2 ? 255 : 0, 255 - v, 255);
    });
    const QImage out = imageEffects::newBlurImageVdsp(in);
    ASSERT_EQ(out.size(), in.size());
    const float ninth = 1.0f / 9.0f;
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            float sums[3] = { 0, 0, 0 };
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Clamping the coordinates replicates the edge: for the corner pixel (0, 0)
                    // four of the nine samples are the corner itself.
                    const QRgb p
                        = at(in, std::clamp(x + dx, 0, in.width() - 1), std::clamp(y + dy, 0, in.height() - 1));
                    sums[0] += float(qRed(p)) * ninth;
                    sums[1] += float(qGreen(p)) * ninth;
                    sums[2] += float(qBlue(p)) * ninth;
                }
            // Exact sums are multiples of 1/9, so the nearest one below a whole number lies 0.11
            // away. Adding 0.0001 before truncating repairs a float sum such as 254.99998 and
            // cannot hide a real difference.
            const QRgb got = at(out, x, y);
            // Float sums of nine products may land a hair below a whole number; allow that one step.
            EXPECT_EQ(qRed(got), int(sums[0] + 1e-4f)) << x << "," << y;
            EXPECT_EQ(qGreen(got), int(sums[1] + 1e-4f)) << x << "," << y;
            EXPECT_EQ(qBlue(got), int(sums[2] + 1e-4f)) << x << "," << y;
            EXPECT_EQ(qAlpha(got), 255);
        }
}

// The sharpen filter is in + intensity × (in − G(in)), G the separable Gaussian with edges
// replicated, rounded and clamped, colour lowered to the kept alpha: checked against that computed
// plainly in double precision. Sides narrower than the filter's reach put every pixel near an end;
// the intensities reach both clamps. The kernel sums floats, so a value may land one step off where
// the exact result lies within a float's error of a rounding boundary: a few at most.
TEST(imageEffects, sharpenIsTheSeparableGaussianWithEdgesReplicated)
{
    // The weights run from -half to half around the middle tap. Dividing them by their total makes
    // them add up to 1, so a uniform area keeps its value.
    const int half = effectKernels::sharpenTaps / 2;
    std::vector<double> w(size_t(effectKernels::sharpenTaps));
    double total = 0;
    for (int k = -half; k <= half; ++k)
        total += w[size_t(k + half)]
            = std::exp(-double(k * k) / (2 * effectKernels::sharpenSigma * effectKernels::sharpenSigma));
    for (double& weight : w)
        weight /= total;
    for (const QSize size : { QSize(31, 23), QSize(5, 26), QSize(26, 3) }) {
        const QImage in = bitmap(size.width(), size.height(), [](int x, int y) {
            // About one pixel in seven is translucent, with alpha from 120 to 219. Every colour is
            // lowered to its alpha to keep the input valid.
            const int a = (x * 5 + y * 3) % 7 == 0 ? 120 + (x + y) % 100 : 255;
            return qRgba(std::min(a, (x * 97 + y * 61 + x * y * 13) % 256), std::min(a, (x * x + y * 29) % 256),
                std::min(a, (x + y) % 2 ? 230 : 20), a);
        });
        for (const float intensity : { 0.5f, 3.0f, -0.8f }) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", intensity "
                + std::to_string(intensity));
            // copy makes separate pixels, because the kernel writes over its picture and the
            // reference below still needs the input as it was.
            QImage out = in.copy();
            ASSERT_TRUE(effectKernels::sharpen(out, intensity));
            auto channel = [](QRgb p, int c) { return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p); };
            int offByOne = 0, values = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb got = at(out, x, y), original = at(in, x, y);
                    EXPECT_EQ(qAlpha(got), qAlpha(original));
                    for (int c = 0; c < 3; ++c) {
                        double blurred = 0;
                        for (int dy = -half; dy <= half; ++dy) {
                            // Each row is summed along x first and the rows are then weighted
                            // along y, which is what makes the Gaussian separable. Coordinates are
                            // clamped in both directions, so short sides reuse their edge pixels
                            // many times.
                            double along = 0;
                            for (int dx = -half; dx <= half; ++dx)
                                along += w[size_t(dx + half)]
                                    * channel(at(in, std::clamp(x + dx, 0, size.width() - 1),
                                                  std::clamp(y + dy, 0, size.height() - 1)),
                                        c);
                            blurred += w[size_t(dy + half)] * along;
                        }
                        const int v = channel(original, c);
                        // Adding 0.5 and taking the floor rounds halves upward. For a value of 100
                        // with a blurred value of 80 and alpha 120, intensity 0.5 gives 110, while
                        // intensity 3 gives 160, which the alpha lowers to 120. A negative
                        // intensity moves the value towards the blurred one.
                        const double sharpened = std::floor(v + intensity * (v - blurred) + 0.5);
                        const int expected = std::min(int(std::clamp(sharpened, 0.0, 255.0)), qAlpha(original));
                        const int difference = std::abs(channel(got, c) - expected);
                        EXPECT_LE(difference, 1) << x << "," << y << " colour " << c;
                        // Each value may be off by one, but the sum is limited to 2 for each size
                        // and intensity. A rounding rule that was slightly wrong everywhere would
                        // pass the first check and fail the second.
                        offByOne += difference;
                        ++values;
                    }
                }
            EXPECT_LE(offByOne, 2) << "of " << values;
        }
    }
}

// The loops built for wider vectors give the baseline loops' floats and bytes on rows of every
// width around the filter's reach and the loops' tile, translucent, at the largest intensity, which
// would show the smallest difference in a blurred value.
TEST(imageEffects, sharpenLoopsGiveTheBaselineBytes)
{
    const sharpenRows::loops& fastest = sharpenRows::fastest();
    const sharpenRows::loops& baseline = sharpenRows::baseline();
    for (const int width : { 1, 7, 8, 9, 16, 17, 18, 255, 256, 257, 700 }) {
        SCOPED_TRACE(width);
        // One row for each tap, stored back to back, so row j starts at j × width.
        std::vector<quint32> rows(size_t(width) * effectKernels::sharpenTaps);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Every third pixel gets a varying alpha, which can be 0, and its colours are lowered
            // to it.
            const quint32 a = (i % 3 == 0) ? quint32(i * 37 % 256) : 255u;
            rows[i] = (a << 24) | (std::min(a, quint32(i * 11 % 256)) << 16) | (std::min(a, quint32(i * 29 % 256)) << 8)
                | std::min(a, quint32(i * 53 % 256));
        }
        // Blurred rows are spaced by floatsPerRow and the scratch space is sized by scratchFloats.
        // Both come from sharpenRows, so the test does not assume how the loops lay out their
        // floats.
        const qsizetype rowFloats = sharpenRows::floatsPerRow(width);
        std::vector<float> scratch(size_t(sharpenRows::scratchFloats(width)));
        std::vector<float> passes[2] = { std::vector<float>(size_t(rowFloats * effectKernels::sharpenTaps)),
            std::vector<float>(size_t(rowFloats * effectKernels::sharpenTaps)) };
        std::vector<quint32> out[2] = { std::vector<quint32>(size_t(width)), std::vector<quint32>(size_t(width)) };
        const sharpenRows::loops* loops[2] = { &fastest, &baseline };
        for (int l = 0; l < 2; ++l) {
            std::vector<const float*> window;
            for (int j = 0; j < effectKernels::sharpenTaps; ++j) {
                // The first pass blurs each source row along x into its own row of floats. The
                // window collects pointers to these from top to bottom, in the order in which the
                // second pass weights them.
                loops[l]->horizontal(
                    rows.data() + size_t(j) * width, width, scratch.data(), passes[l].data() + j * rowFloats);
                window.push_back(passes[l].data() + j * rowFloats);
            }
            // The second pass sharpens the middle source row, number sharpenTaps ÷ 2, since it has
            // equally many rows above and below it in the window.
            loops[l]->sharpen(window.data(), rows.data() + size_t(effectKernels::sharpenTaps / 2) * width,
                out[l].data(), width, effectKernels::maximumSharpenIntensity, 0);
        }
        // The floats are compared bit by bit with no tolerance, so a different order of additions
        // in the wider loops would show here even if the final bytes happened to agree.
        EXPECT_EQ(std::memcmp(passes[0].data(), passes[1].data(), passes[0].size() * sizeof(float)), 0);
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST(imageEffects, stopsBeforeEveryStepAndReleasesItsBitmap)
{
    // Declared before the pages and pictures so that it outlives them and sees every release.
    countingAllocator allocator;
    const QImage input = bitmap(24, 20, [](int x, int y) { return qRgba(x * 10, y * 12, (x + y) * 5, 255); });
    // How many times an unstopped run asks.
    int asked = 0;
    {
        pageWithSettings page;
        setEffects(page, allEffects());
        // The handler is called with finished false for each question and with true at the end of
        // the run. Only the questions are counted, and none is answered with a stop.
        page.item->setMakeEffectedDataCompletionHandler([&](bool finished, int, bool*) { asked += finished ? 0 : 1; });
        ASSERT_FALSE(drawController::newEffectImage(input, page.item.get(), 0).isNull());
    }
    // 16 is the least number of questions accepted for a run of seven effects. It also keeps the
    // loop below from passing by never running.
    ASSERT_GE(asked, 1 + 7 + 7 + 1);
    // Repeats the run once for each question and stops at exactly that one, from the first to the
    // last. Even a stop at the last question must give a null image, and the end must be reported
    // exactly once.
    for (int stopAt = 1; stopAt <= asked; ++stopAt) {
        SCOPED_TRACE(stopAt);
        pageWithSettings page;
        setEffects(page, allEffects());
        int calls = 0;
        int finals = 0;
        page.item->setMakeEffectedDataCompletionHandler([&](bool finished, int, bool* stop) {
            if (finished)
                ++finals;
            else if (++calls == stopAt)
                *stop = true;
        });
        EXPECT_TRUE(drawController::newEffectImage(input, page.item.get(), 0).isNull());
        EXPECT_EQ(finals, 1);
    }
    // Every working bitmap was released: nothing of a stopped run stays.
    EXPECT_GE(allocator.made.load(), 1);
    // All results have gone out of use by now, those of the complete run included, so the two
    // counts must match. The check before it shows that the allocator was in use at all.
    EXPECT_EQ(allocator.made.load(), allocator.released.load());
}

TEST(imageEffects, aLargeSharpenStopsWithinItsCheckInterval)
{
    QImage page
        = bitmap(2000, 3000, [](int x, int y) { return qRgba((x * 7 + y * 3) % 256, (x ^ y) & 255, y % 256, 255); });
    const QImage before = page.copy();
    int asked = 0;
    // Answering false at the first question stops the kernel. It must return false and must not
    // ask again.
    EXPECT_FALSE(effectKernels::sharpen(page, 1.0f, [&] {
        ++asked;
        return false;
    }));
    EXPECT_EQ(asked, 1);
    // 8000 bytes are the 2000 pixels of one row. Row 10 has changed, so work was done before the
    // question, while rows from rowsBetweenChecks on must be untouched; every 97th of them is
    // compared.
    EXPECT_NE(std::memcmp(page.constScanLine(10), before.constScanLine(10), 8000), 0);
    for (int y = effectKernels::rowsBetweenChecks; y < 3000; y += 97)
        ASSERT_EQ(std::memcmp(page.constScanLine(y), before.constScanLine(y), 8000), 0) << y;
}

TEST(imageEffects, premultipliedColourStaysWithinAlpha)
{
    // Half transparent, colour up to alpha, in a gradient.
    const QImage gradient = bitmap(40, 40, [](int x, int y) {
        // Alpha runs from 40 to 196 and blue equals it everywhere, so raising blue by a single
        // step without lowering it again would break the rule.
        const int a = 40 + (x + y) * 2;
        return qRgba(std::min(a, x * 7), std::min(a, y * 6), a, a);
    });
    const char* keys[]
        = { "isAutoLevel", "isBlur", "isSharpen", "isUnsharpen", "isGrayscale", "isInvertColor", "isColorize" };
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        pageWithSettings page;
        // The strengths 5 and 300 are chosen to push colours well past their alpha. Each pass
        // switches on one effect; the strengths of the others are present but unused.
        setEffects(page,
            { { key, true }, { "coreSharpenBias", 5.0 }, { "unsharpenBias", 300 },
                { "isColorizeAffectToColor", false } });
        const QImage out = drawController::newEffectImage(gradient, page.item.get(), 0);
        EXPECT_TRUE(colourWithinAlpha(out));
    }
    pageWithSettings page;
    setEffects(page, allEffects());
    EXPECT_TRUE(colourWithinAlpha(drawController::newEffectImage(gradient, page.item.get(), 0)));
}

TEST(imageEffects, sizesAndBadValues)
{
    // The sizes cover a single pixel, both sides of the limit between 9 and 10 for the blur, and
    // strips one pixel wide or high, where every neighbour across the strip is a replicated edge.
    for (const QSize size : { QSize(1, 1), QSize(9, 9), QSize(10, 10), QSize(1, 10000), QSize(10000, 1) }) {
        SCOPED_TRACE(QString::number(size.width()).append('x').append(QString::number(size.height())).toStdString());
        const QImage in = bitmap(
            size.width(), size.height(), [](int x, int y) { return qRgba((x * x) % 256, (y * y * 3) % 256, 90, 255); });
        pageWithSettings page;
        setEffects(page, allEffects());
        const QImage out = drawController::newEffectImage(in, page.item.get(), 0);
        EXPECT_EQ(out.size(), size);
        // Blur leaves sides of 9 or less alone.
        setEffects(page, { { "isBlur", true } });
        const bool small = size.width() <= 9 || size.height() <= 9;
        // Works in both directions: small pictures must come back unchanged and the others must
        // not. A strip of 1 x 10000 counts as small because one short side is enough, so 10 x 10
        // is the only size that is blurred.
        EXPECT_EQ(sameBytes(drawController::newEffectImage(in, page.item.get(), 0), in), small);
    }
    pageWithSettings empty;
    setEffects(empty, allEffects());
    EXPECT_TRUE(drawController::newEffectImage(QImage(), empty.item.get(), 0).isNull());

    // Not-a-number and huge parameters are bounded where they are read.
    const QImage in = asymmetric();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values that a damaged settings store could hold. The checks ask only for the right size and
    // valid pixels, not for the exact bounds applied.
    const QVariantMap bad[] = {
        { { "isSharpen", true }, { "coreSharpenBias", nan } },
        { { "isSharpen", true }, { "coreSharpenBias", 1e30 } },
        { { "isUnsharpen", true }, { "unsharpenBias", 1e12 } },
        { { "isUnsharpen", true }, { "unsharpenBias", -2147483647 } },
        { { "isAutoLevel", true }, { "isSetBlackPointAsManually", true }, { "blackPoint", -5 },
            { "isSetWhitePointAsManually", true }, { "whitePoint", 1e9 } },
        { { "isAutoLevel", true }, { "isSetBlackPointAsManually", true }, { "blackPoint", nan } },
    };
    for (const QVariantMap& effects : bad) {
        pageWithSettings page;
        setEffects(page, effects);
        const QImage out = drawController::newEffectImage(in, page.item.get(), 0);
        EXPECT_EQ(out.size(), in.size());
        EXPECT_TRUE(colourWithinAlpha(out));
    }

    // A colour that does not unarchive takes its registered default.
    const auto defaults = platform::UserDefaults::inMemory();
    registerSettingsTable(*defaults);
    const QVariantMap registered = defaults->dictionaryForKey(QStringLiteral("viewerItemEffects"));
    QVariantMap corrupt = registered;
    // One colour is damaged and the rest stay valid, so an equal map shows that this one alone was
    // replaced. An empty dictionary must lead to the same defaults.
    corrupt.insert(QStringLiteral("colorizeDarkColor"), QByteArray("not a colour"));
    EXPECT_TRUE(sameBytes(imageEffects::getMapImageWithDict(corrupt), imageEffects::getMapImageWithDict(registered)));
    EXPECT_TRUE(sameBytes(imageEffects::getMapImageWithDict({}), imageEffects::getMapImageWithDict(registered)));
}

TEST(imageEffects, aRefusedBitmapLeavesThePageWithoutEffects)
{
    countingAllocator allocator;
    allocator.refuse = true;
    const QImage in = asymmetric();
    // Captures the error output so that the message can be compared. Each capture has to be ended
    // before the next begins, which is why the second is ended too although its text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(CreateRGBABitmapContext(in).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!\n");
    EXPECT_TRUE(imageEffects::newGrayscaleFromImage(in).isNull());

    pageWithSettings page;
    setEffects(page, allEffects());
    testing::internal::CaptureStderr();
    const QImage out = drawController::newEffectImage(in, page.item.get(), 0);
    testing::internal::GetCapturedStderr();
    // Lack of memory gives the page back without effects, whereas a stopped run gives a null
    // image. Callers can tell the two apart by this.
    EXPECT_EQ(out.cacheKey(), in.cacheKey());

    // Allowed again, a run makes exactly one working bitmap.
    allocator.refuse = false;
    EXPECT_FALSE(drawController::newEffectImage(in, page.item.get(), 0).isNull());
    // The refused requests were not counted. One bitmap serves all seven effects, each working on
    // the result of the one before.
    EXPECT_EQ(allocator.made.load(), 1);
}

// The working bitmap is drawn over a spare only when the spare has the source's layout and nobody else
// reads it; otherwise it is a new buffer and the spare is left as it was.
TEST(imageEffects, aSpareBitmapIsDrawnOverOnlyWhenItFitsAndIsOwnedAlone)
{
    const QImage in = asymmetric();
    const QImage expected = CreateRGBABitmapContext(in);
    // sharedElsewhere keeps a second reference to the spare, isTheSource makes spare and source
    // the same picture, and reused says whether the result must lie in the spare's memory.
    const struct {
        const char* name;
        QSize spareSize;
        QImage::Format spareFormat;
        bool sharedElsewhere;
        bool isTheSource;
        bool reused;
    } cases[] = {
        { "same size, alone", in.size(), QImage::Format_ARGB32_Premultiplied, false, false, true },
        { "same size, read elsewhere", in.size(), QImage::Format_ARGB32_Premultiplied, true, false, false },
        { "another size", QSize(12, 13), QImage::Format_ARGB32_Premultiplied, false, false, false },
        { "another layout", in.size(), QImage::Format_RGB888, false, false, false },
        { "the source itself", in.size(), QImage::Format_ARGB32_Premultiplied, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        countingAllocator allocator;
        // This bitmap gets its memory from QImage and not from the counting allocator, so it does
        // not add to made.
        QImage spare(c.spareSize, c.spareFormat);
        spare.fill(Qt::red);
        QImage source = in;
        if (c.isTheSource)
            source = spare = CreateRGBABitmapContext(in);
        // When the spare is the source, it was just made through the allocator. Clearing the count
        // here leaves only what the call under test allocates.
        allocator.made = 0;
        // Copying a QImage shares its pixels, so this second holder alone makes the spare unfit
        // for drawing over.
        const QImage reader = c.sharedElsewhere ? spare : QImage();
        // constBits is needed here: bits would give a shared picture its own copy and so change
        // the address. The address has to be taken before the spare is moved away.
        const uchar* spareBits = spare.constBits();
        const QImage out = CreateRGBABitmapContext(source, std::move(spare));
        EXPECT_TRUE(sameBytes(out, expected));
        EXPECT_EQ(out.constBits() == spareBits, c.reused);
        EXPECT_EQ(allocator.made.load(), c.reused ? 0 : 1);
        if (c.sharedElsewhere)
            EXPECT_EQ(reader.pixel(0, 0), qRgb(255, 0, 0));
    }
}

// The first effect that runs reads the page itself and writes every pixel of the working bitmap in
// its own pass, with no copy of the page first: its result is the kernel's on a converted copy,
// whatever the reused bitmap held before. Pages: premultiplied with translucent pixels, opaque RGB32
// whose unused byte is not 0xff, one too small to blur, and a blank one with no levels to stretch.
TEST(imageEffects, theFirstEffectReadsThePageWithoutACopy)
{
    QImage rgb(31, 29, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        quint32* row = reinterpret_cast<quint32*>(rgb.scanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            row[x] = (quint32((x * y) % 256) << 24) | (quint32((x * 37 + y * 11) % 256) << 16)
                | (quint32((x * 5 + y * y) % 256) << 8) | quint32((y * 23 + x) % 256);
    }
    const struct {
        const char* name;
        QImage page;
    } pages[] = {
        { "translucent", bitmap(33, 27,
                             [](int x, int y) {
                                 const int a = 30 + (x * 7 + y * 3) % 226;
                                 return qRgba(std::min(a, x * 9), std::min(a, (y * 13) % 256), a / 2, a);
                             }) },
        { "opaque RGB32", rgb },
        { "too small to blur", bitmap(5, 4, [](int x, int y) { return qRgba(x * 50, y * 60, 90, 255); }) },
        { "blank", uniform(20, 20, qRgba(70, 70, 70, 255)) },
    };
    using reference = std::function<QImage(const QImage&)>;
    const struct {
        const char* key;
        reference byHand;
    } effectRows[] = {
        { "isAutoLevel",
            [](const QImage& in) {
                // A page with no levels to stretch gives an empty result. The pipeline still has
                // to fill its working bitmap, so the expected picture is then a plain converted
                // copy.
                const auto levelled = imageEffects::newAutoLevelImage(in, { false }, { false }, 0);
                return levelled ? levelled->image : CreateRGBABitmapContext(in);
            } },
        { "isBlur", [](const QImage& in) { return imageEffects::newBlurImageVdsp(in); } },
        { "isSharpen", [](const QImage& in) { return imageEffects::newSharpenImageCoreImageFilter(in, 0.7f); } },
        { "isUnsharpen", [](const QImage& in) { return imageEffects::newUnsharpenImage(in, -40); } },
        { "isGrayscale", [](const QImage& in) { return imageEffects::newGrayscaleFromImage(in); } },
        { "isInvertColor", [](const QImage& in) { return imageEffects::newInvertColorImage(in); } },
        { "isColorize",
            [](const QImage& in) {
                return imageEffects::newColorizeImage(in, imageEffects::getMapImageWithDict({}), false);
            } },
    };
    // Every page is run with every effect alone, so each effect gets its turn at being the first,
    // the one that reads the page directly.
    for (const auto& p : pages) {
        for (const auto& e : effectRows) {
            SCOPED_TRACE(std::string(p.name) + ", " + e.key);
            pageWithSettings page;
            setEffects(page,
                { { e.key, true }, { "coreSharpenBias", 0.7 }, { "unsharpenBias", -40 },
                    { "isColorizeAffectToColor", false } });
            QImage spare(p.page.size(), QImage::Format_ARGB32_Premultiplied);
            // A translucent red that differs from the pages, so a pixel that the first pass failed
            // to write would show up in the comparison.
            spare.fill(qRgba(200, 10, 10, 220));
            const uchar* spareBits = spare.constBits();
            const QImage before = p.page.copy();
            // Moving the spare leaves the pipeline as its only owner, which allows it to be drawn
            // over. The result at the same address proves that it was used.
            const QImage out = drawController::newEffectImage(p.page, page.item.get(), 0, std::move(spare));
            EXPECT_EQ(out.constBits(), spareBits);
            const QImage expected = e.byHand(p.page);
            ASSERT_FALSE(expected.isNull());
            EXPECT_TRUE(sameBytes(out, expected));
            // The page itself is left as it was.
            EXPECT_TRUE(sameBytes(p.page, before));
        }
    }
}

// The kernels read the page's rows where they lie when they write another bitmap, a tall page in
// chunks of rows that several threads share, and the filters work on copies of the rows they write over
// when the output is the page itself or a bitmap over the page's own pixels: each way gives the
// bytes of the run in place on a premultiplied copy. Pages tall enough to be shared, ending in a
// part chunk: opaque RGB32 whose unused byte is not 0xff, and premultiplied with translucent pixels;
// biases reach the clamps at both ends.
TEST(imageEffects, kernelsGiveTheSameBytesInPlaceOrIntoAnotherBitmap)
{
    QImage rgb(37, effectKernels::rowsForHelper + 45, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        quint32* row = reinterpret_cast<quint32*>(rgb.scanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            row[x] = (quint32((x * 7 + y) % 256) << 24) | (quint32((x * 37 + y * 11) % 256) << 16)
                | (quint32((x * 5 + y * y) % 256) << 8) | quint32((y * 23 + x) % 256);
    }
    const QImage translucent = bitmap(41, effectKernels::rowsForHelper + 33, [](int x, int y) {
        // Every fifth step is opaque; elsewhere alpha runs through 0 to 255, so fully transparent
        // pixels occur too.
        const int a = (x * 13 + y * 3) % 5 == 0 ? 255 : (x * 7 + y * 3) % 256;
        return qRgba(std::min(a, (x * 9 + y) % 256), std::min(a, (y * 13) % 256), a / 2, a);
    });
    using kernelRun = std::function<bool(const QImage&, QImage&)>;
    auto unsharp = [](int bias) -> kernelRun {
        // The bias is captured by value, because the returned function is called long after
        // unsharp has ended.
        return [bias](const QImage& source, QImage& out) { return effectKernels::unsharpMask(source, out, bias); };
    };
    const struct {
        const char* name;
        kernelRun run;
    } kernels[] = {
        { "blur", [](const QImage& source, QImage& out) { return effectKernels::boxBlur(source, out); } },
        { "grayscale", [](const QImage& source, QImage& out) { return effectKernels::grayscale(source, out); } },
        { "invert", [](const QImage& source, QImage& out) { return effectKernels::invert(source, out); } },
        { "sharpen", [](const QImage& source, QImage& out) { return effectKernels::sharpen(source, out, 0.8f); } },
        { "colorize",
            [](const QImage& source, QImage& out) {
                // Static, so the table is built at the first call and then shared by all the runs
                // of this kernel.
                static const effectKernels::colorLookup lookup
                    = imageEffects::colorLookupOfMap(imageEffects::getMapImageWithDict({}));
                return effectKernels::colorize(source, out, lookup);
            } },
        { "unsharp mask, bias 0", unsharp(0) },
        { "unsharp mask, bias 40", unsharp(40) },
        { "unsharp mask, bias -40", unsharp(-40) },
        { "unsharp mask, lowest bias", unsharp(-effectKernels::maximumUnsharpenBias) },
        { "unsharp mask, highest bias", unsharp(effectKernels::maximumUnsharpenBias) },
    };
    for (const QImage& page : { rgb, translucent }) {
        for (const auto& k : kernels) {
            SCOPED_TRACE(std::string(k.name) + (page.format() == QImage::Format_RGB32 ? ", RGB32" : ", translucent"));
            // The reference run: source and output are the same picture, already converted to
            // premultiplied pixels.
            QImage expected = CreateRGBABitmapContext(page);
            ASSERT_TRUE(k.run(expected, expected));

            QImage out(page.size(), QImage::Format_ARGB32_Premultiplied);
            // The output starts with unrelated pixels, so the kernel has to write every one of
            // them. The comparison of page with before shows that it only read its source.
            out.fill(qRgba(200, 10, 10, 220));
            const QImage before = page.copy();
            ASSERT_TRUE(k.run(page, out));
            EXPECT_TRUE(sameBytes(out, expected));
            EXPECT_TRUE(sameBytes(page, before));

            QImage shared = CreateRGBABitmapContext(page);
            // A second QImage laid over the same pixels. It does not own them, so shared must
            // outlive it. The two objects differ while their memory is the same, so a kernel that
            // recognised work in place by the object alone would read rows it had already written
            // over.
            QImage over(shared.bits(), shared.width(), shared.height(), shared.bytesPerLine(), shared.format());
            ASSERT_TRUE(k.run(shared, over));
            EXPECT_TRUE(sameBytes(over, expected));
        }
    }
}
