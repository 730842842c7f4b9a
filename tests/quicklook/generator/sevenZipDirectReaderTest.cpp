/*
 * Tests the direct 7z reader against libarchive, which serves as the reference for both the entry
 * list and the bytes. Archives are packed by the external 7z program from generated members, so
 * the tests skip themselves where it is not installed. The first tests cover sound archives and
 * refused requests; the later ones damage an archive byte by byte, first leaving its checksums
 * alone and then recomputing them so that the changed header gets past them.
 */
#include "sevenZipDirectReader.h"

#include "document/archives/libarchiveCursor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

using outcome = sevenZipDirectReader::outcome;

// A fixed seed gives the same bytes on every run, and bytes that hardly compress. The word count
// is rounded up, so a size that is not a multiple of 4 is still covered: 10 bytes take 10 / 4 + 1
// = 3 words, of which the first 10 bytes are used.
QByteArray noise(quint32 seed, qsizetype size)
{
    QRandomGenerator random(seed);
    std::vector<quint32> words(size_t(size / 4 + 1));
    random.fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), size);
}

// The lines repeat after 37, which is what makes them compress well. The loop overshoots by part
// of a line and truncate() brings the array to the exact size.
QByteArray text(qsizetype size)
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "line " + QByteArray::number(line % 37) + " of a page that compresses well\n";
    bytes.truncate(size);
    return bytes;
}

struct member {
    QString name;
    QByteArray bytes; // a null array makes a folder
};

// The members a book can hold: pages of noise (stored chunks), text (compressed chunks), a page that starts
// with what ends the one before it (compressed chunks reaching back into stored ones), a folder and an empty
// file (entries without data), the cover last in the stream.
std::vector<member> bookMembers()
{
    const QByteArray second = noise(2, 700 * 1024);
    return {
        { QStringLiteral("a01.bin"), noise(1, 300 * 1024) },
        { QStringLiteral("a02.bin"), second },
        { QStringLiteral("a03.txt"), text(200 * 1024) },
        { QStringLiteral("a04.bin"), text(40 * 1024) + noise(4, 500 * 1024) },
        { QStringLiteral("a05.bin"), second.right(120 * 1024) + noise(5, 64 * 1024) },
        { QStringLiteral("a06.bin"), noise(6, 128 * 1024) },
        { QStringLiteral("empty.txt"), QByteArray("") },
        { QStringLiteral("sub"), QByteArray() },
        { QStringLiteral("sub/a07.txt"), text(30 * 1024) },
        { QStringLiteral("zz-cover.jpg"), noise(9, 1024 * 1024) },
    };
}

// Writes the members into a folder and packs them with the 7z program; the archive's path, or empty.
QString makeArchive(
    const QTemporaryDir& dir, const QString& name, const std::vector<member>& members, const QStringList& options)
{
    const QString work = dir.filePath(name + QStringLiteral(".files"));
    QDir().mkpath(work);
    QStringList names;
    for (const member& m : members) {
        // Null and empty differ here: QByteArray("") is empty but not null, so empty.txt is
        // written as a file, while a default QByteArray makes a folder.
        if (m.bytes.isNull()) {
            QDir(work).mkpath(m.name);
            continue;
        }
        QFile file(work + u'/' + m.name);
        if (!file.open(QIODevice::WriteOnly) || file.write(m.bytes) != m.bytes.size())
            return {};
        names.append(m.name);
    }
    // Folders are skipped in the loop above, so the one folder is named here. Each member list
    // therefore needs a "sub" entry, or 7z would be given a name that does not exist. Named
    // explicitly, the folder gets an entry even when it is empty.
    names.append(QStringLiteral("sub"));
    const QString archive = dir.filePath(name);
    QProcess packer;
    packer.setWorkingDirectory(work);
    packer.start(QStringLiteral("7z"),
        QStringList { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y") } + options
            + QStringList { archive, QStringLiteral("--") } + names);
    // A packer that does not start, takes longer than two minutes, crashes or returns an error
    // code gives an empty path, which the tests assert against.
    if (!packer.waitForFinished(120000) || packer.exitStatus() != QProcess::NormalExit || packer.exitCode() != 0)
        return {};
    return archive;
}

// An entry as libarchive reports it. The index and name together are what the direct reader is
// later asked for, and the size sets the room it gets.
struct listedEntry {
    qint64 index = 0;
    QString name;
    qint64 size = 0;
    bool isDirectory = false;
};

std::vector<listedEntry> listEntries(const QString& path)
{
    std::vector<listedEntry> out;
    libarchiveCursor cursor(path);
    cursor.list([&out](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader&) {
        out.push_back({ info.index, info.utf8Name, info.size, info.isDirectory });
        return true;
    });
    return out;
}

// The bytes stay empty unless the result is read, so a caller must look at the result first.
struct directRead {
    outcome result = outcome::unsupported;
    QByteArray bytes;
};

// Reads one entry into a buffer of exactly the allowed room. A negative capacity means the listed
// size; a test passes a smaller one to provoke a refusal.
directRead readDirectly(const QString& path, const listedEntry& e, qint64 capacity = -1)
{
    directRead r;
    const qint64 room = capacity >= 0 ? capacity : e.size;
    // At least one byte is allocated, so the reader gets a real pointer even when the room is 0.
    std::vector<char> buffer(size_t(std::max<qint64>(room, 1)));
    // Starting at -1 makes a reader that reports success without setting the length fail the check
    // below.
    qint64 length = -1;
    r.result = sevenZipDirectReader::readEntry(path, e.index, e.name, buffer.data(), room, &length);
    if (r.result == outcome::read) {
        EXPECT_GE(length, 0);
        EXPECT_LE(length, room);
        // The checks above do not stop the test, so the length is clamped to keep a wrong one from
        // reading past the buffer.
        r.bytes = QByteArray(buffer.data(), qsizetype(std::clamp<qint64>(length, 0, room)));
    }
    return r;
}

bool has7z()
{
    return !QStandardPaths::findExecutable(QStringLiteral("7z")).isEmpty();
}

TEST(sevenZipDirectReaderTest, readsWhatLibarchiveReadsOrLeavesTheEntryToIt)
{
    if (!has7z())
        GTEST_SKIP() << "the 7z program is not installed";
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct row {
        const char* name;
        QStringList options;
        bool allDirect; // every entry with data is read without libarchive
    } rows[] = {
        // The common book: one solid block, fast compression, the header compressed.
        { "solid.7z", { QStringLiteral("-ms=on"), QStringLiteral("-mx=1"), QStringLiteral("-mqs=off") }, true },
        { "plain-header.7z",
            { QStringLiteral("-ms=on"), QStringLiteral("-mx=1"), QStringLiteral("-mqs=off"),
                QStringLiteral("-mhc=off") },
            true },
        { "stored.7z", { QStringLiteral("-mx=0") }, true },
        { "one-block-per-file.7z", { QStringLiteral("-ms=off"), QStringLiteral("-mx=1") }, true },
        // A large dictionary: compressed chunks continue each other's state; what cannot be rebuilt is left.
        { "strong.7z", { QStringLiteral("-ms=on"), QStringLiteral("-mx=7") }, false },
        // LZMA, not LZMA2: no stored chunks to skip.
        { "lzma.7z", { QStringLiteral("-m0=LZMA"), QStringLiteral("-mx=1") }, false },
        // A filter before the coder.
        { "filtered.7z", { QStringLiteral("-mf=Delta:4"), QStringLiteral("-mx=1") }, false },
        // Encrypted data, names in the clear.
        { "encrypted.7z", { QStringLiteral("-pSECRET"), QStringLiteral("-mx=1") }, false },
    };
    const std::vector<member> members = bookMembers();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString archive = makeArchive(dir, QLatin1String(r.name), members, r.options);
        ASSERT_FALSE(archive.isEmpty());
        const std::vector<listedEntry> entries = listEntries(archive);
        // Folders and empty files count as entries too, so all ten members must be listed.
        ASSERT_EQ(entries.size(), members.size());
        int direct = 0;
        for (const listedEntry& e : entries) {
            SCOPED_TRACE(e.name.toStdString());
            if (e.isDirectory || e.size == 0)
                continue;
            const directRead got = readDirectly(archive, e);
            libarchiveCursor::readError error = libarchiveCursor::readError::none;
            // The limit of 1 GiB is far above the largest member, so it never cuts the reference
            // short.
            const QByteArray expected = libarchiveCursor(archive).readAll(e.index, qint64(1) << 30, &error);
            if (got.result == outcome::read) {
                ++direct;
                EXPECT_EQ(error, libarchiveCursor::readError::none);
                EXPECT_TRUE(got.bytes == expected);
            } else {
                // Declining an entry is allowed where the row does not promise direct reads,
                // because libarchive can still take over. Calling a sound archive damaged is an
                // error in every row.
                EXPECT_NE(got.result, outcome::damaged) << "a sound archive reported damaged";
                EXPECT_FALSE(r.allDirect);
            }
        }
        // For these three kinds the reader must decline every entry. The strong.7z row is left out
        // on purpose: some of its entries may be read and others declined, and both count as
        // correct.
        if (std::strcmp(r.name, "encrypted.7z") == 0 || std::strcmp(r.name, "filtered.7z") == 0
            || std::strcmp(r.name, "lzma.7z") == 0) {
            EXPECT_EQ(direct, 0);
        }
    }
}

// Each request differs from a good one in a single respect, so the outcome shows which condition
// refused it. The cover is used because it lies last in the stream.
TEST(sevenZipDirectReaderTest, anEntryLargerThanTheRoomOrUnderAnotherNameIsNotRead)
{
    if (!has7z())
        GTEST_SKIP() << "the 7z program is not installed";
    const QTemporaryDir dir;
    const QString archive = makeArchive(dir, QStringLiteral("book.7z"), bookMembers(),
        { QStringLiteral("-ms=on"), QStringLiteral("-mx=1"), QStringLiteral("-mqs=off") });
    ASSERT_FALSE(archive.isEmpty());
    const std::vector<listedEntry> entries = listEntries(archive);
    ASSERT_FALSE(entries.empty());
    const listedEntry cover = entries.back();
    ASSERT_EQ(cover.name, QStringLiteral("zz-cover.jpg"));
    // One byte too little room is enough for a refusal.
    EXPECT_EQ(readDirectly(archive, cover, cover.size - 1).result, outcome::tooLarge);
    listedEntry renamed = cover;
    renamed.name = QStringLiteral("other.jpg");
    EXPECT_EQ(readDirectly(archive, renamed).result, outcome::unsupported);
    listedEntry beyond = cover;
    // Indexes start at 0, so with ten entries the index 10 is the first one past the end.
    beyond.index = qint64(entries.size());
    EXPECT_EQ(readDirectly(archive, beyond).result, outcome::unsupported);
    // Asked to stop, it stops.
    std::vector<char> buffer(size_t(cover.size));
    qint64 length = 0;
    // The last argument is asked whether to go on; here it says no from the start, although
    // everything else in the call is valid.
    EXPECT_EQ(sevenZipDirectReader::readEntry(
                  archive, cover.index, cover.name, buffer.data(), cover.size, &length, [] { return false; }),
        outcome::stopped);
    // Not a 7z archive at all.
    QFile other(dir.filePath(QStringLiteral("not.7z")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(text(4096));
    other.close();
    EXPECT_EQ(readDirectly(other.fileName(), cover).result, outcome::unsupported);
    EXPECT_EQ(readDirectly(dir.filePath(QStringLiteral("missing.7z")), cover).result, outcome::unsupported);
}

// Callers reuse the same name, so each damaged copy replaces the one before it and the folder does
// not fill up. A failed write gives an empty path.
QString writeCopy(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// Cut short or with bytes changed anywhere, an archive gives an entry's own bytes or no bytes, never a crash.
TEST(sevenZipDirectReaderTest, damagedArchivesGiveTheEntryOrNothing)
{
    if (!has7z())
        GTEST_SKIP() << "the 7z program is not installed";
    const QTemporaryDir dir;
    std::vector<member> members = {
        { QStringLiteral("a01.bin"), noise(1, 100 * 1024) },
        { QStringLiteral("a02.txt"), text(40 * 1024) },
        { QStringLiteral("a03.bin"), text(10 * 1024) + noise(3, 80 * 1024) },
        { QStringLiteral("sub"), QByteArray() },
        { QStringLiteral("zz-cover.jpg"), noise(9, 100 * 1024) },
    };
    // The header is tested packed and plain, since a changed byte takes a different path through
    // the reader in each case.
    for (const bool compressedHeader : { true, false }) {
        SCOPED_TRACE(compressedHeader ? "compressed header" : "plain header");
        QStringList options { QStringLiteral("-ms=on"), QStringLiteral("-mx=1"), QStringLiteral("-mqs=off") };
        if (!compressedHeader)
            options.append(QStringLiteral("-mhc=off"));
        const QString archive
            = makeArchive(dir, compressedHeader ? QStringLiteral("c.7z") : QStringLiteral("p.7z"), members, options);
        ASSERT_FALSE(archive.isEmpty());
        QFile source(archive);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray original = source.readAll();
        std::vector<listedEntry> entries = listEntries(archive);
        std::vector<QByteArray> expected;
        // Folders get an empty placeholder, which keeps this list in step with the entries by
        // index.
        for (const listedEntry& e : entries)
            expected.push_back(e.isDirectory ? QByteArray() : libarchiveCursor(archive).readAll(e.index, 1 << 30));
        // Tries each file entry, as listed from the undamaged archive, on a damaged copy. With
        // mayRead false no entry may be read at all. With it true a read is allowed, but only if
        // it gives the original bytes.
        const auto check = [&](const QString& path, bool mayRead) {
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].isDirectory)
                    continue;
                const directRead got = readDirectly(path, entries[i]);
                if (got.result == outcome::read) {
                    EXPECT_TRUE(mayRead);
                    EXPECT_TRUE(got.bytes == expected[i]) << entries[i].name.toStdString();
                }
            }
        };
        // The header ends the file: any cut loses it.
        for (const qsizetype keep : { qsizetype(0), qsizetype(6), qsizetype(31), qsizetype(32), qsizetype(100),
                 original.size() / 2, original.size() - 40, original.size() - 1 }) {
            SCOPED_TRACE(keep);
            // The lengths cover an empty file, the bare signature, one byte less than the 32-byte
            // start header, exactly that header, and cuts inside the stream and the final header.
            check(writeCopy(dir, QStringLiteral("cut.7z"), original.left(keep)), false);
        }
        // A byte changed anywhere: in the stream the entries' checksums catch it, in the header its own. Every
        // byte of the start header and of the header, a sample of the stream's.
        quint64 headerOffset = 0;
        // The start header holds the header's offset as eight little-endian bytes from position
        // 12, so the loop goes from the highest byte down. The offset counts from the end of the
        // 32-byte start header: the bytes 10 27 followed by zeros are 0x2710 = 10000, which puts
        // the header at 10032.
        for (int i = 7; i >= 0; --i)
            headerOffset = (headerOffset << 8) | quint8(original[12 + i]);
        const qsizetype headerStart = qsizetype(32 + headerOffset);
        ASSERT_LT(headerStart, original.size());
        // About 60 positions sample the stream: with the header at 240000 the step is 4000. The
        // minimum of 1 keeps the loop moving for a very small archive.
        const qsizetype step = std::max<qsizetype>(1, headerStart / 60);
        // Sampling stops exactly at headerStart because of the std::min, so no header byte is
        // stepped over.
        for (qsizetype at = 0; at < original.size();
             at = (at < 32 || at >= headerStart) ? at + 1 : std::min(at + step, headerStart)) {
            SCOPED_TRACE(at);
            QByteArray changed = original;
            // XOR with a value other than 0 changes the byte whatever it was.
            changed[at] = char(changed[at] ^ 0x5A);
            // Reading is allowed here, since the changed byte may not affect the entry being read,
            // for example when it lies in a later one.
            check(writeCopy(dir, QStringLiteral("changed.7z"), changed), true);
        }
    }
}

// A header whose checksum was made to match after it was changed: the reader keeps to its bounds.
TEST(sevenZipDirectReaderTest, aChangedHeaderWithAMatchingChecksumIsReadWithinBounds)
{
    if (!has7z())
        GTEST_SKIP() << "the 7z program is not installed";
    const QTemporaryDir dir;
    const std::vector<member> members = {
        { QStringLiteral("a01.bin"), noise(1, 20 * 1024) },
        { QStringLiteral("a02.txt"), text(10 * 1024) },
        { QStringLiteral("sub"), QByteArray() },
        { QStringLiteral("zz-cover.jpg"), noise(9, 20 * 1024) },
    };
    const QString archive = makeArchive(dir, QStringLiteral("p.7z"), members,
        { QStringLiteral("-ms=on"), QStringLiteral("-mx=1"), QStringLiteral("-mhc=off") });
    ASSERT_FALSE(archive.isEmpty());
    QFile source(archive);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray original = source.readAll();
    const std::vector<listedEntry> entries = listEntries(archive);
    // Reads eight little-endian bytes. The start header has the header's offset at 12 and its size
    // at 20.
    const auto little64 = [&original](int at) {
        quint64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | quint8(original[at + i]);
        return v;
    };
    const qsizetype headerStart = qsizetype(32 + little64(12));
    const qsizetype headerSize = qsizetype(little64(20));
    // The header must reach exactly to the end of the file, because the code below splits the
    // archive into what precedes headerStart and the header itself.
    ASSERT_EQ(headerStart + headerSize, original.size());
    // Rebuilds the archive around another header and makes the start header agree with it. The
    // order matters: the header's checksum at 28 and its size at 20 are written first, because the
    // start header's own checksum at 8 covers the 20 bytes from 12 to 31, which include both.
    const auto withHeader = [&](const QByteArray& header) {
        QByteArray out = original.left(headerStart) + header;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(header.constData()), uInt(header.size())));
        for (int i = 0; i < 4; ++i)
            out[28 + i] = char((crc >> (8 * i)) & 0xff);
        const quint64 size = quint64(header.size());
        for (int i = 0; i < 8; ++i)
            out[20 + i] = char((size >> (8 * i)) & 0xff);
        const quint32 startCrc = quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + 12), 20));
        for (int i = 0; i < 4; ++i)
            out[8 + i] = char((startCrc >> (8 * i)) & 0xff);
        return out;
    };
    const QByteArray header = original.right(headerSize);
    for (qsizetype at = 0; at < headerSize; ++at) {
        // Besides a flipped low bit, the values aim at 7z's variable-length numbers, where the
        // leading bits of the first byte tell how many more follow: none for 0x00, one for 0x80,
        // eight for 0xFF. Changed counts and sizes are thus likely to become huge or run past the
        // header's end.
        for (const quint8 value : { quint8(header[at] ^ 0x01), quint8(0x00), quint8(0xFF), quint8(0x80) }) {
            SCOPED_TRACE(at);
            QByteArray changed = header;
            changed[at] = char(value);
            const QString path = writeCopy(dir, QStringLiteral("changed.7z"), withHeader(changed));
            for (const listedEntry& e : entries) {
                // The result is not checked, because a changed header with matching checksums can
                // describe other data without being invalid.
                if (!e.isDirectory)
                    readDirectly(path, e); // bounds are checked inside; sanitizers catch a stray read
            }
        }
        // Cut short at every byte.
        const QString path = writeCopy(dir, QStringLiteral("short.7z"), withHeader(header.left(at)));
        for (const listedEntry& e : entries) {
            if (!e.isDirectory) {
                // The checksums and size match the shortened header, so only parsing it can reveal
                // that it is incomplete. The first round leaves a header of no bytes.
                EXPECT_NE(readDirectly(path, e).result, outcome::read);
            }
        }
    }
}

} // namespace
