// Saving a page on real files: which bytes each kind of page is saved as, the names offered, the
// encoder's options, and that every failure is heard once as a failure with nothing replaced.
#include "document/pageSaveData.h"

#include "access/AppSandboxFileAccess.h"
#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/imaging/drawController.h"
#include "document/imaging/exifReader.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "document/readItemCodes.h"
#include "documentFolderMaker.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The file's facts are read here, when the page is made, so a file deleted afterwards still looks
// present to the page until it is opened for saving.
std::shared_ptr<ReadItem> saveTestFolderPage(const QString& path)
{
    return ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
}

// The marker text keeps a missing file apart from an empty one, which would read as no bytes.
QByteArray saveTestRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What one save reported: every call, in order.
struct saveOutcome {
    // Each pair is (finished, success) as the handler received it. A good save is exactly one
    // (true, true) and a failed one exactly one (true, false).
    QList<QPair<bool, bool>> calls;
};

// Saves and waits for the report on the main thread; a second report would be counted too.
saveOutcome saveTestRun(const std::function<void(const pageSaveData::saveHandler&)>& save)
{
    // The outcome is shared with the handler, so a report that comes after the wait has timed out
    // still writes into live memory.
    auto outcome = std::make_shared<saveOutcome>();
    save([outcome](bool finished, bool success) { outcome->calls.append({ finished, success }); });
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !outcome->calls.isEmpty(); }, 20000));
    // Delivers what is still posted, so that a second report shows up in the list instead of being
    // lost when this function returns.
    tavrintest::processEvents();
    return *outcome;
}

// The JPEG's data from its scan on: the encoded image itself.
QByteArray saveTestScan(const QByteArray& jpeg)
{
    // FF DA is the marker that starts a JPEG scan. Whatever precedes it, such as an added EXIF
    // segment, is left out, so files with different headers can be compared. An image without the
    // marker gives an empty array, which the caller has to rule out.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    return sos < 0 ? QByteArray() : jpeg.mid(sos);
}

// A little-endian TIFF of 2 × 2 grey pixels whose first directory carries the orientation, 1.
QByteArray saveTestTiff()
{
    // The lengths are passed explicitly because the bytes contain zeros, where a plain string
    // would end. The header is the little-endian mark, the number 42 and the directory's offset,
    // 8.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto u16 = [&tiff](int v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) {
        u16(int(v & 0xFFFF));
        u16(int(v >> 16));
    };
    // An entry takes 12 bytes: tag and type of two bytes each, count and value of four each. Type
    // 3 is a 16-bit value and type 4 a 32-bit one; in little-endian order a short value lands in
    // the first bytes of its field, as the format wants.
    const auto entry = [&](int tag, int type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    u16(8);
    entry(0x100, 3, 1, 2); // width
    entry(0x101, 3, 1, 2); // height
    entry(0x102, 3, 1, 8); // bits per sample
    entry(0x106, 3, 1, 1); // black is zero
    // Header 8, entry count 2, eight entries of 12 and the 4-byte link to a next directory make
    // 110, where the four pixel bytes start. Adding or removing an entry changes this sum and the
    // count written above.
    entry(0x111, 4, 1, 8 + 2 + 8 * 12 + 4); // strip offset
    entry(0x112, 3, 1, 1); // orientation
    entry(0x116, 3, 1, 2); // rows per strip
    entry(0x117, 4, 1, 4); // strip byte count
    // A zero link says that no further directory follows.
    u32(0);
    tiff.append("\x10\x80\xC0\xF0", 4);
    return tiff;
}

// A Photoshop file whose image resources hold a thumbnail-like resource, then the EXIF data
// (resource 0x0422, a big-endian TIFF structure with the orientation), then the image data.
QByteArray saveTestPsd()
{
    // The 26-byte header describes 3 channels of 2 by 2 pixels at 8 bits in RGB mode, which is why
    // 3 × 2 × 2 = 12 bytes of pixels close the file.
    QByteArray psd("8BPS\0\x01\0\0\0\0\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\x08\0\x03", 26);
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    psd += be32(0); // no colour mode data
    // One directory with a single entry, tag 0x0112, the orientation, set to 1. In big-endian
    // order the short value fills the first two bytes of its field, so only the second of them has
    // to change for a turn.
    QByteArray exif("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x01\0\0\0\0\0\0", 26);
    QByteArray resources;
    // The name takes a length byte and three letters, already an even four bytes, but the 3 data
    // bytes need a padding zero that the size does not count. A reader that misses the padding
    // would not find the EXIF resource behind it. The literal is split so that "abc" is not read
    // as part of the hex escape.
    resources += QByteArray("8BIM\x04\x0C\x03" "abc", 10) + be32(3) + QByteArray("xyz\0", 4); // odd name and size
    // The two zeros are an empty name with its padding. The EXIF block is 26 bytes long, so it
    // needs none.
    resources += QByteArray("8BIM\x04\x22\0\0", 8) + be32(quint32(exif.size())) + exif;
    psd += be32(quint32(resources.size())) + resources;
    psd += be32(0); // no layers
    // Two bytes for the compression, 0 for raw, and 12 of pixels: the 14 bytes that the check on
    // the changed offset keeps out of.
    psd += QByteArray("\0\0", 2) + QByteArray(12, '\x7F'); // raw image data
    return psd;
}

// The offsets where two equally long byte strings differ.
QList<qsizetype> saveTestDifferences(const QByteArray& a, const QByteArray& b)
{
    // Compares up to the shorter length only, so callers check the sizes separately.
    QList<qsizetype> at;
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
        if (a.at(i) != b.at(i))
            at.append(i);
    return at;
}

// White, 40 by 20, with a red 10 by 10 square at the top left. The lopsided shape and mark make a
// turn visible in both the size and the pixels.
QImage saveTestCorner()
{
    QImage corner(40, 20, QImage::Format_RGB32);
    corner.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            corner.setPixel(x, y, qRgb(255, 0, 0));
    return corner;
}

// Encodes directly with Qt to give the expected bytes. A quality of -1 leaves the choice to the
// format's default.
QByteArray saveTestEncoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Grants every folder asked for, as a user would, without grants or a chooser.
class saveTestAccess : public AppSandboxFileAccess {
public:
    // The block runs at once, inside the call, and access is reported as given, so no dialog can
    // hold up a test.
    bool accessFilePath(const QString&, bool, int, bool, const std::function<void()>& block) override
    {
        block();
        return true;
    }
};

class pageSaveDataTest : public ::testing::Test {
protected:
    // Comes first because the two paths below are built from it, and members are initialised in
    // the order they are declared.
    tavrintest::BuildTreeTempDir dir;
    QString books = dir.filePath(QStringLiteral("books"));
    QString saved = dir.filePath(QStringLiteral("saved"));
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(books));
        ASSERT_TRUE(QDir().mkpath(saved));
        AppSandboxFileAccess::setFileAccessFactory([] { return std::make_shared<saveTestAccess>(); });
    }
    void TearDown() override { AppSandboxFileAccess::setFileAccessFactory(nullptr); }
    // Writes a source file into the books folder and returns its path. Results go to the saved
    // folder, so a listing of that one shows only what saving left behind.
    QString book(const QString& name, const QByteArray& bytes)
    {
        const QString path = books + QLatin1Char('/') + name;
        EXPECT_TRUE(documentFolderMaker::writeBytes(path, bytes));
        return path;
    }
};

TEST_F(pageSaveDataTest, turnedPagesKeepTheirImageBytesWhereTheFormatCarriesTheTurn)
{
    const QByteArray jpeg = documentFolderMaker::jpegBytes(QSize(30, 20), QColor(20, 40, 200));
    const struct {
        const char* name;
        QByteArray bytes;
        // The check returns void because ASSERT macros leave the enclosing function with a plain
        // return. A failed one ends only this check, and the loop goes on with the next format.
        std::function<void(const QByteArray& in, const QByteArray& out)> check;
    } rows[] = {
        { "photo.jpg", jpeg,
            [](const QByteArray& in, const QByteArray& out) {
                // The transformation constant is compared directly with the orientation read from
                // the file: its value is the number that EXIF stores for this turn.
                EXPECT_EQ(exifReader::orientationFromJpeg(reinterpret_cast<const uchar*>(out.constData()), out.size()),
                    std::optional<int>(transformationTurnClockwise));
                EXPECT_EQ(saveTestScan(out), saveTestScan(in));
                // Without this, two files lacking a scan marker would both give empty arrays and
                // pass the comparison above.
                EXPECT_FALSE(saveTestScan(in).isEmpty());
            } },
        { "scan.tif", saveTestTiff(),
            [](const QByteArray& in, const QByteArray& out) {
                EXPECT_EQ(exifReader::orientationFromTiff(reinterpret_cast<const uchar*>(out.constData()), out.size()),
                    std::optional<int>(transformationTurnClockwise));
                EXPECT_EQ(out.size(), in.size());
                // Same length and one differing byte: the orientation was overwritten in place and
                // the pixels were not touched.
                EXPECT_EQ(saveTestDifferences(in, out).size(), 1);
            } },
        { "layers.psd", saveTestPsd(),
            [](const QByteArray& in, const QByteArray& out) {
                ASSERT_EQ(out.size(), in.size());
                const QList<qsizetype> changed = saveTestDifferences(in, out);
                // Has to be an ASSERT, since first() on an empty list below would be invalid.
                ASSERT_EQ(changed.size(), 1);
                EXPECT_EQ(out.at(changed.first()), char(transformationTurnClockwise));
                // Inside the EXIF resource, not in the image data at the end.
                EXPECT_LT(changed.first(), in.size() - 14);
            } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<ReadItem> page = saveTestFolderPage(book(QLatin1String(row.name), row.bytes));
        page->setTransformation(transformationTurnClockwise);
        ASSERT_TRUE(pageSaveData::canSaveAsOriginalFile(*page));
        EXPECT_EQ(pageSaveData::defaultSaveFileName(*page), QLatin1String(row.name));
        const QString target = saved + QLatin1Char('/') + QLatin1String(row.name);
        // PNG is passed as the chosen type for every row, yet the results are still JPEG, TIFF and
        // PSD: a page that can be saved as its original file does not use that type.
        const saveOutcome outcome = saveTestRun([&](const pageSaveData::saveHandler& handler) {
            pageSaveData::saveToPath(page, target, pngTypeIdentifier, {}, {}, handler);
        });
        EXPECT_EQ(outcome.calls, (QList<QPair<bool, bool>> { { true, true } }));
        const QByteArray out = saveTestRead(target);
        row.check(row.bytes, out);
        // The pasteboard's bytes are the same.
        EXPECT_EQ(pageSaveData::bytesOf(*page), out);
    }
}

TEST_F(pageSaveDataTest, pagesTheFileCannotCarryAreSavedAsShownInTheChosenType)
{
    const QImage corner = saveTestCorner();
    // Returns the saved bytes, so it can use EXPECT but not ASSERT, which needs a void function. A
    // save that wrote nothing comes back as the marker text and fails the caller's comparison.
    const auto save = [&](const std::shared_ptr<ReadItem>& page, const QString& name, const QString& type,
                          const QVariantMap& properties) {
        const QString target = saved + QLatin1Char('/') + name;
        const saveOutcome outcome = saveTestRun([&](const pageSaveData::saveHandler& handler) {
            pageSaveData::saveToPath(page, target, type, properties, { { QStringLiteral("ignored"), 1 } }, handler);
        });
        EXPECT_EQ(outcome.calls, (QList<QPair<bool, bool>> { { true, true } }));
        return saveTestRead(target);
    };

    // A turned PNG: encoded again with its pixels turned.
    const std::shared_ptr<ReadItem> png = saveTestFolderPage(book(QStringLiteral("a.png"), saveTestEncoded(corner, "png")));
    png->makeImageDataWithReplace(true);
    png->setTransformation(transformationTurnClockwise);
    EXPECT_FALSE(pageSaveData::canSaveAsOriginalFile(*png));
    const QImage turned = QImage::fromData(save(png, QStringLiteral("a.png"), pngTypeIdentifier, {}));
    // A clockwise turn makes 40 by 20 into 20 by 40 and moves the red square to the top right, x
    // from 10 to 19 and y from 0 to 9. So (15, 5) is red and (5, 5) is white.
    ASSERT_EQ(turned.size(), QSize(20, 40));
    EXPECT_EQ(turned.pixel(15, 5), qRgb(255, 0, 0));
    EXPECT_EQ(turned.pixel(5, 5), qRgb(255, 255, 255));

    // The lossy quality reaches the encoder; other properties and the user options do not matter.
    const QImage shown = pageSaveData::shownAtFullSize(*png);
    // The quality is a fraction from the caller and a percentage for Qt's writer: 0.3 has to give
    // the same bytes as quality 30, and 0.9 the same as 90.
    const QVariantMap low { { drawController::lossyCompressionQualityKey, 0.3 }, { QStringLiteral("other"), 5 } };
    EXPECT_EQ(save(png, QStringLiteral("low.jpg"), jpegTypeIdentifier, low), saveTestEncoded(shown, "jpeg", 30));
    const QVariantMap high { { drawController::lossyCompressionQualityKey, 0.9 } };
    EXPECT_EQ(save(png, QStringLiteral("high.jpg"), jpegTypeIdentifier, high), saveTestEncoded(shown, "jpeg", 90));

    // Trimming white borders: the shown image even for an unturned JPEG.
    const std::shared_ptr<ReadItem> jpeg
        = saveTestFolderPage(book(QStringLiteral("b.jpg"), documentFolderMaker::jpegBytes(QSize(30, 20), Qt::blue)));
    auto settings = std::make_shared<viewerItemSettings>();
    // The page has no turn and no effects, so the trimming mode alone is what rules out saving the
    // original file.
    settings->update([](viewerItemSettings::values& v) { v.trimmingMargin = trimmingModeWhiteBorders; });
    jpeg->setItemSettings(settings);
    jpeg->makeImageDataWithReplace(true);
    EXPECT_FALSE(pageSaveData::canSaveAsOriginalFile(*jpeg));
    EXPECT_TRUE(save(jpeg, QStringLiteral("b.png"), pngTypeIdentifier, {}).startsWith("\x89PNG"));

    // Effects: saved as shown, and offered as PNG.
    const std::shared_ptr<ReadItem> effected
        = saveTestFolderPage(book(QStringLiteral("c.jpg"), documentFolderMaker::jpegBytes(QSize(30, 20), Qt::red)));
    effected->makeImageDataWithReplace(true);
    effected->setEffectedData(corner, true);
    // The page comes from c.jpg, but the effects exist only in the shown image, so the offered
    // extension changes to png.
    EXPECT_EQ(pageSaveData::defaultSaveFileName(*effected), QStringLiteral("c.png"));
    EXPECT_FALSE(pageSaveData::canSaveAsOriginalFile(*effected));

    // An encoder this program does not offer: nothing, without encoding.
    EXPECT_TRUE(drawController::convertDataFromCgImage(corner, QStringLiteral("public.heic"), {}, {}).isEmpty());
    EXPECT_TRUE(drawController::convertDataFromCgImage(corner, QString(), {}, {}).isEmpty());
    EXPECT_TRUE(drawController::convertDataFromCgImage(QImage(), pngTypeIdentifier, {}, {}).isEmpty());
}

TEST_F(pageSaveDataTest, everyFailureIsHeardOnceAndReplacesNothing)
{
    const QByteArray jpeg = documentFolderMaker::jpegBytes(QSize(30, 20), QColor(20, 40, 200));
    const QString taken = saved + QStringLiteral("/taken.jpg");
    // This file is the target of most rows. Its contents have to survive every failed save, which
    // shows that nothing is truncated or replaced before the new bytes are ready.
    ASSERT_TRUE(documentFolderMaker::writeBytes(taken, "earlier file"));
    const QString notFolder = saved + QStringLiteral("/plain");
    ASSERT_TRUE(documentFolderMaker::writeBytes(notFolder, "a file"));
    const struct {
        const char* what;
        QString name;
        QByteArray bytes;
        // With 0 the page is left unturned and its file would be saved as it is; any other value
        // needs the orientation written first. The damaged files are tried turned, and the empty
        // one both ways.
        int turn;
        QString target;
    } rows[] = {
        { "the target's folder is a file", QStringLiteral("a.jpg"), jpeg, 0, notFolder + QStringLiteral("/a.jpg") },
        { "the page file deleted after listing", QStringLiteral("gone.jpg"), jpeg, 0, taken },
        { "a JPEG cut inside its header, turned", QStringLiteral("cut.jpg"), jpeg.left(12), transformationTurnClockwise,
            taken },
        { "random bytes named .jpg, turned", QStringLiteral("random.jpg"), QByteArray(300, '\x5A'),
            transformationTurnClockwise, taken },
        { "an empty file", QStringLiteral("empty.jpg"), QByteArray(), 0, taken },
        { "an empty file, turned", QStringLiteral("empty2.jpg"), QByteArray(), transformationTurnClockwise, taken },
        { "an empty path", QStringLiteral("p.jpg"), jpeg, 0, QString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = book(row.name, row.bytes);
        const std::shared_ptr<ReadItem> page = saveTestFolderPage(path);
        // The file goes after the page was made from it, so the failure arises while saving and
        // not while listing.
        if (row.name == QLatin1String("gone.jpg"))
            ASSERT_TRUE(QFile::remove(path));
        if (row.turn)
            page->setTransformation(row.turn);
        const saveOutcome outcome = saveTestRun([&](const pageSaveData::saveHandler& handler) {
            pageSaveData::saveToPath(page, row.target, pngTypeIdentifier, {}, {}, handler);
        });
        EXPECT_EQ(outcome.calls, (QList<QPair<bool, bool>> { { true, false } }));
        EXPECT_EQ(saveTestRead(taken), "earlier file");
        EXPECT_EQ(saveTestRead(notFolder), "a file");
        // Hidden entries are listed too, so a temporary file left behind by a failed save would be
        // noticed. Only the two files written at the start may remain.
        EXPECT_EQ(QDir(saved).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList { "plain", "taken.jpg" }));
    }
    // The PDF export of a page that is no PDF page writes nothing either.
    const std::shared_ptr<ReadItem> image = saveTestFolderPage(book(QStringLiteral("img.jpg"), jpeg));
    // The image page is readable, so what fails here is its kind and not its data, and no empty
    // PDF may be left at the target.
    const saveOutcome outcome = saveTestRun([&](const pageSaveData::saveHandler& handler) {
        pageSaveData::savePdfToPath(image, saved + QStringLiteral("/img.pdf"), handler);
    });
    EXPECT_EQ(outcome.calls, (QList<QPair<bool, bool>> { { true, false } }));
    EXPECT_FALSE(QFileInfo::exists(saved + QStringLiteral("/img.pdf")));
}

TEST(pageSaveDataNames, droppedPagesAreNamedFromTheirArchivedForm)
{
    // The names come from the page's fields and leading bytes alone, so these paths do not have to
    // exist. The archive entry loses its inner folder, "dir/p02.jpg" becoming "p02.jpg". The PDF
    // page with index 2 is offered as page 3, as the index counts from zero, and it stays a PDF
    // even with effects. Bytes that begin with the PDF signature turn "art.eps" into "art.pdf".
    const struct {
        const char* what;
        qint32 type;
        QString fullPath;
        QString enclosingPath;
        qint64 index;
        bool effects;
        QByteArray bytes;
        QString expected;
    } rows[] = {
        { "a folder file", readItemKindFolderFile, QStringLiteral("/b/p01.jpg"), QStringLiteral("/b"), 0, false, {},
            QStringLiteral("p01.jpg") },
        { "an archive entry", readItemKindArchiveEntry, QStringLiteral("dir/p02.jpg"), QStringLiteral("/b/x.cbz"), 1,
            false, {}, QStringLiteral("p02.jpg") },
        { "with effects", readItemKindArchiveEntry, QStringLiteral("dir/p02.jpg"), QStringLiteral("/b/x.cbz"), 1, true,
            {}, QStringLiteral("p02.png") },
        { "a PDF page", readItemKindPdfPage, QStringLiteral("/b/book.pdf"), QStringLiteral("/b/book.pdf"), 2, false, {},
            QStringLiteral("book_p.3.pdf") },
        { "a PDF page with effects", readItemKindPdfPage, QStringLiteral("/b/book.pdf"),
            QStringLiteral("/b/book.pdf"), 2, true, {}, QStringLiteral("book_p.3.pdf") },
        { "an EPS page's PDF bytes", readItemKindFolderFile, QStringLiteral("/b/art.eps"), QStringLiteral("/b"), 0,
            false, QByteArray("%PDF-1.4\n"), QStringLiteral("art.pdf") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ReadItemArchive page;
        page.type = row.type;
        page.fullPath = row.fullPath;
        page.enclosingPath = row.enclosingPath;
        page.indexNumber = row.index;
        page.isUsingEffects = row.effects;
        EXPECT_EQ(pageSaveData::defaultSaveFileName(page, row.bytes), row.expected);
    }
}

} // namespace
