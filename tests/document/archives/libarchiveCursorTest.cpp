/*
 * Compares the ways of getting an entry's bytes out of a libarchiveCursor: in chunks through a
 * sink, in place into a buffer, and later by index with readAll. The chunked read of a listing is
 * the reference the other two must match. A listing calls back per entry, and the callback returns
 * true to go on or false to end it. Results are copied into local vectors during the callback and
 * compared once the listing is over.
 */
#include "archiveTestSupport.h"

#include "document/archives/libarchiveCursor.h"

#include <vector>

using namespace archivetest;

namespace {

using readError = libarchiveCursor::readError;

// What one entry of a listing gives read in place with room for its declared size plus extra bytes.
struct inPlace {
    // No row expects notFound, so a result that was never filled in cannot pass.
    readError error = readError::notFound;
    QByteArray bytes;
};

} // namespace

TEST(libarchiveCursor, anEntryReadInPlaceHasTheBytesOfItsChunks)
{
    struct row {
        const char* file;
        qint64 extra; // room beyond the declared size
        readError error;
    } rows[] = {
        { "solid.cb7", 0, readError::none },
        { "solid.cb7", 100, readError::none },
        { "solid.cb7", -1, readError::tooLarge },
        { "nonsolid.cb7", 0, readError::none },
        { "book.tar", 0, readError::none },
        { "book.tar", -1, readError::tooLarge },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " extra " + std::to_string(r.extra));
        const libarchiveCursor cursor(fixture(QLatin1String(r.file)));
        std::vector<QByteArray> chunked;
        std::vector<inPlace> placed;
        // Every file entry twice over: once in chunks, once in place (each on a listing of its own).
        cursor.list([&](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read) {
            // Both listings skip the same entries, which keeps placed[i] and chunked[i] on one
            // entry. An empty entry would also ask for a room of -1 bytes in the rows with extra
            // -1.
            if (info.isDirectory || info.size == 0)
                return true;
            QByteArray bytes;
            EXPECT_EQ(read(info.size + 1, [&bytes](const char* data, qint64 len) {
                bytes.append(data, qsizetype(len));
                return true;
            }),
                readError::none);
            chunked.push_back(bytes);
            return true;
        });
        cursor.list([&](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read) {
            if (info.isDirectory || info.size == 0)
                return true;
            // The filler makes bytes the read did not write stand out. With extra 100 the tail
            // stays filler and is cut off by length; with -1 the room is one byte short, which
            // must give tooLarge.
            QByteArray room(qsizetype(info.size + r.extra), '\x5a');
            // A success that left this at -1 would give an empty result, which cannot match since
            // empty entries are skipped.
            qint64 length = -1;
            inPlace result;
            result.error = read.into(room.data(), room.size(), &length, {});
            if (result.error == readError::none)
                result.bytes = room.left(qsizetype(length));
            placed.push_back(result);
            // A failed read leaves the stream where libarchive cannot go on.
            return result.error == readError::none;
        });
        ASSERT_FALSE(chunked.empty());
        ASSERT_FALSE(placed.empty());
        // A tooLarge row ends its listing at the first failure, so placed then holds one result.
        EXPECT_EQ(placed.front().error, r.error);
        for (size_t i = 0; i < placed.size() && r.error == readError::none; ++i)
            EXPECT_EQ(placed[i].bytes, chunked[i]) << "entry " << i;
    }
}

TEST(libarchiveCursor, anInPlaceReadStopsWhenAsked)
{
    const libarchiveCursor cursor(fixture(QStringLiteral("solid.cb7")));
    readError error = readError::notFound;
    int asked = 0;
    cursor.list([&](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read) {
        if (info.isDirectory || info.size == 0)
            return true;
        QByteArray room(qsizetype(info.size), '\0');
        qint64 length = 0;
        // The callback says whether to go on. Its first call makes asked 1, and 1 < 1 is false, so
        // the read must stop at once and not ask again.
        error = read.into(room.data(), room.size(), &length, [&asked] { return ++asked < 1; });
        return false;
    });
    EXPECT_EQ(error, readError::stopped);
    EXPECT_EQ(asked, 1);
}

TEST(libarchiveCursor, entriesReadOutOfOrderHaveTheBytesOfTheListing)
{
    for (const char* file : { "solid-64k.cb7", "solid.cb7", "nonsolid.cb7", "book.tar" }) {
        SCOPED_TRACE(file);
        libarchiveCursor cursor(fixture(QLatin1String(file)));
        std::vector<std::pair<qint64, QByteArray>> listed;
        cursor.list([&](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read) {
            if (info.isDirectory)
                return true;
            // Empty entries stay in this list: they are looked up by info.index, and readAll must
            // give no bytes for them without an error.
            QByteArray bytes;
            read(info.size + 1, [&bytes](const char* data, qint64 len) {
                bytes.append(data, qsizetype(len));
                return true;
            });
            listed.emplace_back(info.index, bytes);
            return true;
        });
        // With fewer than two entries the last and the first would be the same, and nothing would
        // be read out of order.
        ASSERT_GE(listed.size(), 2u);
        // The last entry first (skipping the rest of a solid block), then the first (a reopening),
        // then the last again.
        for (const size_t at : { listed.size() - 1, size_t(0), listed.size() - 1 }) {
            readError why = readError::failed;
            const QByteArray bytes = cursor.readAll(listed[at].first, listed[at].second.size() + 1, &why);
            EXPECT_EQ(why, readError::none) << "entry " << at;
            EXPECT_EQ(bytes, listed[at].second) << "entry " << at;
        }
    }
}
