/*
 * Runs imageSource over the image fixtures and checks type detection, frame counts, properties,
 * full images, thumbnails and reduced decodes of large pages. Each test passes a fixture's bytes,
 * sometimes with a type hint, to imageSource::create, then queries the source it gets back by
 * frame index. Expected values sit in tables, and SCOPED_TRACE names the failing row. Other tests
 * require that create gives no source at all for input it must refuse.
 */
#include "document/imaging/imageSource.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "imageFixtures.h"

#include <QList>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr QRgb red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;

// One fixture with the hint given to create and the results required of it. The type is kept apart
// from the hint because the two may differ: a PNG hinted as JPEG must still report PNG. An empty
// optional means the property must be absent, which is not the same as zero. The file name is a
// borrowed pointer, so its characters must outlive the case.
struct decodeCase {
    const char* file;
    QString hint;
    QString type;
    int count;
    QSize size;
    std::optional<int> orientation;
    QList<std::optional<double>> delays; // the format's own delay field, frame by frame
    std::optional<int> loop;
};

// Presence is tested, not value, so a delay of 0.0 is returned as a real delay instead of falling
// through to the next format.
std::optional<double> delayOf(const imageProperties& p)
{
    if (p.gifDelayTime)
        return p.gifDelayTime;
    if (p.apngDelayTime)
        return p.apngDelayTime;
    return p.webpDuration;
}

std::optional<int> loopOf(const imageProperties& p)
{
    if (p.gifLoopCount)
        return p.gifLoopCount;
    if (p.apngLoopCount)
        return p.apngLoopCount;
    return p.webpLoopCount;
}

QList<decodeCase> decodeCases()
{
    QList<decodeCase> cases;
    for (int code = 1; code <= 8; ++code) {
        // Static because the cases hold only pointers into these arrays, which must stay valid
        // after this function returns. The index is the orientation code, so slot 0 is unused. A
        // second call would replace the arrays that earlier cases point to.
        static QByteArray names[9];
        names[code] = QStringLiteral("orient-%1.jpg").arg(code).toLatin1();
        cases.append({ names[code].constData(), jpegTypeIdentifier, jpegTypeIdentifier, 1, { 64, 32 }, code, {}, {} });
    }
    // Marks a frame that must have no delay field, as opposed to one whose delay is 0.0.
    const auto none = std::optional<double>();
    cases += QList<decodeCase> {
        { "plain.png", pngTypeIdentifier, pngTypeIdentifier, 1, { 6, 4 }, {}, {}, {} },
        { "png-with-jpeg-extension.jpg", jpegTypeIdentifier, pngTypeIdentifier, 1, { 6, 4 }, {}, {}, {} },
        { "anim.png", pngTypeIdentifier, pngTypeIdentifier, 3, { 4, 4 }, {}, { 0.02, 0.0, 0.1 }, 3 },
        { "apng-frame-outside.png", pngTypeIdentifier, pngTypeIdentifier, 1, { 4, 4 }, {}, {}, {} },
        { "anim-loop0.gif", gifTypeIdentifier, gifTypeIdentifier, 3, { 4, 4 }, {}, { 0.02, 0.0, none }, 0 },
        { "anim-loop3.gif", gifTypeIdentifier, gifTypeIdentifier, 3, { 4, 4 }, {}, { 0.02, 0.0, none }, 3 },
        { "anim-noloop.gif", gifTypeIdentifier, gifTypeIdentifier, 3, { 4, 4 }, {}, { 0.02, 0.0, none }, {} },
        { "still.webp", webpTypeIdentifier, webpTypeIdentifier, 1, { 6, 4 }, {}, {}, {} },
        { "anim.webp", webpTypeIdentifier, webpTypeIdentifier, 3, { 6, 4 }, {}, { 0.05, 0.12, 0.07 }, 2 },
        { "pages.tiff", tiffTypeIdentifier, tiffTypeIdentifier, 2, { 6, 4 }, 1, {}, {} },
        { "plain.bmp", bmpTypeIdentifier, bmpTypeIdentifier, 1, { 6, 4 }, 1, {}, {} },
        { "plain.tga", tgaTypeIdentifier, tgaTypeIdentifier, 1, { 6, 4 }, 1, {}, {} },
        // The magic bytes decide; a hint does not stop a truncated JPEG giving what it holds.
        { "truncated.jpg", QString(), jpegTypeIdentifier, 1, { 256, 256 }, {}, {}, {} },
    };
    return cases;
}

} // namespace

TEST(imageSourceTest, fixturesGiveTheirFramesSizesOrientationDelaysAndLoops)
{
    for (const decodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = readImageFixture(QString::fromLatin1(c.file));
        const auto source = imageSource::create(bytes, c.hint);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->type(), c.type);
        // A wrong count ends the test here, before the loop asks for frames that may not exist.
        ASSERT_EQ(source->count(), c.count);
        const imageProperties first = source->propertiesAt(0);
        EXPECT_EQ(first.pixelWidth, c.size.width());
        EXPECT_EQ(first.pixelHeight, c.size.height());
        EXPECT_EQ(first.orientation, c.orientation);
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            const imageProperties p = source->propertiesAt(i);
            const std::optional<double> delay = delayOf(p);
            const std::optional<double> expected = c.delays.isEmpty() ? std::nullopt : c.delays.at(i);
            // Both sides must agree on presence before either optional is dereferenced below.
            ASSERT_EQ(delay.has_value(), expected.has_value());
            if (delay) {
                EXPECT_NEAR(*delay, *expected, 1e-9);
            }
            // The loop count is compared per frame for animations only; the container's own count
            // is compared for every case after the loop.
            if (!c.delays.isEmpty()) {
                EXPECT_EQ(loopOf(p), c.loop);
            }
            const QImage image = source->imageAt(i);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
            // A missing dimension becomes -1, which no decoded image's size can equal, so it fails
            // the comparison.
            EXPECT_EQ(image.size(), QSize(p.pixelWidth.value_or(-1), p.pixelHeight.value_or(-1)));
        }
        EXPECT_EQ(loopOf(source->containerProperties()), c.loop);
        // With count frames the valid indexes run from 0 to count - 1; one past either end must
        // give a null image.
        EXPECT_TRUE(source->imageAt(c.count).isNull());
        EXPECT_TRUE(source->imageAt(-1).isNull());
    }
}

// The first page is 6 x 4 and the second 4 x 2, so answering for page 1 with the first page's size
// fails both checks.
TEST(imageSourceTest, secondTiffPageHasItsOwnSize)
{
    const auto source = imageSource::create(readImageFixture(QStringLiteral("pages.tiff")));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 2);
    EXPECT_EQ(source->imageAt(1).size(), QSize(4, 2));
    EXPECT_EQ(source->propertiesAt(1).pixelWidth, 4);
}

TEST(imageSourceTest, hostileAndUnsupportedBytesGiveNoSource)
{
    const struct {
        const char* file;
        QString hint;
    } cases[] = {
        { "random-bytes.jpg", jpegTypeIdentifier },
        { "huge-header.png", pngTypeIdentifier },
        { "huge-screen.gif", gifTypeIdentifier },
        { "empty.jpg", jpegTypeIdentifier },
        // A TIFF-shaped file named as camera raw is not decoded as TIFF.
        { "pages.tiff", QStringLiteral("com.canon.cr2-raw-image") },
        // TGA has no signature: without its name, the bytes are not taken.
        { "plain.tga", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // An empty fixture and a missing one both read as zero bytes. The flag tells them apart,
        // so empty.jpg cannot pass merely because it was never made.
        bool found = false;
        const QByteArray bytes = readImageFixture(QString::fromLatin1(c.file), &found);
        ASSERT_TRUE(found);
        EXPECT_FALSE(imageSource::create(bytes, c.hint));
    }
    // Lengths are passed where the data contain zero bytes, which would otherwise end the string
    // early. The literal before "ftyp" is split because the f would be read as another digit of
    // the hex escape.
    const QByteArray signatures[] = {
        QByteArray("8BPS\0\1\0\0\0\0\0\0", 12),
        QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12),
        QByteArray("\x76\x2F\x31\x01\2\0\0\0", 8),
        QByteArray("\0\0\0\x18"
                   "ftypheic\0\0\0\0",
            16),
        QByteArray("%PDF-1.4\n"),
    };
    for (const QByteArray& bytes : signatures)
        EXPECT_FALSE(imageSource::create(bytes, QString())) << bytes.toHex().toStdString();
}

TEST(imageSourceTest, jpegHeaderOverThePixelCapIsRefusedBeforeDecoding)
{
    QByteArray bytes = readImageFixture(QStringLiteral("orient-1.jpg"));
    ASSERT_FALSE(bytes.isEmpty());
    // Rewrite the frame header's height and width to 65000 x 65000.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    // indexOf gives -1 when the marker is absent, and the offsets written below would then be
    // wrong.
    ASSERT_GT(sof, 0);
    // Skips the two marker bytes, a two-byte length and one precision byte, so height starts at
    // offset 5 and width at 7. Both are big-endian: 0xFD * 256 + 0xE8 = 64768 + 232 = 65000.
    bytes[sof + 5] = char(0xFD), bytes[sof + 6] = char(0xE8);
    bytes[sof + 7] = char(0xFD), bytes[sof + 8] = char(0xE8);
    EXPECT_FALSE(imageSource::create(bytes, jpegTypeIdentifier));
}

TEST(imageSourceTest, thumbnailAppliesTheOrientation)
{
    // The corners a viewer sees top-left and top-right for each code, from a stored image whose quadrants are
    // red, green (top) and blue, white (bottom).
    const QRgb corners[9][2] = { {}, { red, green }, { green, red }, { white, blue }, { blue, white }, { red, blue },
        { blue, red }, { white, green }, { green, white } };
    // Code 6, for example, expects blue then red along the top: the stored left column, read from
    // the bottom up.
    for (int code = 1; code <= 8; ++code) {
        SCOPED_TRACE(code);
        const auto source = imageSource::create(readImageFixture(QStringLiteral("orient-%1.jpg").arg(code)));
        ASSERT_TRUE(source);
        const QImage thumb = source->thumbnailAt(0, 16, true);
        ASSERT_FALSE(thumb.isNull());
        EXPECT_EQ(thumb.format(), QImage::Format_ARGB32_Premultiplied);
        // The limit of 16 applies to the longer side, so 64 x 32 becomes 16 x 8. Codes 5 to 8 swap
        // the axes, giving 8 x 16.
        EXPECT_EQ(thumb.size(), code >= 5 ? QSize(8, 16) : QSize(16, 8));
        // Samples sit one pixel in from the edges, well inside a quadrant, and the tolerance
        // absorbs JPEG and scaling blur.
        EXPECT_TRUE(nearColor(thumb.pixel(1, 1), corners[code][0])) << colorName(thumb.pixel(1, 1));
        EXPECT_TRUE(nearColor(thumb.pixel(thumb.width() - 2, 1), corners[code][1]))
            << colorName(thumb.pixel(thumb.width() - 2, 1));

        // Without orientation, the size and the red top-left corner must be the same for all eight
        // codes.
        const QImage stored = source->thumbnailAt(0, 16, false);
        EXPECT_EQ(stored.size(), QSize(16, 8));
        EXPECT_TRUE(nearColor(stored.pixel(1, 1), red)) << colorName(stored.pixel(1, 1));
    }
}

TEST(imageSourceTest, thumbnailNeverEnlargesAndRefusesNoSize)
{
    const struct {
        const char* file;
        QSize size;
    } cases[] = { { "orient-1.jpg", { 64, 32 } }, { "plain.png", { 6, 4 } }, { "anim.webp", { 6, 4 } },
        { "plain.bmp", { 6, 4 } } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto source = imageSource::create(readImageFixture(QString::fromLatin1(c.file)));
        ASSERT_TRUE(source);
        // A limit of 1000 exceeds both sides of each fixture, so the stored size must come back
        // unchanged.
        EXPECT_EQ(source->thumbnailAt(0, 1000, true).size(), c.size);
        EXPECT_TRUE(source->thumbnailAt(0, 0, true).isNull());
        // Index 5 is past the end even for anim.webp, which has three frames.
        EXPECT_TRUE(source->thumbnailAt(5, 16, true).isNull());
    }
}

TEST(imageSourceTest, stillImagesKeepTheirPixels)
{
    for (const char* file : { "plain.png", "png-with-jpeg-extension.jpg", "still.webp", "plain.bmp", "pages.tiff" }) {
        SCOPED_TRACE(file);
        // The TGA hint is wrong for all these files on purpose: content that can be recognised
        // must win over it. The corners are then compared exactly, with no tolerance.
        const auto source = imageSource::create(readImageFixture(QString::fromLatin1(file)), tgaTypeIdentifier);
        ASSERT_TRUE(source);
        const QImage image = source->imageAt(0);
        ASSERT_EQ(image.size(), QSize(6, 4));
        EXPECT_EQ(image.pixel(0, 0), red);
        EXPECT_EQ(image.pixel(5, 0), green);
        EXPECT_EQ(image.pixel(0, 3), blue);
        EXPECT_EQ(image.pixel(5, 3), white);
    }
}

// Real large pages, each more than any file's data are trusted with before they are measured, still open:
// at the size they are drawn (scaled while decoding where the format allows, a band of rows at a time
// otherwise), in their own colours.
TEST(imageSourceTest, largeValidPagesDecodeAtTheDrawnSize)
{
    struct row {
        const char* name;
        QSize stored;
        QRgb colour;
    };
    // Hides the file-level pure blue inside this test.
    const QRgb blue = qRgb(30, 120, 200);
    const QList<row> rows {
        { "large-flat.jpg", QSize(7000, 5000), blue },
        { "large-flat-progressive.jpg", QSize(7000, 5000), blue },
        { "large-flat.png", QSize(7000, 5000), blue },
        { "large-flat-lossy.webp", QSize(7000, 5000), blue },
        { "large-flat.gif", QSize(5000, 4000), qRgb(0, 0, 0) },
        { "large-bilevel.tif", QSize(64000, 4000), qRgb(255, 255, 255) },
    };
    const QSize drawn(800, 600);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto source = imageSource::create(readImageFixture(QString::fromLatin1(r.name)));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->propertiesAt(0).pixelWidth.value_or(0), r.stored.width());
        EXPECT_EQ(source->propertiesAt(0).pixelHeight.value_or(0), r.stored.height());
        const QImage covering = source->coveringImageAt(0, drawn);
        ASSERT_FALSE(covering.isNull());
        // Fitting keeps the proportions: 7000 x 5000 becomes 800 x 571, and 64000 x 4000 becomes
        // 800 x 50.
        const QImage kept = source->keptImageAt(0, r.stored.scaled(drawn, Qt::KeepAspectRatio));
        ASSERT_FALSE(kept.isNull());
        EXPECT_LE(kept.width(), drawn.width());
        EXPECT_LE(kept.height(), drawn.height());
        // Tests the longer side, since the bilevel page is asked for at only 50 rows. This leaves
        // room for a result smaller than requested but rejects a uselessly tiny one.
        EXPECT_GE(std::max(kept.width(), kept.height()), 100);
        // The centre pixel is held to 12 per channel instead of the default 40.
        EXPECT_TRUE(nearColor(kept.pixel(kept.width() / 2, kept.height() / 2), r.colour, 12))
            << colorName(kept.pixel(kept.width() / 2, kept.height() / 2));
    }
}
