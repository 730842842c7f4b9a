/*
 * Tests mapping a stored zip entry straight from its file, and the archive reader that gives
 * covers. makeZip() writes archives byte by byte, so that a single field can be made wrong while
 * the rest stays valid; writeFile() puts the result on disk. The first test walks through such
 * variations and expects either the exact bytes or no mapping. The second checks what the parser
 * returns for a sound cover and for one with a wrong checksum.
 */
#include "QVPartialArchiveParser.h"
#include "storedZipEntry.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// One entry of a zip the test writes byte by byte, with the faults a downloaded file can have.
struct zipEntry {
    QByteArray name {};
    QByteArray data {};
    quint16 method = 0;
    quint16 flags = 0;
    QByteArray localExtra {}; // the local header's own extra field, which the directory does not repeat
    bool zip64 = false; // sizes and offset in the directory's zip64 extra
    bool wrongCrc = false;
};

// Faults and variations that concern the whole archive. The defaults give a plain, valid one.
struct zipShape {
    QByteArray prefix {}; // bytes before the archive that its offsets do not count
    QByteArray comment {};
    bool zip64End = false;
    quint32 localOffsetShift = 0; // added to every recorded local header offset
    qsizetype cutAtEnd = 0; // bytes removed from the end of the last entry's data (the directory is kept)
};

// Zip numbers are little-endian, so the low byte goes first: 0x1234 is written as 34 12. Higher
// bits are dropped.
void put16(QByteArray& out, quint32 value)
{
    out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put64(QByteArray& out, quint64 value)
{
    put32(out, quint32(value & 0xffffffffu));
    put32(out, quint32(value >> 32));
}

// Writes a local header and data for each entry while gathering the directory separately, then
// appends the directory and the end records. The data is written as it is whatever the method
// says, so an entry marked as compressed only carries the mark.
QByteArray makeZip(const QList<zipEntry>& entries, const zipShape& shape = {})
{
    QByteArray archive;
    QByteArray directory;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const zipEntry& e = entries[i];
        quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        // The changed value goes into both the local header and the directory, so the two agree
        // and only the data contradicts them.
        if (e.wrongCrc)
            crc ^= 0x5a5a5a5au;
        // Taken before the header is appended, so it is the header's own position. The prefix is
        // added only on return and is not counted.
        const auto localOffset = quint32(archive.size()) + shape.localOffsetShift;
        archive += QByteArray("PK\x03\x04", 4);
        put16(archive, 20);
        put16(archive, e.flags);
        put16(archive, e.method);
        put32(archive, 0); // time and date
        put32(archive, crc);
        put32(archive, quint32(e.data.size()));
        put32(archive, quint32(e.data.size()));
        put16(archive, quint32(e.name.size()));
        put16(archive, quint32(e.localExtra.size()));
        archive += e.name + e.localExtra;
        // Only the last entry is shortened, and both of its headers keep the full size, so its
        // recorded data runs on into the directory.
        archive += i == entries.size() - 1 ? e.data.left(e.data.size() - shape.cutAtEnd) : e.data;

        QByteArray extra;
        if (e.zip64) {
            // The zip64 extra field has the id 1 and a length of 24: three 8-byte values, in the
            // order full size, compressed size, local header offset.
            put16(extra, 1);
            put16(extra, 24);
            put64(extra, quint64(e.data.size()));
            put64(extra, quint64(e.data.size()));
            put64(extra, localOffset);
        }
        directory += QByteArray("PK\x01\x02", 4);
        put16(directory, 45);
        put16(directory, 45);
        put16(directory, e.flags);
        put16(directory, e.method);
        put32(directory, 0);
        put32(directory, crc);
        // All bits set in a 32-bit field says that the real value is in the zip64 extra field.
        put32(directory, e.zip64 ? 0xffffffffu : quint32(e.data.size()));
        put32(directory, e.zip64 ? 0xffffffffu : quint32(e.data.size()));
        put16(directory, quint32(e.name.size()));
        put16(directory, quint32(extra.size()));
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, e.zip64 ? 0xffffffffu : localOffset);
        directory += e.name + extra;
    }
    const auto directoryOffset = quint32(archive.size());
    archive += directory;
    if (shape.zip64End) {
        // The locator written after this record points back to it, so the position is noted before
        // anything is appended.
        const auto end64Offset = quint64(archive.size());
        archive += QByteArray("PK\x06\x06", 4);
        // The size counts what follows this field: 2 + 2 + 4 + 4 bytes and four 8-byte values make
        // 44.
        put64(archive, 44);
        put16(archive, 45);
        put16(archive, 45);
        put32(archive, 0);
        put32(archive, 0);
        put64(archive, quint64(entries.size()));
        put64(archive, quint64(entries.size()));
        put64(archive, quint64(directory.size()));
        put64(archive, directoryOffset);
        archive += QByteArray("PK\x06\x07", 4);
        put32(archive, 0);
        put64(archive, end64Offset);
        put32(archive, 1);
    }
    archive += QByteArray("PK\x05\x06", 4);
    put16(archive, 0);
    put16(archive, 0);
    // With zip64 end records the counts, size and offset here are filled with set bits, which
    // sends a reader to the zip64 record.
    put16(archive, shape.zip64End ? 0xffff : quint32(entries.size()));
    put16(archive, shape.zip64End ? 0xffff : quint32(entries.size()));
    put32(archive, shape.zip64End ? 0xffffffffu : quint32(directory.size()));
    put32(archive, shape.zip64End ? 0xffffffffu : directoryOffset);
    put16(archive, quint32(shape.comment.size()));
    archive += shape.comment;
    return shape.prefix + archive;
}

// The file is closed when it goes out of scope, so the bytes are written out before a caller opens
// the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A real JPEG, so that the reader's header check accepts it as a cover.
QByteArray jpegCover()
{
    QImage image(64, 96, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Each row asks for an entry by index, name and size, and differs from a good request in the file
// or in the listing. In the row with data cut short, the page is recorded as 70003 bytes but only
// 69003 are there.
TEST(storedZipEntryTest, aStoredEntryIsMappedOnlyWhenTheFileAgreesWithTheListing)
{
    const QByteArray page = QByteArray(70000, 'p') + "end";
    const QByteArray cover = QByteArray("cover bytes ") + QByteArray(5000, 'c');
    const QList<zipEntry> plain = { { "cover.jpg", cover }, { "p1.jpg", page } };
    struct row {
        const char* what;
        QByteArray archive;
        qint64 index;
        QByteArray name;
        qint64 size;
        QByteArray expected; // null: not mapped
        // Compared only for rows that are mapped.
        bool intact = true;
    } rows[] = {
        { "the first entry", makeZip(plain), 0, "cover.jpg", cover.size(), cover },
        // The data starts after the local header's own extra field, which may differ from the directory's.
        { "a later entry with a local extra field",
            makeZip({ { "cover.jpg", cover }, { "p1.jpg", page, 0, 0, QByteArray(37, 'x') } }), 1, "p1.jpg",
            page.size(), page },
        { "an archive comment", makeZip(plain, { {}, "a comment PK\x05\x06 inside" }), 1, "p1.jpg", page.size(),
            page },
        { "zip64 records", makeZip({ { "cover.jpg", cover, 0, 0, {}, true } }, { {}, {}, true }), 0, "cover.jpg",
            cover.size(), cover },
        { "compressed", makeZip({ { "cover.jpg", cover, 8 } }), 0, "cover.jpg", cover.size(), {} },
        { "encrypted", makeZip({ { "cover.jpg", cover, 0, 1 } }), 0, "cover.jpg", cover.size(), {} },
        // Mapped, and checked while it is decoded.
        { "a CRC that does not match", makeZip({ { "cover.jpg", cover, 0, 0, {}, false, true } }), 0, "cover.jpg",
            cover.size(), cover, false },
        { "another name at that position", makeZip(plain), 0, "p1.jpg", cover.size(), {} },
        { "another size than listed", makeZip(plain), 0, "cover.jpg", cover.size() + 1, {} },
        { "a position past the directory", makeZip(plain), 2, "cover.jpg", cover.size(), {} },
        { "a local header offset past the end", makeZip(plain, { {}, {}, false, 0x7fff0000u }), 0, "cover.jpg",
            cover.size(), {} },
        // Offsets that do not count the bytes before the archive point at the wrong place.
        { "bytes before the archive", makeZip(plain, { QByteArray(100, 'j') }), 0, "cover.jpg", cover.size(), {} },
        { "data cut short", makeZip(plain, { {}, {}, false, 0, 1000 }), 1, "p1.jpg", page.size(), {} },
        { "no archive", QByteArray(300, 'z'), 0, "cover.jpg", cover.size(), {} },
        { "an empty file", QByteArray(), 0, "cover.jpg", cover.size(), {} },
    };
    const QTemporaryDir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QString path = writeFile(dir, QStringLiteral("book.cbz"), r.archive);
        const auto entry = storedZipEntry::map(path, r.index, r.name, r.size);
        if (r.expected.isNull()) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->bytes(), r.expected);
        // A wrong checksum does not prevent the mapping; it shows only here, so code using the
        // bytes has to ask for it separately.
        EXPECT_EQ(entry->intact(), r.intact);
    }
}

// In the first row the cover is the second entry in the file but the first by name, and the other
// entry is not an image, so returning the wrong one would be noticed.
TEST(storedZipEntryTest, theReaderGivesAStoredCoverFromTheFileAndRefusesADamagedOne)
{
    const QByteArray cover = jpegCover();
    struct row {
        const char* what;
        QList<zipEntry> entries;
        bool hasData;
    } rows[] = {
        { "stored", { { "b.jpg", QByteArray(4000, 'b') }, { "a.jpg", cover } }, true },
        { "stored, damaged", { { "a.jpg", cover, 0, 0, {}, false, true } }, false },
    };
    const QTemporaryDir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QString path = writeFile(dir, QStringLiteral("book.cbz"), makeZip(r.entries));
        const QVPartialArchiveParser parser(path, 0);
        // The damaged cover is still recognised as a bitmap, since its header bytes are unchanged;
        // only its data is withheld.
        EXPECT_EQ(parser.imageType(), QVPartialArchiveParser::bitmapImageType);
        EXPECT_EQ(parser.coverIsIntact(), r.hasData);
        if (r.hasData)
            EXPECT_EQ(parser.searchResult(), cover);
        else
            EXPECT_TRUE(parser.searchResult().isEmpty());
    }
}

} // namespace
