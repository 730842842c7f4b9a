#include "coverThumbnail.h"
#include "bannerText.h"
#include "coverFixtures.h"
#include "recordingCRequest.h"
#include "thumbnailGeometry.h"

#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace generatortest;

namespace {

const QColor coverColour(200, 30, 30);

// One setting of the plug-in's domain for the life of the object.
class scopedSetting {
public:
    explicit scopedSetting(const QString& key)
        : m_key(key)
    {
        platform::UserDefaults defaults(QStringLiteral("rupek.folwen"));
        defaults.setBool(true, key);
        defaults.synchronize();
    }
    ~scopedSetting() { QFile::remove(platform::UserDefaults::filePathForDomain(QStringLiteral("rupek.folwen"))); }

private:
    QString m_key;
};

class coverThumbnailTest : public ::testing::Test {
protected:
    QString book(const QString& name, const QByteArray& cover)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(writeZip(path, { { QStringLiteral("001.jpg"), cover }, { QStringLiteral("notes.txt"), "x" } }));
        return path;
    }
    static bool isCoverColour(QRgb p, int tolerance = 6)
    {
        return qAbs(qRed(p) - coverColour.red()) <= tolerance && qAbs(qGreen(p) - coverColour.green()) <= tolerance
            && qAbs(qBlue(p) - coverColour.blue()) <= tolerance;
    }
    // A pixel of the banner away from the text: white at 0.8 over the cover.
    static bool isBannerColour(QRgb p)
    {
        return qAbs(qRed(p) - 244) <= 4 && qAbs(qGreen(p) - 210) <= 4 && qAbs(qBlue(p) - 210) <= 4;
    }
    // The columns of the banner holding darker label ink: first and last.
    static std::pair<int, int> inkColumns(const QImage& image, int top, int bottom)
    {
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = top; y < bottom; ++y) {
                if (qGreen(image.pixel(x, y)) < 150 && qRed(image.pixel(x, y)) < 150) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
            }
        }
        return { first, last };
    }

    tavrintest::BuildTreeTempDir m_dir;
};

TEST_F(coverThumbnailTest, aCoverIsDrawnWithItsBannerAndBorder)
{
    // 400 × 600 points, drawn at scale 1 (the host's fit is 1 for a size of 1024).
    const QString path = book(QStringLiteral("book.cbz"), solidImage(400, 600, coverColour));
    recordingCRequest request;
    ASSERT_EQ(coverThumbnail::generate(&request.base, path), coverThumbnail::outcome::drawn);
    EXPECT_EQ(request.flushes, 1);
    const QImage image = request.image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(400, 600));
    // The cover in the middle; the border one point in, darker than the cover beside it.
    EXPECT_TRUE(isCoverColour(image.pixel(200, 250)));
    EXPECT_TRUE(isCoverColour(image.pixel(5, 250)));
    EXPECT_LT(qRed(image.pixel(1, 250)), qRed(image.pixel(5, 250)) - 20);
    EXPECT_LT(qRed(image.pixel(398, 250)), qRed(image.pixel(394, 250)) - 20);
    // The banner: the bottom 15 % (90 points), light, with the label's ink centred.
    EXPECT_TRUE(isBannerColour(image.pixel(10, 515))) << std::hex << image.pixel(10, 515);
    EXPECT_TRUE(isCoverColour(image.pixel(10, 505)));
    const auto [first, last] = inkColumns(image, 480, 598);
    ASSERT_GE(first, 0);
    EXPECT_NEAR((first + last + 1) / 2.0, 200.0, 1.0) << first << " " << last;
    EXPECT_GT(last - first, 100); // three capitals at 72 px
}

TEST_F(coverThumbnailTest, theHostsFitBoundsTheLongSideAndScalesTheWholeCanvas)
{
    const QString path = book(QStringLiteral("book.cbz"), solidImage(2000, 3000, coverColour));
    for (const int size : { 128, 256, 512 }) {
        recordingCRequest request(size);
        ASSERT_EQ(coverThumbnail::generate(&request.base, path), coverThumbnail::outcome::drawn) << size;
        // The canvas asked for is the cover's own size; the picture is fitted to size.
        EXPECT_EQ(request.pointWidth, 2000);
        EXPECT_EQ(request.pointHeight, 3000);
        EXPECT_EQ(qMax(request.width, request.height), size);
        const QImage image = request.image().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(isCoverColour(image.pixel(image.width() / 2, image.height() / 3)));
        EXPECT_TRUE(isBannerColour(image.pixel(image.width() / 20, image.height() - 2 - size / 100))) << size;
    }
}

TEST_F(coverThumbnailTest, settingsTurnTheBannerOrTheWholeThumbnailOff)
{
    const QString path = book(QStringLiteral("book.cbz"), solidImage(400, 600, coverColour));
    {
        const scopedSetting noBanner(QStringLiteral("disableBannerOnThumbnailIcon"));
        recordingCRequest request;
        ASSERT_EQ(coverThumbnail::generate(&request.base, path), coverThumbnail::outcome::drawn);
        const QImage image = request.image().convertToFormat(QImage::Format_RGB32);
        // Neither banner nor border.
        EXPECT_TRUE(isCoverColour(image.pixel(10, 590)));
        EXPECT_TRUE(isCoverColour(image.pixel(1, 250)));
    }
    {
        const scopedSetting nothing(QStringLiteral("disableMakeThumbnailIcon"));
        recordingCRequest request;
        EXPECT_EQ(coverThumbnail::generate(&request.base, path), coverThumbnail::outcome::nothing);
        EXPECT_EQ(request.contexts, 0);
    }
}

TEST_F(coverThumbnailTest, anEmptyLabelGivesTheBorderOnly)
{
    // (Names without an extension are not read as archives; the decorations alone show the rule.)
    const thumbnailGeometry g = thumbnailGeometry::forCover(400, 600, false);
    pixelBuffer canvas = pixelBuffer::cleared(400, 600);
    for (auto& byte : canvas.bytes)
        byte = 255;
    coverThumbnail::drawDecorations(canvas, g, QString(), 1.0);
    const auto pixel = [&canvas](int x, int y) { return canvas.row(y)[x * 4]; };
    EXPECT_EQ(pixel(10, 590), 255); // no banner
    EXPECT_LT(pixel(1, 250), 200); // the border
    EXPECT_LT(pixel(250, 598), 200);
    EXPECT_EQ(pixel(5, 250), 255);
}

TEST_F(coverThumbnailTest, withoutAFontTheBannerHasNoText)
{
    const QString path = book(QStringLiteral("book.cbz"), solidImage(400, 600, coverColour));
    bannerText::setFontFileForTesting(QStringLiteral(""));
    recordingCRequest request;
    const auto outcome = coverThumbnail::generate(&request.base, path);
    bannerText::setFontFileForTesting(QString());
    ASSERT_EQ(outcome, coverThumbnail::outcome::drawn);
    const QImage image = request.image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(inkColumns(image, 480, 598).first, -1);
    EXPECT_TRUE(isBannerColour(image.pixel(200, 560)));
}

TEST_F(coverThumbnailTest, coverKindsOfThePlainPathAndWebpFiles)
{
    // PNG and WebP covers take the same way as JPEG.
    for (const char* format : { "PNG", "WEBP" }) {
        const QString path = m_dir.filePath(QStringLiteral("book-%1.cbz").arg(QLatin1String(format)));
        ASSERT_TRUE(writeZip(path,
            { { QStringLiteral("001.") + QString::fromLatin1(format).toLower(),
                solidImage(400, 600, coverColour, format) } }));
        recordingCRequest request;
        ASSERT_EQ(coverThumbnail::generate(&request.base, path), coverThumbnail::outcome::drawn) << format;
        EXPECT_TRUE(isCoverColour(request.image().pixel(200, 250), 8)) << format;
    }
    // A WebP file: fitted into the 256 square, clear around it, no banner.
    const QString webp = m_dir.filePath(QStringLiteral("wide.webp"));
    QFile file(webp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(solidImage(200, 100, coverColour, "WEBP"));
    file.close();
    recordingCRequest request;
    ASSERT_EQ(coverThumbnail::generate(&request.base, webp), coverThumbnail::outcome::drawn);
    const QImage image = request.image();
    ASSERT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(qAlpha(image.pixel(128, 10)), 0);
    EXPECT_TRUE(isCoverColour(image.pixel(128, 128), 8));
    EXPECT_TRUE(isCoverColour(image.pixel(128, 180), 8));
    EXPECT_EQ(qAlpha(image.pixel(128, 200)), 0);
}

TEST_F(coverThumbnailTest, nothingIsDrawnForRefusalsCancellationsAndBadData)
{
    const QString good = book(QStringLiteral("book.cbz"), solidImage(400, 600, coverColour));
    {
        recordingCRequest request;
        request.cancelled = true;
        EXPECT_EQ(coverThumbnail::generate(&request.base, good), coverThumbnail::outcome::nothing);
        EXPECT_EQ(request.contexts, 0);
    }
    {
        recordingCRequest request;
        request.refuseContext = true;
        EXPECT_EQ(coverThumbnail::generate(&request.base, good), coverThumbnail::outcome::nothing);
        EXPECT_EQ(request.flushes, 0);
    }
    // A cover cut in its header, a file that is no archive, a missing file.
    QByteArray cut = solidImage(400, 600, coverColour).left(40);
    const QString broken = book(QStringLiteral("broken.cbz"), cut);
    const QString text = m_dir.filePath(QStringLiteral("text.cbz"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip at all");
    file.close();
    // A cover whose bytes no longer match their CRC (it is decoded before the check ends).
    const QByteArray intactCover = solidImage(400, 600, coverColour);
    const QString damaged = book(QStringLiteral("damaged.cbz"), intactCover);
    QFile damagedFile(damaged);
    ASSERT_TRUE(damagedFile.open(QIODevice::ReadWrite));
    QByteArray archive = damagedFile.readAll();
    const qsizetype at = archive.indexOf(intactCover);
    ASSERT_GE(at, 0);
    archive[at + intactCover.size() / 2] = char(archive[at + intactCover.size() / 2] ^ 0x10);
    damagedFile.seek(0);
    damagedFile.write(archive);
    damagedFile.close();
    for (const QString& path : { broken, damaged, text, m_dir.filePath(QStringLiteral("missing.cbz")) }) {
        recordingCRequest request;
        EXPECT_EQ(coverThumbnail::generate(&request.base, path), coverThumbnail::outcome::nothing)
            << path.toStdString();
        EXPECT_EQ(request.flushes, 0);
    }
    // A cover this path does not decode (BMP) is left to other code.
    const QString bmp = m_dir.filePath(QStringLiteral("bmp.cbz"));
    ASSERT_TRUE(writeZip(bmp, { { QStringLiteral("001.bmp"), solidImage(40, 60, coverColour, "BMP") } }));
    recordingCRequest request;
    const auto outcome = coverThumbnail::generate(&request.base, bmp);
    EXPECT_TRUE(outcome == coverThumbnail::outcome::unsupported || outcome == coverThumbnail::outcome::nothing);
    EXPECT_EQ(request.flushes, 0);
}

} // namespace
