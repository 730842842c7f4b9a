// The first bytes of entries, read for page sizes: in small pieces, stopped when the reader has enough,
// through a handle of their own that leaves the page reads where they were.
#include "archiveTestSupport.h"

#include "document/archives/tavoNormalArchiver.h"
#include "document/archives/tavoRarArchiver.h"
#include "document/archives/tavoZipArchiver.h"

#include <algorithm>
#include <functional>

using namespace archivetest;

TEST(entryStart, readsTheFirstBytesInSmallPiecesWithoutMovingThePageReads)
{
    using opener = std::function<std::shared_ptr<tavoDefaultARCArchiver>(const QString&, testViewer&)>;
    const opener zip
        = [](const QString& path, testViewer& viewer) { return tavoZipArchiver::initWithPath(path, &viewer); };
    const opener normal
        = [](const QString& path, testViewer& viewer) { return tavoNormalArchiver::initWithPath(path, &viewer); };
    const opener rar
        = [](const QString& path, testViewer& viewer) { return tavoRarArchiver::initWithPath(path, &viewer); };
    struct row {
        const char* file;
        opener open;
        bool inOrder;
    };
    const QList<row> rows {
        { "book.cbz", zip, false },
        { "solid.cb7", normal, true },
        { "nonsolid.cb7", normal, true },
        { "book.tar", normal, true },
        { "plain-rar4.cbr", rar, true },
        { "plain-rar5.cbr", rar, true },
    };
    // With full pieces an entry gives 64 bytes, then 128, and stops there because 100 are wanted.
    constexpr qint64 pieceBytes = 64;
    constexpr qint64 wanted = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        // Declared before the reader, which is given its address: locals are destroyed in reverse
        // order, so the viewer outlives this function's hold on the reader.
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        const std::shared_ptr<tavoDefaultARCArchiver> reader = r.open(fixture(QString::fromUtf8(r.file)), viewer);
        ASSERT_TRUE(reader);
        listOnWorker(reader, delegate);
        const QList<std::shared_ptr<ReadItem>> pages = delegate->pages();
        // With two pages or more, the last page, where the page reads are left, is not the first
        // one, where the start reads begin.
        ASSERT_GE(pages.size(), 2);
        EXPECT_EQ(reader->readsEntriesInOrder(), r.inOrder);
        // The page reads are left at the last page; the first bytes are read from the first page on.
        const QByteArray last = reader->getDataFromItem(pages.last());
        for (const std::shared_ptr<ReadItem>& page : pages) {
            QByteArray start;
            qint64 largestPiece = 0;
            // Stopping early still counts as success: the result is true although the callback
            // ends the read by returning false.
            EXPECT_TRUE(reader->readEntryStart(
                reader->entryIndexOfItem(*page), pieceBytes, [&](const char* data, qint64 length) {
                    largestPiece = std::max(largestPiece, length);
                    start.append(data, qsizetype(length));
                    // Tested after the append, so the piece that reaches the wanted count is kept
                    // whole.
                    return start.size() < wanted;
                }));
            // A full read of the same page follows each start read, so the two kinds of reading
            // alternate through the whole archive.
            const QByteArray whole = reader->getDataFromItem(page);
            EXPECT_EQ(start, whole.left(start.size()));
            // A page shorter than 100 bytes has to arrive complete: one of 40 bytes must give all
            // 40.
            EXPECT_GE(start.size(), std::min<qint64>(wanted, whole.size()));
            // At most 99 bytes are held when another piece is asked for, so the total cannot pass
            // 99 + 64 = 163. A larger one would mean that reading went on after the callback had
            // returned false.
            EXPECT_LT(start.size(), wanted + pieceBytes);
            EXPECT_LE(largestPiece, pieceBytes);
        }
        // Compared with the bytes taken before any start read, to show that the last page still
        // reads the same.
        EXPECT_EQ(reader->getDataFromItem(pages.last()), last);
    }
}

TEST(entryStart, anEntryThatCannotBeReadGivesNothing)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    auto reader = tavoZipArchiver::initWithPath(fixture("lying-sizes.cbz"), &viewer);
    ASSERT_TRUE(reader);
    listOnWorker(reader, delegate);
    // The listing still yields pages for this archive; the failure appears only when an entry is
    // read.
    ASSERT_FALSE(delegate->pages().isEmpty());
    qint64 delivered = 0;
    EXPECT_FALSE(reader->readEntryStart(
        reader->entryIndexOfItem(*delegate->pages().first()), 64, [&delivered](const char*, qint64 length) {
            delivered += length;
            // The callback never asks to stop, so the false result comes from the reader itself.
            return true;
        }));
    // The entry has to be refused before its first piece, not after part of it was handed over.
    EXPECT_EQ(delivered, 0);
    // A negative index is refused with false as well.
    EXPECT_FALSE(reader->readEntryStart(-1, 64, [](const char*, qint64) { return true; }));
}
