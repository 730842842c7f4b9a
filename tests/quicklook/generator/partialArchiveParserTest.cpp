/*
 * Checks what the archive parser lists, which entry it takes as the cover and which bytes it hands
 * out for it. The thumbnail tests construct the parser directly and read its category, listing and
 * cover data afterwards; the preview tests go through initForPreviewWithPath and fetch images by
 * index with getDataFrom. The archives come from the fixture script, so names, counts and sizes
 * expected here have to be changed together with it. Other tests cover the bounds: entry count,
 * stop requests, deadlines and files that are no archive.
 */
#include "generatorFixtures.h"

#include "QVPartialArchiveParser.h"
#include "drawWebpImage.h"
#include "quicklook/archivedfile/archivedFileKeys.h"

#include "kindra.h"
#include "platform/SystemLog.h"

#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

using generatortest::fixture;

namespace {

// Keeps the parser's own order, which the sorting test relies on. An entry without a path adds an
// empty string, so the length still equals the number of listed entries.
QStringList listedNames(const QVPartialArchiveParser& parser)
{
    QStringList names;
    for (const QVariant& info : parser.totalArray())
        names.append(info.toMap().value(archivedFilePath).toString());
    return names;
}

// The cover is the first element of imageArray. Without images the result is an empty string,
// which is what the table rows with "" as the cover expect.
QString coverName(const QVPartialArchiveParser& parser)
{
    return parser.imageArray().isEmpty() ? QString()
                                         : parser.imageArray().first().toMap().value(archivedFilePath).toString();
}

TEST(partialArchiveParserTest, thumbnailPicksTheCoverByTheSharedOrder)
{
    // The cover's name and its data are expected separately, because a cover can be chosen and
    // still yield no bytes: huge-header.cbz and bomb.cbz name one but have hasData false.
    struct row {
        const char* file;
        int category;
        const char* cover;
        int kind;
        bool hasPassword;
        bool hasData;
    } rows[] = {
        { "order.cbz", kindra::zipArchiveType, "a.png", QVPartialArchiveParser::bitmapImageType, false, true },
        { "pdf-first.cbz", kindra::zipArchiveType, "000.pdf", QVPartialArchiveParser::pdfImageType, false, true },
        // A document over the bound is passed over.
        { "big-pdf.cbz", kindra::zipArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
        { "numeric.cbz", kindra::zipArchiveType, "page2.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
        { "fork.cbz", kindra::zipArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
        { "fork.cbt", kindra::otherArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
        { "sixth-encrypted.cbz", kindra::zipArchiveType, "000.jpg", QVPartialArchiveParser::bitmapImageType, false,
            true },
        // A marked zip is still searched; the caller refuses it.
        { "first-encrypted.cbz", kindra::zipArchiveType, "000.jpg", QVPartialArchiveParser::bitmapImageType, true,
            true },
        // The kind comes from the first bytes, not the extension.
        { "zip-named.cbr", kindra::zipArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
        { "cut-before-central.cbz", kindra::otherArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false,
            true },
        { "plain-rar4.cbr", kindra::rarArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
        { "plain-rar5.cbr", kindra::rarArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
        { "enc.cb7", kindra::otherArchiveType, "", QVPartialArchiveParser::noImageType, true, false },
        { "encrypted-entry-rar4.cbr", kindra::rarArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, true,
            true },
        { "encrypted-entry-rar5.cbr", kindra::rarArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, true,
            true },
        // Headers that cannot be read leave nothing to list.
        { "encrypted-headers-rar5.cbr", kindra::rarArchiveType, "", QVPartialArchiveParser::noImageType, true, false },
        { "solid-cover-last.cb7", kindra::otherArchiveType, "zz.jpg", QVPartialArchiveParser::bitmapImageType, false,
            true },
        // A cover whose header claims more pixels than any decoder takes gives no data.
        { "huge-header.cbz", kindra::zipArchiveType, "000.png", QVPartialArchiveParser::bitmapImageType, false, false },
        // An entry that inflates far past what its header says is cut off at the bound.
        { "bomb.cbz", kindra::zipArchiveType, "000.jpg", QVPartialArchiveParser::bitmapImageType, false, false },
        // Names are only text: a parent step, a NUL and 300 bytes are listed as they are.
        { "hostile-names.cbz", kindra::zipArchiveType, "../../evil.jpg", QVPartialArchiveParser::bitmapImageType, false,
            true },
        { "truncated.cbz", kindra::otherArchiveType, "001.jpg", QVPartialArchiveParser::bitmapImageType, false, true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const QVPartialArchiveParser parser(fixture(QLatin1String(r.file)), 0);
        // The category tells which reader did the work, not what the file is called: zip-named.cbr
        // counts as a zip, while cut-before-central.cbz and truncated.cbz end up with the
        // multi-format reader.
        EXPECT_EQ(parser.category(), r.category);
        EXPECT_EQ(coverName(parser), QLatin1String(r.cover));
        EXPECT_EQ(parser.imageType(), r.kind);
        // A password does not rule out a cover: first-encrypted.cbz has both a password and data,
        // while enc.cb7 has a password and neither cover nor data.
        EXPECT_EQ(parser.hasPassword(), r.hasPassword);
        EXPECT_EQ(!parser.searchResult().isEmpty(), r.hasData);
    }
}

TEST(partialArchiveParserTest, coverDataIsTheEntrysBytes)
{
    const QVPartialArchiveParser parser(fixture(QStringLiteral("order.cbz")), 0);
    EXPECT_FALSE(QImage::fromData(parser.searchResult()).isNull());
    QStringList logged;
    // The sink writes into a local list by reference, so it must be taken off again before the
    // list goes out of scope. It is set only around this one parser, and its lines are printed if
    // the check below fails.
    platform::setSystemLogSink([&logged](const QString& line) { logged.append(line); });
    const QVPartialArchiveParser solid(fixture(QStringLiteral("solid-cover-last.cb7")), 0);
    platform::setSystemLogSink({});
    // FF D8 is the marker every JPEG starts with, so the bytes begin at the start of the picture
    // and not at that of a neighbouring entry.
    EXPECT_TRUE(solid.searchResult().startsWith("\xff\xd8")) << logged.join(u'\n').toStdString();
}

TEST(partialArchiveParserTest, coversOutOfOtherArchivesAreTheirEntriesWhole)
{
    // Read in place at their declared size; the same bytes as libarchive gives in chunks.
    for (const char* file :
        { "solid-cover-last.cb7", "fork.cbt", "plain-rar4.cbr", "plain-rar5.cbr", "cut-before-central.cbz" }) {
        SCOPED_TRACE(file);
        const QString path = fixture(QLatin1String(file));
        const QVPartialArchiveParser parser(path, 0);
        const QString cover = coverName(parser);
        // An empty name would match no entry, and the pass below would run to the end without
        // finding anything to compare.
        ASSERT_FALSE(cover.isEmpty());
        // Every entry read through in chunks up to the cover: libarchive may not pass over entries of a solid block.
        QByteArray expected;
        // The callback returns true to go on to the next entry and false to end the pass once the
        // cover has been read.
        libarchiveCursor(path).list(
            [&](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read) {
                QByteArray bytes;
                // The reader delivers an entry in pieces, so they are joined here; returning true
                // asks for the next piece. The limit is the parser's own constant for the size of
                // an entry.
                read(QVPartialArchiveParser::maxEntryBytes, [&bytes](const char* data, qint64 len) {
                    bytes.append(data, qsizetype(len));
                    return true;
                });
                // Compared only after the read, so that entries before the cover are unpacked as
                // well. The cursor gives raw bytes, which are decoded as UTF-8 to match the
                // parser's name.
                if (QString::fromUtf8(info.rawName) != cover)
                    return true;
                expected = bytes;
                return false;
            });
        // If the pass missed the cover, expected would be empty and would equal an equally empty
        // result; this check keeps that from passing.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(parser.searchResult(), expected);
    }
}

TEST(partialArchiveParserTest, listingsAreSortedUnlessAMultiFormatArchiveIsLocked)
{
    // Numbers in names are compared by value, so page2.jpg comes before page10.jpg. The locked
    // enc.cb7 keeps page10.jpg first, which shows that its listing was not sorted.
    struct row {
        const char* file;
        QStringList names;
    } rows[] = {
        { "order.cbz", { "a.png", "b.jpg", "cover.pdf" } },
        { "numeric.cbz", { "page2.jpg", "page10.jpg" } },
        // The reader's own order.
        { "enc.cb7", { "page10.jpg", "page2.jpg" } },
        // Short Shift-JIS names without the UTF-8 flag, judged together.
        { "sjis.cbz", { QStringLiteral("テスト.jpg"), QStringLiteral("日本語の本/漫画の頁.jpg") } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const QVPartialArchiveParser parser(fixture(QLatin1String(r.file)), 0);
        QStringList names = listedNames(parser);
        if (QLatin1String(r.file) == QLatin1String("sjis.cbz"))
            names.sort();
        EXPECT_EQ(names, r.names);
    }
}

TEST(partialArchiveParserTest, multiFormatEntriesCarryTheirReadersProperties)
{
    const QVPartialArchiveParser tar(fixture(QStringLiteral("fork.cbt")), 0);
    ASSERT_EQ(tar.numberOfFiles(), 2);
    // Both entries carry the same name, so only the flag in the reader's own dictionary tells the
    // fork from the file. The sum must be 1: one entry with the flag and one without.
    int forks = 0;
    for (const QVariant& value : tar.totalArray()) {
        const QVariantMap info = value.toMap();
        // The fork is named after the file it belongs to.
        EXPECT_EQ(info.value(archivedFilePath).toString(), QStringLiteral("001.jpg"));
        const QVariantMap dict = info.value(tavoArchiveDict).toMap();
        ASSERT_FALSE(dict.isEmpty());
        forks += dict.value(QStringLiteral("isResourceFork")).toBool() ? 1 : 0;
    }
    EXPECT_EQ(forks, 1);
    const QVPartialArchiveParser cut(fixture(QStringLiteral("cut-before-central.cbz")), 0);
    ASSERT_EQ(cut.numberOfFiles(), 2);
    // The dictionary comes with entries of the multi-format reader, so its presence shows that the
    // cut zip was listed by that reader.
    EXPECT_TRUE(cut.totalArray().first().toMap().contains(tavoArchiveDict));
}

TEST(partialArchiveParserTest, previewCollectsOneMoreThanTheMaximum)
{
    const auto parser = QVPartialArchiveParser::initForPreviewWithPath(fixture(QStringLiteral("thirty.cbz")), 20);
    // A maximum of 20 collects 21 images, which tells a caller that there are more than it shows.
    // Valid indexes are therefore 0 to 20, and 21 gives null data. The file count is not limited
    // by the maximum and stays at 30.
    ASSERT_EQ(parser->numberOfImages(), 21);
    EXPECT_EQ(parser->numberOfFiles(), 30);
    EXPECT_FALSE(QImage::fromData(parser->getDataFrom(20)).isNull());
    EXPECT_TRUE(parser->getDataFrom(21).isNull());
    const auto locked = QVPartialArchiveParser::initForPreviewWithPath(fixture(QStringLiteral("enc.cb7")), 20);
    EXPECT_TRUE(locked->hasPassword());
    EXPECT_EQ(locked->numberOfImages(), 0);
    // The names can still be listed although the contents are locked: two files, but no image
    // collected.
    EXPECT_EQ(locked->numberOfFiles(), 2);
}

TEST(partialArchiveParserTest, previewOfASolidArchiveReadsItsImages)
{
    const auto parser
        = QVPartialArchiveParser::initForPreviewWithPath(fixture(QStringLiteral("solid-cover-last.cb7")), 20);
    ASSERT_EQ(parser->numberOfImages(), 1);
    // Checks the JPEG start marker, since the image is the last entry of a solid block and the
    // data before it has to be unpacked first.
    EXPECT_TRUE(parser->getDataFrom(0).startsWith("\xff\xd8"));
}

TEST(partialArchiveParserTest, webpEntriesComeOutAsPngAndUndecodableOnesAsNothing)
{
    const auto parser = QVPartialArchiveParser::initForPreviewWithPath(fixture(QStringLiteral("webp-inside.cbz")), 20);
    // Both entries are collected by name, the undecodable one too; whether an image can be decoded
    // shows only when its data is fetched.
    ASSERT_EQ(parser->numberOfImages(), 2);
    // Without a converter the stored bytes come out; the preview sets the drawing code's PNG conversion.
    EXPECT_TRUE(parser->getDataFrom(0).startsWith("RIFF"));
    // The converter acts at fetch time: index 0 gave the stored RIFF bytes before, and the same
    // call gives PNG now, so it may be set after the parser was made.
    parser->setWebpConverter(&drawWebpImage::convertToPNGDataFromWebpData);
    const QByteArray png = parser->getDataFrom(0);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png).size(), QSize(100, 50));
    // Once a converter is set, a failed conversion gives null data and not the stored bytes.
    EXPECT_TRUE(parser->getDataFrom(1).isNull());
}

TEST(partialArchiveParserTest, hostileNamesAreListedAsText)
{
    const QVPartialArchiveParser parser(fixture(QStringLiteral("hostile-names.cbz")), 0);
    const QStringList names = listedNames(parser);
    // With its extension the name has 304 characters, more than the 255 bytes common file systems
    // allow, so this also shows that it is not shortened.
    EXPECT_TRUE(names.contains(QString(300, u'n') + QStringLiteral(".jpg")));
    EXPECT_TRUE(names.contains(QStringLiteral("../../evil.jpg")));
    EXPECT_EQ(names.size(), 4);
}

TEST(partialArchiveParserTest, listingsStopAtTheEntryBound)
{
    const QVPartialArchiveParser parser(fixture(QStringLiteral("many.cbz")), 0);
    // The count lands exactly on maxEntries, and no cover data is given for such an archive.
    EXPECT_EQ(parser.numberOfFiles(), QVPartialArchiveParser::maxEntries);
    EXPECT_TRUE(parser.searchResult().isNull());
}

TEST(partialArchiveParserTest, aStopHalfWayThroughASolidCoverReadEndsWithNoData)
{
    // The stop test is asked while listing and then between entries and chunks of the cover's pass: it turns
    // true half-way through that pass.
    int asked = 0;
    QElapsedTimer sinceStop;
    const auto stop = [&] {
        // The clock starts at the 20th question, and every later one is answered with true as
        // well, so the parser cannot miss the stop. If fewer than 20 were asked, the timer would
        // stay invalid and the assertion below would fail.
        if (++asked == 20)
            sinceStop.start();
        return asked >= 20;
    };
    const QVPartialArchiveParser parser(fixture(QStringLiteral("solid-cover-last.cb7")), 0, stop);
    ASSERT_TRUE(sinceStop.isValid());
    // Measures from the first true answer to the end of the constructor, so it bounds how long the
    // parser may go on working after a stop.
    EXPECT_LT(sinceStop.elapsed(), 100);
    EXPECT_TRUE(parser.wasStopped());
    EXPECT_TRUE(parser.searchResult().isNull());
    // A deadline already past ends the work the same way.
    const QVPartialArchiveParser late(fixture(QStringLiteral("solid-cover-last.cb7")), 0, {}, QDeadlineTimer(0));
    EXPECT_TRUE(late.searchResult().isNull());
    EXPECT_TRUE(late.wasStopped());
}

TEST(partialArchiveParserTest, filesThatAreNoArchiveGiveNothing)
{
    // One name is a file whose content is no archive, the other a path with nothing behind it.
    // Both leave a usable parser with an empty listing and null data.
    for (const char* name : { "not-webp.webp", "no-such-file.cbz" }) {
        const QVPartialArchiveParser parser(fixture(QLatin1String(name)), 0);
        EXPECT_EQ(parser.numberOfFiles(), 0) << name;
        EXPECT_TRUE(parser.searchResult().isNull()) << name;
    }
}

} // namespace
