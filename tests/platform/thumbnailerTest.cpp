/*
 * Runs Thumbnailer against small files built in memory and written to a temporary folder, then
 * checks the returned image and the cache entry on disk. The helpers at the top encode pictures,
 * assemble JPEG and PNG bytes by hand, and plant cache entries, so a test can choose what the next
 * request will find. Planted entries are plain green while the sources are red and blue, so the
 * colour of a result tells whether it came from the cache or from the source. Entries are found by
 * the source's URI and a side length, and they outlive a single Thumbnailer, so tests that need a
 * clean start remove the entry first. The last tests cover header sizes and the request size
 * derived from screen scale factors.
 */
#include "platform/desktop/Thumbnailer.h"
#include "platform/desktop/ScreenScale.h"
#include "platform/TempFolder.h"

#include "testHelpers.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::Thumbnailer;

namespace {

// Left half red, right half blue, so a turn shows where the red went.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// The writer fills the byte array through a QBuffer, so no file is involved until a test has cut
// or patched the bytes. JPEG is lossy, which is why colours are later checked against thresholds
// instead of exact values.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// A JPEG with an EXIF block holding only the orientation tag.
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    const QByteArray jpeg = encoded(image, "jpeg");
    // A little-endian TIFF header whose directory starts at offset 8: one entry, tag 0x0112
    // (orientation), type 3 (16-bit), count 1. The value fills only two of its four bytes, so
    // le16(0) pads it, and the last le32(0) says that no directory follows. The explicit length of
    // 4 keeps the zero byte of the signature.
    const QByteArray tiff = QByteArray("II*\0", 4) + le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1)
        + le16(orientation) + le16(0) + le32(0);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length is big-endian and counts its own two bytes but not the marker. The body
    // is 6 + 26 = 32 bytes, so 34 is written as 0x00 0x22.
    app1.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
    // The block goes right behind the two-byte start marker, where EXIF readers look for it; the
    // rest of the JPEG follows unchanged.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The bitwise form of the CRC that PNG uses, lowest bit first. The term 0u - (crc & 1u) is all
// ones when the low bit is set and zero otherwise, so the polynomial is mixed in only for a set
// bit, without a branch.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG chunk is its length, its four-letter type, its data and a checksum. The length counts the
// data alone, whereas the checksum covers type and data, hence the separate typed array.
QByteArray pngChunk(const char* kind, const QByteArray& body)
{
    const QByteArray typed = QByteArray(kind, 4) + body;
    const quint32 crc = crc32Of(typed);
    return be32(quint32(body.size())) + typed + be32(crc);
}

// Only a PNG header claiming a picture of width × height, with the given text chunks.
QByteArray pngHeaderClaiming(quint32 width, quint32 height, const QList<QByteArray>& texts = {})
{
    // The five bytes after the sides are bit depth 8, colour type 6 (RGBA), and zero for
    // compression, filter and interlace. Their length is given because a plain C string would end
    // at the first zero.
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
    for (const QByteArray& text : texts)
        png += pngChunk("tEXt", text);
    // Sixteen zero bytes are no valid zlib stream, so the header can be read but no pixels can be
    // decoded from this file.
    return png + pngChunk("IDAT", QByteArray(16, '\0')) + pngChunk("IEND", QByteArray());
}

// A short write counts as a failure too, so a test doesn't go on with half a source file.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Folders made by the tests are private too, so the mode checks hold whichever test runs first.
bool makePrivatePath(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    // Parents are made first, by recursion that ends at the nearest folder that already exists, at
    // the latest the root. Each missing level gets mode 0700 from its own mkdir, and a failure at
    // one level stops those below it.
    if (!makePrivatePath(QFileInfo(path).absolutePath()))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

// Whole seconds, the unit in which the Thumb::MTime text is written and compared.
qint64 mtimeOf(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

// A cache entry as another program would write it.
void writeEntry(const QString& entryPath, const QImage& image, const QString& uri, qint64 mtime)
{
    makePrivatePath(QFileInfo(entryPath).absolutePath());
    QImage tagged = image;
    // A null uri leaves the tag out altogether, which is how a test gets an entry that doesn't
    // name its source.
    if (!uri.isNull())
        tagged.setText(QStringLiteral("Thumb::URI"), uri);
    tagged.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    ASSERT_TRUE(tagged.save(entryPath, "png"));
}

// Gives -1 when stat fails, a value no permission mask can have, so a missing file fails the
// comparison. stat follows links, so the mode is that of the target.
int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Looks at the middle pixel only and leaves some room for scaling. The halves pictures are red or
// blue there, so they can't pass as green.
bool isGreen(const QImage& image)
{
    const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
    return qGreen(pixel) > 200 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

class thumbnailerTest : public ::testing::Test {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a function returning void, and this one
    // returns the path.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // The name depends only on the path and the side, so a test can ask for it before the entry,
    // or even the source, exists.
    QString entryFor(const QString& path, int side)
    {
        return Thumbnailer::cacheFilePath(Thumbnailer::fileUri(path), side);
    }

    tavrintest::BuildTreeTempDir dir;
    Thumbnailer thumbnailer;
};

} // namespace

TEST(thumbnailerCacheLayout, sideAndFolderOfEveryRequest)
{
    // Each side is tested at its edge: 128 still fits the smallest folder and 129 moves up to 256.
    // Above 1024 the side is 0 and the folder name empty, meaning that no cache folder takes such
    // a request.
    const struct {
        int longer;
        int side;
        const char* folder;
    } cases[] = { { 1, 128, "normal" }, { 128, 128, "normal" }, { 129, 256, "large" }, { 256, 256, "large" },
        { 300, 512, "x-large" }, { 1024, 1024, "xx-large" }, { 1025, 0, "" } };
    for (const auto& c : cases) {
        EXPECT_EQ(Thumbnailer::cacheSideFor(c.longer), c.side) << c.longer;
        EXPECT_EQ(Thumbnailer::cacheFolderName(c.side), QString::fromLatin1(c.folder)) << c.longer;
    }
}

TEST(thumbnailerCacheLayout, uriAndNameFollowTheSharedConvention)
{
    // The space, the # and the UTF-8 bytes of é are percent-encoded while slashes stay. The entry
    // name is a hash of this exact text, so another spelling of the same file would miss entries
    // already in the cache; that is also why the .. is resolved below.
    EXPECT_EQ(Thumbnailer::fileUri(QStringLiteral("/tmp/a b#c/\u00e9.jpg")),
        QStringLiteral("file:///tmp/a%20b%23c/%C3%A9.jpg"));
    EXPECT_EQ(Thumbnailer::fileUri(QStringLiteral("/tmp/x/../y.png")), QStringLiteral("file:///tmp/y.png"));
    // The MD5 of "file:///home/jens/photos/me.png", the example every desktop program agrees on.
    EXPECT_TRUE(Thumbnailer::cacheFilePath(QStringLiteral("file:///home/jens/photos/me.png"), 128)
                    .endsWith(QStringLiteral("/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png")));
}

TEST_F(thumbnailerTest, imageIsMadeCachedAndReused)
{
    const QString path = file(QStringLiteral("page.jpg"), encoded(halves(400, 300), "jpeg"));
    ASSERT_TRUE(thumbnailer.canMake(path));

    // The fractions don't enlarge the result: 400 × 300 fits a box of 200 × 200 as 200 × 150. The
    // entry is checked at the cache side 256, so it holds 256 × 192 instead of the size asked for.
    const QImage made = thumbnailer.thumbnail(path, QSizeF(200.7, 200.2), true);
    EXPECT_EQ(made.size(), QSize(200, 150));

    const QString entry = entryFor(path, 256);
    QImageReader reader(entry);
    const QImage stored = reader.read();
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), QSize(256, 192));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::URI")), Thumbnailer::fileUri(path));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::MTime")).toLongLong(), mtimeOf(path));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::Size")).toLongLong(), QFileInfo(path).size());
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::Mimetype")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(modeOf(entry), 0600);
    EXPECT_EQ(modeOf(QFileInfo(entry).absolutePath()), 0700);

    // A valid entry of another colour proves the next request reads the cache.
    QImage green(256, 192, QImage::Format_RGB32);
    green.fill(Qt::green);
    writeEntry(entry, green, Thumbnailer::fileUri(path), mtimeOf(path));
    EXPECT_TRUE(isGreen(thumbnailer.thumbnail(path, QSizeF(200, 200), true)));
    // A smaller request is served from the larger entry too.
    EXPECT_TRUE(isGreen(thumbnailer.thumbnail(path, QSizeF(64, 64), false)));

    // A newer file makes the entry stale: the picture is made again and the entry replaced.
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // 100 seconds ahead, because times are compared in whole seconds and a change within the same
    // second would go unseen.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(100), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_FALSE(isGreen(thumbnailer.thumbnail(path, QSizeF(200, 200), true)));
    EXPECT_EQ(QImageReader(entry).read().text(QStringLiteral("Thumb::MTime")).toLongLong(), mtimeOf(path));
}

TEST_F(thumbnailerTest, exifOrientationTurnsTheThumbnail)
{
    // Orientation 6 means a quarter turn clockwise for display. The 400 × 200 picture becomes 200
    // × 400, which fits the 100 × 100 box as 50 × 100; without the turn it would be 100 × 50.
    const QString path = file(QStringLiteral("turned.jpg"), jpegWithOrientation(halves(400, 200), 6));
    const QImage made = thumbnailer.thumbnail(path, QSizeF(100, 100), true);
    ASSERT_EQ(made.size(), QSize(50, 100));
    // Turned clockwise: the left (red) half is now on top.
    EXPECT_GT(qRed(made.pixel(25, 10)), 200);
    EXPECT_GT(qBlue(made.pixel(25, 90)), 200);
}

TEST_F(thumbnailerTest, smallPngIsNeverEnlarged)
{
    const QString path = file(QStringLiteral("small.png"), encoded(halves(60, 30), "png"));
    EXPECT_EQ(thumbnailer.thumbnail(path, QSizeF(100, 100), true).size(), QSize(60, 30));
    // An entry is written even though the picture is smaller than its folder's side; 128 comes
    // from the request of 100, not from the picture.
    EXPECT_TRUE(QFileInfo::exists(entryFor(path, 128)));
}

TEST_F(thumbnailerTest, jpegCutInItsDataGivesThePartItHolds)
{
    QByteArray cut = encoded(halves(400, 300), "jpeg");
    // Half of the file still holds the header and the first rows, so a picture of full proportions
    // is expected, not a null one.
    cut.truncate(cut.size() / 2);
    const QString path = file(QStringLiteral("half.jpg"), cut);
    EXPECT_EQ(thumbnailer.thumbnail(path, QSizeF(200, 200), true).size(), QSize(200, 150));
}

TEST_F(thumbnailerTest, unreadableOrHugeSourcesMakeNothingAndCacheNothing)
{
    QByteArray truncated = encoded(halves(400, 300), "jpeg");
    // Unlike the half file above, the first 200 bytes end within the JPEG's tables, before any
    // picture data.
    truncated.truncate(200);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "huge.png", pngHeaderClaiming(20000, 20000) },
        { "cut.jpg", truncated },
        { "text.png", QByteArray("not a picture") },
        { "empty.jpg", QByteArray() },
    };
    for (const auto& c : cases) {
        const QString path = file(QString::fromLatin1(c.name), c.bytes);
        EXPECT_TRUE(thumbnailer.thumbnail(path, QSizeF(200, 200), true).isNull()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(entryFor(path, 256))) << c.name;
    }
    EXPECT_TRUE(thumbnailer.thumbnail(dir.filePath(QStringLiteral("missing.png")), QSizeF(200, 200), true).isNull());
    EXPECT_TRUE(thumbnailer.thumbnail(QString(), QSizeF(200, 200), true).isNull());
}

TEST_F(thumbnailerTest, invalidCacheEntriesAreIgnored)
{
    // The same size as the right result, 512 × 256 fitted into 256, so only the colour can show
    // that a bad entry was used.
    QImage green(256, 128, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.png"));

    const struct {
        const char* name;
        int kind; // 0 a link to a valid entry, 1 too large, 2 without Thumb::URI
    } cases[] = { { "linked.png", 0 }, { "large.png", 1 }, { "unnamed.png", 2 } };
    for (const auto& c : cases) {
        const QString path = file(QString::fromLatin1(c.name), encoded(halves(512, 256), "png"));
        const QString entry = entryFor(path, 256);
        const QString uri = Thumbnailer::fileUri(path);
        // An entry left at this name would make QFile::link fail, since it doesn't replace an
        // existing file.
        QFile::remove(entry);
        if (c.kind == 0) {
            // The target carries the right URI and time, so being a link is the only thing that
            // can rule this entry out.
            writeEntry(elsewhere, green, uri, mtimeOf(path));
            makePrivatePath(QFileInfo(entry).absolutePath());
            ASSERT_TRUE(QFile::link(elsewhere, entry));
        } else if (c.kind == 1) {
            makePrivatePath(QFileInfo(entry).absolutePath());
            ASSERT_TRUE(writeFile(entry,
                pngHeaderClaiming(5000, 5000,
                    { QByteArray("Thumb::URI", 11) + uri.toUtf8(),
                        QByteArray("Thumb::MTime", 13) + QByteArray::number(mtimeOf(path)) })));
        } else {
            writeEntry(entry, green, QString(), mtimeOf(path));
        }
        const QImage made = thumbnailer.thumbnail(path, QSizeF(256, 256), true);
        EXPECT_EQ(made.size(), QSize(256, 128)) << c.name;
        EXPECT_FALSE(isGreen(made)) << c.name;
    }
    // The link was replaced by a real entry; its target was left alone.
    EXPECT_TRUE(isGreen(QImage(elsewhere)));
}

TEST_F(thumbnailerTest, anyProgramsEntryServesKindsWithoutMaker)
{
    const QString path = file(QStringLiteral("clip.mp4"), QByteArray(64, 'x'));
    EXPECT_FALSE(thumbnailer.canMake(path));
    // The null result here must not be remembered: the entry planted next has to be served at the
    // following request.
    EXPECT_TRUE(thumbnailer.thumbnail(path, QSizeF(128, 128), true).isNull());

    QImage green(128, 72, QImage::Format_RGB32);
    green.fill(Qt::green);
    writeEntry(entryFor(path, 128), green, Thumbnailer::fileUri(path), mtimeOf(path));
    const QImage served = thumbnailer.thumbnail(path, QSizeF(100, 100), true);
    // 128 × 72 scaled to a width of 100 gives a height of 56.25, kept as 56.
    EXPECT_EQ(served.size(), QSize(100, 56));
    EXPECT_TRUE(isGreen(served));
}

TEST_F(thumbnailerTest, nothingIsWrittenForCacheOrTemporaryFilesOrHugeRequests)
{
    const QByteArray png = encoded(halves(2000, 1000), "png");

    const QString big = file(QStringLiteral("big.png"), png);
    // 1500 is above the largest cache side of 1024, so the picture is made at the requested size
    // and no folder may receive it.
    EXPECT_EQ(thumbnailer.thumbnail(big, QSizeF(1500, 1500), false).size(), QSize(1500, 750));
    for (int side : { 128, 256, 512, 1024 })
        EXPECT_FALSE(QFileInfo::exists(entryFor(big, side))) << side;

    const QString cacheFolder = Thumbnailer::cacheRoot() + QStringLiteral("/own");
    ASSERT_TRUE(makePrivatePath(cacheFolder));
    const QString inCache = cacheFolder + QStringLiteral("/inside.png");
    ASSERT_TRUE(writeFile(inCache, png));
    const QString tempFolder = platform::TempFolder::makeUniqueFolder();
    ASSERT_FALSE(tempFolder.isEmpty());
    const QString inTemp = tempFolder + QStringLiteral("/inside.png");
    ASSERT_TRUE(writeFile(inTemp, png));
    // A request for 256 would normally be cached, so here the place of the source is what prevents
    // it. The thumbnail itself must still be made.
    for (const QString& path : { inCache, inTemp }) {
        EXPECT_EQ(thumbnailer.thumbnail(path, QSizeF(256, 256), true).size(), QSize(256, 128)) << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(entryFor(path, 256))) << path.toStdString();
    }
}

TEST_F(thumbnailerTest, makersAreFoundByKindAliasAndParentKind)
{
    const QString comic = file(QStringLiteral("book.cbz"), QByteArray("PK\x03\x04", 4));
    EXPECT_FALSE(thumbnailer.canMake(comic));
    int askedSide = 0;
    // The maker is registered for plain zip, while a .cbz file has a more specific kind derived
    // from it, so canMake has to climb to the parent kind.
    thumbnailer.registerMaker(QStringLiteral("application/zip"), [&](const QString&, int side) {
        askedSide = side;
        QImage cover(side, side / 2, QImage::Format_RGB32);
        cover.fill(Qt::green);
        return cover;
    });
    EXPECT_TRUE(thumbnailer.canMake(comic));
    // The longer side 200 leads to cache side 256, which the maker is asked for. Its 256 × 128
    // cover then fits 200 × 150 as 200 × 100.
    EXPECT_EQ(thumbnailer.thumbnail(comic, QSizeF(200, 150), true).size(), QSize(200, 100));
    EXPECT_EQ(askedSide, 256);

    // Registering the same kind again replaces the earlier maker. A request for 300 needs side
    // 512, so nothing cached at 256 can answer it and the null image of the new maker comes
    // through.
    thumbnailer.registerMaker(QStringLiteral("application/zip"), [](const QString&, int) { return QImage(); });
    QFile::remove(entryFor(comic, 512));
    EXPECT_TRUE(thumbnailer.thumbnail(comic, QSizeF(300, 300), true).isNull());
}

// Registrations asked for later run, in their order, at the first question about makers or before
// the next registration, whichever comes first, and once: the program lists the kinds of its makers
// (image plug-ins, the type database) only when a thumbnail is first wanted.
TEST_F(thumbnailerTest, waitingRegistrationsRunAtTheFirstQuestionInTheirOrder)
{
    const QString comic = file(QStringLiteral("book.cbz"), QByteArray("PK\x03\x04", 4));
    // The colour is captured by value because the maker is called long after this helper has
    // returned.
    const auto coloured = [](Qt::GlobalColor colour) {
        return [colour](const QString&, int side) {
            QImage cover(side, side, QImage::Format_RGB32);
            cover.fill(colour);
            return cover;
        };
    };
    const struct {
        const char* name;
        bool registerDirectly; // a registerMaker call after the waiting ones, before any question
        // Blue wins in the first case because the comic kind is closer than its parent zip, which
        // gives green. In the second, red must replace blue; if the waiting registrations ran
        // after the direct one, blue would come out.
        Qt::GlobalColor made;
    } cases[] = { { "the waiting makers, the closest kind first", false, Qt::blue },
        { "a direct registration comes after the waiting ones", true, Qt::red } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Thumbnailer own;
        int runs = 0;
        own.registerMakersWhenAsked([&](Thumbnailer& t) {
            ++runs;
            t.registerMaker(QStringLiteral("application/zip"), coloured(Qt::green));
        });
        own.registerMakersWhenAsked([&](Thumbnailer& t) {
            ++runs;
            t.registerMaker(QStringLiteral("application/vnd.comicbook+zip"), coloured(Qt::blue));
        });
        EXPECT_EQ(runs, 0);
        if (c.registerDirectly)
            own.registerMaker(QStringLiteral("application/vnd.comicbook+zip"), coloured(Qt::red));
        EXPECT_TRUE(own.canMake(comic));
        EXPECT_EQ(runs, 2);
        // Both cases use the same source with the same time, so the blue entry of the first would
        // otherwise be served in the second.
        QFile::remove(entryFor(comic, 128));
        const QImage made = own.thumbnail(comic, QSizeF(100, 100), false);
        ASSERT_FALSE(made.isNull());
        EXPECT_EQ(made.pixelColor(0, 0), QColor(c.made));
        EXPECT_EQ(runs, 2);
    }
}

TEST(thumbnailerImageHeaderSize, largestSidesWithoutDecoding)
{
    tavrintest::BuildTreeTempDir dir;
    const QString png = dir.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(writeFile(png, encoded(halves(300, 200), "png")));
    EXPECT_EQ(Thumbnailer::imageHeaderSize(png), QSize(300, 200));
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(writeFile(huge, pngHeaderClaiming(20000, 20000)));
    // The pixels of this file can't be decoded, so the right answer proves that the header alone
    // was read.
    EXPECT_EQ(Thumbnailer::imageHeaderSize(huge), QSize(20000, 20000));
    EXPECT_FALSE(Thumbnailer::imageHeaderSize(dir.filePath(QStringLiteral("none.png"))).isValid());
}

TEST(thumbnailRequestSize, firstScaledScreenDecides)
{
    // The base side is 512, multiplied by the first factor above 1: { 1.5, 2.0 } gives 512 × 1.5 =
    // 768, not 1024. A factor below 1 doesn't shrink it, and an empty list keeps the base.
    const struct {
        QList<qreal> factors;
        double side;
    } cases[] = { { {}, 512 }, { { 1.0 }, 512 }, { { 1.0, 2.0 }, 1024 }, { { 1.5, 2.0 }, 768 }, { { 0.5 }, 512 } };
    for (const auto& c : cases)
        EXPECT_EQ(platform::thumbnailRequestSizeForScaleFactors(c.factors), QSizeF(c.side, c.side));

    platform::trackThumbnailRequestSize();
    EXPECT_EQ(platform::thumbnailRequestSize(), QSizeF(512, 512));
}
