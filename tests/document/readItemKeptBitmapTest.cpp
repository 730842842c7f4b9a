// A still page keeps its bitmap at the size the page view draws it: drawn at that size it matches
// the full-size bitmap drawn there, turned and flipped pages included; a new draw box makes it again
// without ever leaving the page without a bitmap; with no draw box it holds the file's own pixels.
#include "document/ReadItem.h"

#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"
#include "document/imaging/jpegDecoder.h"
#include "documentFolderMaker.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Soft gradients under a few hard shapes: resampling changes little, a wrong turn or crop a lot.
QImage testPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(255 * x / size.width(), 255 * y / size.height(), 96);
    }
    QPainter painter(&image);
    painter.fillRect(QRect(size.width() / 8, size.height() / 8, size.width() / 4, size.height() / 4), Qt::black);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(size.width() / 2, size.height() / 2, size.width() / 3, size.height() / 3));
    painter.end();
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

std::shared_ptr<viewerItemSettings> settingsWithBox(QSize box, bool fitWidth = false)
{
    viewerItemSettings::values values;
    values.drawBox = pageDrawBox { box, fitWidth };
    return std::make_shared<viewerItemSettings>(values);
}

void setBox(viewerItemSettings& settings, QSize box, bool fitWidth = false)
{
    settings.update([&](viewerItemSettings::values& values) { values.drawBox = pageDrawBox { box, fitWidth }; });
}

std::shared_ptr<ReadItem> decodedPage(const QString& path, const std::shared_ptr<viewerItemSettings>& settings,
    int turnsBeforeDecoding = 0)
{
    std::shared_ptr<ReadItem> page
        = ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
    page->setItemSettings(settings);
    for (int i = 0; i < turnsBeforeDecoding; ++i)
        page->rotateClockwise();
    page->makeImageDataWithReplace(true);
    return page;
}

// The page drawn into a bitmap of size as the page view draws it, turned and flipped by its code.
QImage drawnAt(ReadItem* page, QSize size)
{
    std::unique_ptr<bitmapContext> context = bitmapContext::create(size.width(), size.height());
    if (!context)
        return QImage();
    context->setInterpolationQuality(3);
    const QRectF whole(0, 0, size.width(), size.height());
    if (!drawController::renderCgImageItem(page, false, whole, whole, context.get()))
        return QImage();
    return context->takeImage().convertToFormat(QImage::Format_RGB32);
}

struct difference {
    double mean = 255;
    int largest = 255;
};

difference compared(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return {};
    qint64 total = 0;
    difference d;
    d.largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int shift : { 0, 8, 16 }) {
                const int delta = std::abs(int((ra[x] >> shift) & 0xff) - int((rb[x] >> shift) & 0xff));
                total += delta;
                d.largest = std::max(d.largest, delta);
            }
        }
    }
    d.mean = double(total) / (3.0 * a.width() * a.height());
    return d;
}

} // namespace

TEST(readItemKeptBitmap, keptBitmapDrawnAtFitSizeMatchesTheFullSizeBitmap)
{
    const QString fixtures = documentFolderMaker::imageFixtures();
    ASSERT_FALSE(fixtures.isEmpty());
    tavrintest::BuildTreeTempDir dir;
    const QImage wide = testPicture(QSize(1600, 1200));
    const QImage small = testPicture(QSize(900, 600));
    ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("wide.jpg")), encoded(wide, "JPEG")));
    ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("small.png")), encoded(small, "PNG")));
    const QByteArray webp = encoded(small, "WEBP");
    ASSERT_FALSE(webp.isEmpty());
    ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("small.webp")), webp));
    auto made = [&](const char* name) -> QString { return dir.filePath(QLatin1String(name)); };
    auto fixture = [&](const char* name) -> QString { return fixtures + QLatin1Char('/') + QLatin1String(name); };

    struct row {
        const char* name;
        QString path;
        QSize box;
        bool fitWidth;
        int turns; // the reader's own clockwise turns before decoding
        QSize kept; // as stored
    };
    const row rows[] = {
        { "JPEG at a half (DCT)", made("wide.jpg"), QSize(800, 800), false, 0, QSize(800, 600) },
        { "JPEG at a quarter (DCT)", made("wide.jpg"), QSize(400, 400), false, 0, QSize(400, 300) },
        { "JPEG at an eighth (DCT)", made("wide.jpg"), QSize(200, 200), false, 0, QSize(200, 150) },
        { "JPEG between scales", made("wide.jpg"), QSize(650, 650), false, 0, QSize(650, 488) },
        { "JPEG fitting the width", made("wide.jpg"), QSize(400, 100), true, 0, QSize(400, 300) },
        { "JPEG the box does not shrink", made("wide.jpg"), QSize(2000, 2000), false, 0, QSize(1600, 1200) },
        { "PNG", made("small.png"), QSize(300, 300), false, 0, QSize(300, 200) },
        { "WebP", made("small.webp"), QSize(450, 450), false, 0, QSize(450, 300) },
        { "PNG turned by the reader", made("small.png"), QSize(200, 300), false, 1, QSize(300, 200) },
        { "EXIF turned a right angle", fixture("orient-6.jpg"), QSize(16, 32), false, 0, QSize(32, 16) },
        { "EXIF flipped and turned", fixture("orient-5.jpg"), QSize(16, 32), false, 0, QSize(32, 16) },
        { "EXIF turned half", fixture("orient-3.jpg"), QSize(32, 32), false, 0, QSize(32, 16) },
        { "EXIF flipped", fixture("orient-2.jpg"), QSize(32, 32), false, 0, QSize(32, 16) },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Pages hold their settings weakly, as the viewer owns them.
        const std::shared_ptr<viewerItemSettings> fullSettings = settingsWithBox(QSize());
        const std::shared_ptr<viewerItemSettings> keptSettings = settingsWithBox(r.box, r.fitWidth);
        const std::shared_ptr<ReadItem> full = decodedPage(r.path, fullSettings, r.turns);
        const std::shared_ptr<ReadItem> kept = decodedPage(r.path, keptSettings, r.turns);
        ASSERT_TRUE(full->hasImageData());
        ASSERT_TRUE(kept->hasImageData());
        EXPECT_EQ(kept->keptBitmapSize(), r.kept);
        EXPECT_FALSE(kept->keptBitmapIsStale());
        // Everything that reads the page's size still sees the file's.
        EXPECT_EQ(kept->originalImageSize(), full->originalImageSize());
        EXPECT_EQ(kept->imageSize(), full->imageSize());
        EXPECT_EQ(kept->transformation(), full->transformation());
        const QSize shown = kept->isRotateRightAngle() ? r.kept.transposed() : r.kept;
        const difference d = compared(drawnAt(kept.get(), shown), drawnAt(full.get(), shown));
        EXPECT_LT(d.mean, 2.5);
        EXPECT_LT(d.largest, 100);
        // A JPEG page's bitmap says it is opaque, so nothing is painted under it.
        if (r.path.endsWith(QLatin1String(".jpg"))) {
            EXPECT_FALSE(kept->imageData().hasAlphaChannel());
            EXPECT_FALSE(full->imageData().hasAlphaChannel());
        }
    }
}

TEST(readItemKeptBitmap, trimmingInsetsStayInTheFilesPixels)
{
    tavrintest::BuildTreeTempDir dir;
    QImage framed(1200, 1600, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(QPoint(200, 320), testPicture(QSize(800, 960)));
    const QString path = dir.filePath(QStringLiteral("framed.png"));
    ASSERT_TRUE(documentFolderMaker::writeBytes(path, encoded(framed, "PNG")));
    auto trimmed = [](QSize box) {
        viewerItemSettings::values values;
        values.drawBox = pageDrawBox { box, false };
        values.trimmingMargin = trimmingModeWhiteBorders;
        return std::make_shared<viewerItemSettings>(values);
    };
    const std::shared_ptr<viewerItemSettings> fullSettings = trimmed(QSize());
    const std::shared_ptr<viewerItemSettings> keptSettings = trimmed(QSize(300, 400));
    const std::shared_ptr<ReadItem> full = decodedPage(path, fullSettings);
    const std::shared_ptr<ReadItem> kept = decodedPage(path, keptSettings);
    ASSERT_EQ(kept->keptBitmapSize(), QSize(300, 400));
    const edgeInsets f = full->autoTrim();
    const edgeInsets k = kept->autoTrim();
    ASSERT_FALSE(f.isZero());
    // A kept pixel is four of the file's, and the edge search counts a few lines in: the insets
    // agree to three kept pixels, in the file's pixels.
    EXPECT_NEAR(k.top, f.top, 12);
    EXPECT_NEAR(k.left, f.left, 12);
    EXPECT_NEAR(k.bottom, f.bottom, 12);
    EXPECT_NEAR(k.right, f.right, 12);
    EXPECT_NEAR(kept->imageSize().width(), full->imageSize().width(), 24);
    EXPECT_NEAR(kept->imageSize().height(), full->imageSize().height(), 24);
    const QSize shown(200, 240);
    const difference d = compared(drawnAt(kept.get(), shown), drawnAt(full.get(), shown));
    EXPECT_LT(d.mean, 4.0);
}

TEST(readItemKeptBitmap, newDrawBoxRemakesThePageFromItsOldBitmapAndNoBoxKeepsTheFilesPixels)
{
    tavrintest::BuildTreeTempDir dir;
    const QByteArray bytes = encoded(testPicture(QSize(1600, 1200)), "JPEG");
    const QString path = dir.filePath(QStringLiteral("page.jpg"));
    ASSERT_TRUE(documentFolderMaker::writeBytes(path, bytes));
    const std::shared_ptr<viewerItemSettings> settings = settingsWithBox(QSize(400, 400));
    const std::shared_ptr<ReadItem> page = decodedPage(path, settings);
    ASSERT_EQ(page->keptBitmapSize(), QSize(400, 300));
    EXPECT_FALSE(page->canMakeImageDataWithoutReplace());

    int remadeNotes = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("didRemakeKeptBitmap"), page.get(), [&](const platform::Notification&) { ++remadeNotes; });
    struct step {
        const char* name;
        QSize box;
        QSize kept;
    };
    const step steps[] = {
        { "a larger window", QSize(800, 800), QSize(800, 600) },
        { "actual size", QSize(), QSize(1600, 1200) },
        { "back to fit", QSize(200, 200), QSize(200, 150) },
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        setBox(*settings, s.box);
        EXPECT_TRUE(page->keptBitmapIsStale());
        EXPECT_TRUE(page->canMakeImageDataWithoutReplace());
        // While the page is being made again it is drawn from the bitmap it had.
        int updates = 0;
        int drawnWhileMaking = 0;
        page->makeImageDataWithReplace(false, [&](bool finished, int, bool*) {
            if (finished)
                return;
            ++updates;
            if (page->isRemakingKeptBitmap() && !drawnAt(page.get(), QSize(40, 30)).isNull())
                ++drawnWhileMaking;
        });
        EXPECT_GT(updates, 0);
        EXPECT_EQ(drawnWhileMaking, updates);
        EXPECT_FALSE(page->isRemakingKeptBitmap());
        EXPECT_EQ(page->keptBitmapSize(), s.kept);
        EXPECT_FALSE(page->keptBitmapIsStale());
        EXPECT_EQ(page->originalImageSize(), QSizeF(1600, 1200));
    }
    EXPECT_EQ(remadeNotes, 3);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // With no draw box the page holds the file's own pixels: a crop equals the decoded file.
    setBox(*settings, QSize());
    page->makeImageDataWithReplace(false);
    const QRect crop(700, 500, 100, 100);
    const QImage original = jpegDecoder::decode(bytes).copy(crop).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(page->imageData().copy(crop).convertToFormat(QImage::Format_RGB32), original);
}

// A page made before the page area is laid out is made for the screen's box: a JPEG keeps the decoder's
// reduced image, and once the page area's box is known that image is brought down to it, resampled once
// as a page decoded for that box is, without reading the file again (it is gone meanwhile). A bitmap that
// does not cover the page area's size (a window larger than the screen), and a format the decoder does not
// reduce, are decoded again.
TEST(readItemKeptBitmap, aPageMadeForTheScreensBoxIsBroughtDownToThePageAreaWithoutDecodingAgain)
{
    tavrintest::BuildTreeTempDir dir;
    const QImage picture = testPicture(QSize(1600, 1200));
    QImage changed = picture;
    changed.invertPixels();
    struct row {
        const char* name;
        const char* file;
        QSize screen;
        QSize madeForScreen; // the bitmap's size while the box is the screen's
        QSize pageArea;
        QSize kept;
        bool decodedAgain;
    };
    const row rows[] = {
        { "JPEG, the page area inside the screen", "page.jpg", QSize(700, 700), QSize(800, 600), QSize(650, 650),
            QSize(650, 488), false },
        { "JPEG, the page area as large as the screen", "page.jpg", QSize(800, 800), QSize(800, 600), QSize(800, 800),
            QSize(800, 600), false },
        { "JPEG, a window larger than its screen", "page.jpg", QSize(400, 400), QSize(400, 300), QSize(700, 700),
            QSize(700, 525), true },
        { "PNG", "page.png", QSize(700, 700), QSize(700, 525), QSize(650, 650), QSize(650, 488), true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir.filePath(QLatin1String(r.file));
        const char* format = path.endsWith(QLatin1String(".jpg")) ? "JPEG" : "PNG";
        ASSERT_TRUE(documentFolderMaker::writeBytes(path, encoded(picture, format)));
        viewerItemSettings::values values;
        values.drawBox = pageDrawBox { r.screen };
        values.drawBox.provisional = true;
        const auto settings = std::make_shared<viewerItemSettings>(values);
        const std::shared_ptr<ReadItem> page = decodedPage(path, settings);
        ASSERT_TRUE(page->hasImageData());
        EXPECT_EQ(page->keptBitmapSize(), r.madeForScreen);
        EXPECT_FALSE(page->keptBitmapIsStale());
        EXPECT_EQ(page->originalImageSize(), QSizeF(1600, 1200));

        // A page brought down from its bitmap does not read its file: here it is gone.
        if (r.decodedAgain)
            ASSERT_TRUE(documentFolderMaker::writeBytes(path, encoded(changed, format)));
        else
            ASSERT_TRUE(QFile::remove(path));
        setBox(*settings, r.pageArea);
        EXPECT_EQ(page->keptBitmapIsStale(), r.kept != r.madeForScreen);
        page->makeImageDataWithReplace(false);
        EXPECT_EQ(page->keptBitmapSize(), r.kept);
        EXPECT_FALSE(page->keptBitmapIsStale());
        // The same pixels as the file it was made from, decoded for the page area's box.
        const QString reference = dir.filePath(QStringLiteral("reference-") + QLatin1String(r.file));
        ASSERT_TRUE(documentFolderMaker::writeBytes(reference, encoded(r.decodedAgain ? changed : picture, format)));
        const std::shared_ptr<viewerItemSettings> referenceSettings = settingsWithBox(r.pageArea);
        const std::shared_ptr<ReadItem> expected = decodedPage(reference, referenceSettings);
        const difference d = compared(page->imageData().convertToFormat(QImage::Format_RGB32),
            expected->imageData().convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(d.largest, 0);
    }
}
