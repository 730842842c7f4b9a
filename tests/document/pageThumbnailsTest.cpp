// Page thumbnails: which toolkit path makes them, what the kept thumbnail looks like, broken and
// stopped pages, and thumbnails of a file that changed while they were made.
#include "document/ReadItem.h"

#include "document/imaging/compressedImage.h"
#include "document/makeThumbnailsOperation.h"
#include "documentFolderMaker.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Takes the file facts while the file still exists, so a test can delete or rewrite the file
// afterwards and the page still carries what was read here. The folder passed along is simply the
// file's own directory.
std::shared_ptr<ReadItem> folderPageForThumbnails(const QString& path)
{
    return ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
}

// A 600 × 900 page: white margins of 150 around a black block, as a JPEG or PNG.
QByteArray marginPageForThumbnails(const char* format, QColor block = Qt::black)
{
    QImage image(600, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The block covers x 150 to 449 and y 150 to 749. The painter is a temporary, so painting has
    // ended by the close of this statement and the image is free to be saved below.
    QPainter(&image).fillRect(QRect(150, 150, 300, 600), block);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// Only the trimming mode differs from the defaults, so a change in a thumbnail's size between rows
// comes from trimming or rotation.
std::shared_ptr<viewerItemSettings> settingsWithTrimmingForThumbnails(int mode)
{
    viewerItemSettings::values values;
    values.trimmingMargin = mode;
    return std::make_shared<viewerItemSettings>(values);
}

// The bitwise, reflected CRC-32 that PNG chunks use: the register starts with all bits set and is
// inverted at the end. Without a matching checksum a decoder could reject the header as corrupt
// before it looks at the claimed size.
quint32 crc32OfForThumbnails(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // The cast stops a char of 0x80 or more from being sign-extended, which would disturb the
        // upper 24 bits of the register.
        crc ^= quint8(c);
        // One round per bit. 0 minus the lowest bit is either all ones or zero, so the polynomial
        // is mixed in only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that claims 100000 × 100000 pixels and holds no picture.
QByteArray hugePngHeaderForThumbnails()
{
    QByteArray ihdr("IHDR");
    // PNG stores its integers with the high byte first: 100000 is 0x000186A0 and becomes 00 01 86
    // A0.
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        b[0] = char(v >> 24);
        b[1] = char(v >> 16);
        b[2] = char(v >> 8);
        b[3] = char(v);
        return b;
    };
    // The length 5 is given because the literal contains zero bytes, at which a plain C string
    // would end. Width, height and these five bytes make 4 + 4 + 5 = 13, the chunk length written
    // below.
    ihdr += be32(100000) + be32(100000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // The length field counts only the 13 data bytes, while the checksum covers the chunk type and
    // the data, which is why ihdr starts with its type name.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32OfForThumbnails(ihdr));
}

// Hands an archive page the bytes of its entry: the first thumbnail request sees its page's
// thumbnail dropped half way, as when the page's file changes on disk meanwhile.
class changingEntryForThumbnails : public ReadItemDelegate {
public:
    QByteArray oldBytes;
    QByteArray newBytes;
    std::atomic<int> requests { 0 };
    bool makeDataFromArchiveItem(ReadItem* item, int makeType) override
    {
        // Any other kind of request is declined, so only thumbnail requests are counted and
        // answered.
        if (makeType != readItemMakeThumbnail)
            return false;
        // fetch_add returns the count before the increment, so exactly one request sees 0. Setting
        // requests back to 0 makes the next request the first one again.
        if (requests.fetch_add(1) == 0) {
            // The order matters: the drop comes first, so the old bytes arrive for a thumbnail
            // that has already been given up. The other way round, this would only remove a
            // finished thumbnail.
            item->removeThumbImage();
            item->processThumbImageFromData(oldBytes);
        } else {
            item->processThumbImageFromData(newBytes);
        }
        return true;
    }
};

// Counts "completeMakingThumbnail" for one page.
class completionCounterForThumbnails {
public:
    explicit completionCounterForThumbnails(const ReadItem* page)
    {
        // The callback holds a pointer to this counter, so the counter must stay where it is while
        // registered, and the destructor has to take the observer out again.
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("completeMakingThumbnail"), page, [this](const platform::Notification&) { ++count; });
    }
    ~completionCounterForThumbnails() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    std::atomic<int> count { 0 };

private:
    platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST(pageThumbnails, plainAndPageAwarePathsFollowRotationAndTrimming)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(documentFolderMaker::writeBytes(path, marginPageForThumbnails("JPEG")));
    // The long side sets the scale: 512 / 900 turns 600 into 341, a quarter turn swaps the two,
    // and the trimmed 300 × 600 block becomes 256 × 512.
    struct row {
        const char* name;
        int transformation;
        int trimming;
        QSize expected; // 600 × 900 fitted into 512, turned, or trimmed to its 300 × 600 block
    };
    const QList<row> rows {
        { "plain", transformationAsStored, trimmingModeOff, QSize(341, 512) },
        { "turned a quarter", 6, trimmingModeOff, QSize(512, 341) },
        { "trimmed", transformationAsStored, trimmingModeWhiteBorders, QSize(256, 512) },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::shared_ptr<ReadItem> page = folderPageForThumbnails(path);
        const std::shared_ptr<viewerItemSettings> settings = settingsWithTrimmingForThumbnails(r.trimming);
        // Settings and rotation have to be in place before the thumbnail is made, because its size
        // is expected to reflect both.
        page->setItemSettings(settings);
        page->setTransformation(r.transformation);
        ASSERT_TRUE(page->makeThumbImageData());
        EXPECT_FALSE(page->thumbnailWasBroken());
        const QSize size = page->thumbnailSize().toSize();
        // JPEG's ringing at the block's edges moves the trimmed edges by a pixel or two.
        EXPECT_NEAR(size.width(), r.expected.width(), 3);
        EXPECT_NEAR(size.height(), r.expected.height(), 3);
        // The original size stays that of the stored file in all three rows, even where the
        // thumbnail is turned or trimmed.
        EXPECT_EQ(page->originalImageSize(), QSizeF(600, 900));
        // Kept compressed, and handed out decoded at its size.
        ASSERT_TRUE(page->storedThumbnail());
        EXPECT_TRUE(page->storedThumbnail()->isCompressed());
        EXPECT_EQ(page->thumbCompressedImage().size(), size);
        if (r.trimming == trimmingModeWhiteBorders) {
            // The white margins are gone: the thumbnail is the black block.
            const QImage image = page->thumbCompressedImage();
            // Four pixels in from the corner keeps clear of the blurred edge. Had the margins
            // stayed, they would be about 85 pixels wide here and this point would be white.
            EXPECT_LT(qGray(image.pixel(4, 4)), 60);
        }
    }
}

TEST(pageThumbnails, animatedWebpIsThumbnailedFromItsStillImage)
{
    const QString fixtures = documentFolderMaker::imageFixtures();
    // Stops here when the fixture folder can't be found, instead of failing later on a path that
    // lacks its folder.
    ASSERT_FALSE(fixtures.isEmpty());
    const std::shared_ptr<ReadItem> page = folderPageForThumbnails(fixtures + QStringLiteral("/anim.webp"));
    ASSERT_TRUE(page->makeThumbImageData());
    EXPECT_FALSE(page->thumbnailWasBroken());
    const QImage image = page->thumbCompressedImage();
    // The small picture is kept at 6 × 4 and not enlarged towards 512. The check also guarantees
    // that pixel (3, 2) below lies inside the image.
    ASSERT_EQ(image.size(), QSize(6, 4));
    // The first frame is red; quality 90 JPEG keeps a flat colour close.
    const QRgb centre = image.pixel(3, 2);
    EXPECT_GT(qRed(centre), 200);
    EXPECT_LT(qGreen(centre), 60);
}

TEST(pageThumbnails, aSecondRequestKeepsTheThumbnail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(documentFolderMaker::writeImage(path, QSize(40, 60)));
    const std::shared_ptr<ReadItem> page = folderPageForThumbnails(path);
    ASSERT_TRUE(page->makeThumbImageData());
    // A remade thumbnail would look just the same, so the serial and the generation are what
    // reveal whether the second request did any work.
    const quint64 serial = page->storedThumbnail()->serial();
    const quint64 generation = page->thumbnailGeneration();
    // False means that nothing was made, because the page already had a thumbnail.
    EXPECT_FALSE(page->makeThumbImageData());
    EXPECT_EQ(page->storedThumbnail()->serial(), serial);
    EXPECT_EQ(page->thumbnailGeneration(), generation);
}

TEST(pageThumbnails, unreadablePagesGetTheBrokenThumbnail)
{
    QTemporaryDir dir;
    const QByteArray jpeg = marginPageForThumbnails("JPEG");
    struct row {
        const char* name;
        QByteArray bytes;
        // The file is removed after the page object has been built from it, so the page knows of a
        // file that can no longer be opened.
        bool deleteAfterListing;
    };
    const QList<row> rows {
        { "truncated.jpg", jpeg.left(200), false },
        { "empty.jpg", QByteArray(""), false },
        { "gone.png", marginPageForThumbnails("PNG"), true },
        { "huge.png", hugePngHeaderForThumbnails(), false },
        { "noise.png", QByteArray("not an image at all"), false },
        { "bad.ai", QByteArray("%PDF-1.4 nothing else"), false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir.filePath(QString::fromUtf8(r.name));
        ASSERT_TRUE(documentFolderMaker::writeBytes(path, r.bytes));
        const std::shared_ptr<ReadItem> page = folderPageForThumbnails(path);
        if (r.deleteAfterListing)
            QFile::remove(path);
        // A page that can't be decoded still answers true: the broken picture is kept as its
        // thumbnail, and only thumbnailWasBroken tells it from a real one.
        ASSERT_TRUE(page->makeThumbImageData());
        EXPECT_EQ(page->thumbnailSize(), QSizeF(366, 512));
        EXPECT_EQ(ReadItem::brokenThumbnailSize(), QSizeF(366, 512));
        EXPECT_TRUE(page->thumbnailWasBroken());
        // The making flag has to be cleared on the failure paths too, since a page that still
        // counts as being made refuses to have its thumbnail removed.
        EXPECT_FALSE(page->isMakingThumbImageData());
    }
}

TEST(pageThumbnails, anEpsDrawingClearsTheBrokenFlag)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drawing.eps"));
    ASSERT_TRUE(documentFolderMaker::writeBytes(path, documentFolderMaker::epsBytes(60, 40)));
    const std::shared_ptr<ReadItem> page = folderPageForThumbnails(path);
    // Set by hand first, so that the check below proves a successful drawing resets the flag and
    // not merely that it began as false.
    page->setThumbnailWasBroken(true);
    ASSERT_TRUE(page->makeThumbImageData());
    EXPECT_FALSE(page->thumbnailWasBroken());
    const QSizeF size = page->thumbnailSize();
    EXPECT_GT(size.width(), size.height()); // the drawing is wider than high
    EXPECT_FALSE(page->isMakingThumbImageData());
}

TEST(pageThumbnails, removalAnswersNoWhileOneIsBeingMadeAndAStopDropsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(documentFolderMaker::writeImage(path, QSize(40, 60)));
    const std::shared_ptr<ReadItem> page = folderPageForThumbnails(path);
    EXPECT_FALSE(page->removeThumbnailImageData()); // none yet
    ASSERT_TRUE(page->makeThumbImageData());
    // Stands for a thumbnail in progress without needing a second thread. While the flag is set,
    // removal must answer false and leave the existing thumbnail alone.
    page->setIsMakingThumbImageData(true);
    EXPECT_FALSE(page->removeThumbnailImageData());
    EXPECT_TRUE(page->hasThumbImage());
    page->setIsMakingThumbImageData(false);
    EXPECT_TRUE(page->removeThumbnailImageData());
    EXPECT_FALSE(page->hasThumbImage());

    ASSERT_TRUE(page->makeThumbImageData());
    // Unlike removal, the stop request itself drops a finished thumbnail, and the flag stays set
    // afterwards.
    page->setAbortMakingThumbImageData(true);
    EXPECT_FALSE(page->hasThumbImage());
    EXPECT_TRUE(page->abortMakingThumbImageData());
}

TEST(pageThumbnails, aFileThatChangesWhileItsThumbnailIsMadeGetsANewOne)
{
    // The page is an archive entry, so its bytes are asked of the delegate set below and no
    // archive has to be written for the test.
    const std::shared_ptr<ReadItem> page = ReadItem::initWithPath(QStringLiteral("001.png"), 0, 100,
        QDateTime::currentDateTimeUtc(), QStringLiteral("/book.cbz"), nullptr, QString());
    auto entry = std::make_shared<changingEntryForThumbnails>();
    // Old and new pictures differ only in the colour of the block, so one pixel tells which file
    // the kept thumbnail came from.
    entry->oldBytes = marginPageForThumbnails("PNG", Qt::red);
    entry->newBytes = marginPageForThumbnails("PNG", Qt::blue);
    page->setDelegate(entry);

    // By hand: the picture of the old file is thrown away on arrival, and nothing is kept.
    EXPECT_FALSE(page->makeThumbImageData());
    EXPECT_FALSE(page->hasThumbImage());
    EXPECT_FALSE(page->isMakingThumbImageData());

    // Through the operation: the page is made again from the new file, and announced once.
    entry->requests = 0;
    // Created after the attempt by hand, so only completions from the operation are counted.
    completionCounterForThumbnails completions(page.get());
    const std::shared_ptr<makeThumbnailsOperation> operation = makeThumbnailsOperation::initWithReadItem(page);
    operation->start();
    EXPECT_EQ(entry->requests.load(), 2);
    ASSERT_TRUE(page->hasThumbImage());
    // The thumbnail is 341 × 512, so this is its middle, well inside the block, which spans
    // roughly x 85 to 256 and y 85 to 426.
    const QRgb centre = page->thumbCompressedImage().pixel(170, 256);
    EXPECT_GT(qBlue(centre), 200);
    EXPECT_LT(qRed(centre), 60);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return completions.count.load() == 1; }));
    // Gives a second announcement, if one is still pending, the chance to arrive. Without this the
    // count of 1 could be read too early.
    tavrintest::processEvents();
    EXPECT_EQ(completions.count.load(), 1);
}

TEST(pageThumbnails, aSizeChangeOnDiskDropsTheThumbnail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(documentFolderMaker::writeImage(path, QSize(40, 60)));
    const std::shared_ptr<ReadItem> page = folderPageForThumbnails(path);
    ASSERT_TRUE(page->makeThumbImageData());
    const quint64 generation = page->thumbnailGeneration();
    ASSERT_TRUE(documentFolderMaker::writeImage(path, QSize(400, 600)));
    // Rewriting the file is not expected to reach the page by itself; this call makes it compare
    // the file with what it knew. The old thumbnail goes and the generation rises, so a holder of
    // the earlier number can tell that it is out of date.
    page->updateInformation();
    EXPECT_FALSE(page->hasThumbImage());
    EXPECT_GT(page->thumbnailGeneration(), generation);
}
