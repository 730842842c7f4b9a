/*
 * Follows RAR books from opening to page bytes, and checks which ones are turned down and why.
 * Listings run on a worker thread and report to a recording delegate, which the test reads once
 * the worker has ended. Archives that libarchive cannot read must end with one reason and without
 * a password question when unar is hidden. Multi-part archives fail whether or not unar is there.
 * Opening a file also scans its headers, so a file that is no RAR gives no reader at all.
 */
#include "archiveTestSupport.h"

#include "document/archives/readItemArchiver.h"
#include "document/archives/tavoRarArchiver.h"
#include "document/archives/unarBackend.h"

using namespace archivetest;

namespace {

// Hides lsar and unar for one test.
class withoutUnar {
public:
    // The empty folder is a member, so it is there before this body runs and goes after the
    // destructor has reset the search paths.
    withoutUnar() { unarBackend::setSearchPathsForTesting({ m_empty.path() }); }
    ~withoutUnar() { unarBackend::setSearchPathsForTesting({}); }

private:
    tavrintest::BuildTreeTempDir m_empty;
};

} // namespace

TEST(rarArchiver, storedRar4AndRar5ListPagesAndNestedZip)
{
    for (const char* file : { "plain-rar4.cbr", "plain-rar5.cbr" }) {
        SCOPED_TRACE(file);
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        auto reader = tavoRarArchiver::initWithPath(fixture(QString::fromUtf8(file)), &viewer);
        listOnWorker(reader, delegate);
        EXPECT_EQ(delegate->completions(), 1);
        EXPECT_TRUE(delegate->success());
        // The same archives also hold the folder sub and the file .hidden.jpg, which are not
        // reported as pages.
        EXPECT_EQ(delegate->pageNames(), (QStringList { "001.jpg", "sub/002.jpg" }));
        EXPECT_EQ(delegate->nestedNames(), QStringList { "inner.cbz" });
        // value(0) gives a null string on an empty list, so a missing nested file fails the
        // comparison instead of indexing out of range.
        EXPECT_EQ(fileBytes(delegate->nestedFiles().value(0)), fileBytes(fixture("inner.cbz")));
        EXPECT_EQ(delegate->questions(), 0);
        const auto pages = delegate->pages();
        ASSERT_EQ(pages.size(), 2);
        // The later page is read first, so the second read has to go back in the archive.
        EXPECT_EQ(reader->getDataFromItem(pages[1]), fileBytes(fixture("page1.jpg")));
        EXPECT_EQ(reader->getDataFromItem(pages[0]), fileBytes(fixture("page0.jpg")));
    }
}

TEST(rarArchiver, anEncryptedNonImageEntryAsksNothing)
{
    for (const char* file : { "encrypted-notes-rar4.cbr", "encrypted-notes-rar5.cbr" }) {
        SCOPED_TRACE(file);
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        listOnWorker(tavoRarArchiver::initWithPath(fixture(QString::fromUtf8(file)), &viewer), delegate);
        EXPECT_TRUE(delegate->success());
        // The password is asked for when a page needs it; here the encrypted entry is no page.
        EXPECT_EQ(delegate->questions(), 0);
        EXPECT_EQ(delegate->pageNames(), QStringList { "001.jpg" });
    }
}

TEST(rarArchiver, whatLibarchiveCannotReadFailsWithAReasonWithoutUnar)
{
    // Declared first, so unar stays hidden until the readers below are gone.
    const withoutUnar hidden;
    struct row {
        const char* file;
        QString reason;
    };
    const QList<row> rows {
        { "encrypted-entry-rar4.cbr", tavoRarArchiver::encryptedReason() },
        { "encrypted-entry-rar5.cbr", tavoRarArchiver::encryptedReason() },
        { "encrypted-headers-rar4.cbr", tavoRarArchiver::encryptedReason() },
        { "encrypted-headers-rar5.cbr", tavoRarArchiver::encryptedReason() },
        { "solid-rar4.cbr", tavoRarArchiver::solidReason() },
        { "volume-rar4.cbr", tavoRarArchiver::volumeReason() },
        { "volume-rar5.cbr", tavoRarArchiver::volumeReason() },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        readItemArchiver archiver(
            fixture(QString::fromUtf8(r.file)), readItemArchiver::rarArchiverType, delegate, &viewer);
        EXPECT_EQ(archiver.archiverType(), readItemArchiver::rarArchiverType);
        std::thread worker([&] { archiver.makeReadSource(); });
        // Joining before the checks means the delegate is no longer being written to.
        worker.join();
        EXPECT_EQ(delegate->completions(), 1);
        EXPECT_FALSE(delegate->success());
        EXPECT_EQ(delegate->reasons(), QStringList { r.reason });
        EXPECT_EQ(delegate->questions(), 0);
        EXPECT_TRUE(delegate->pages().isEmpty());
    }
}

TEST(rarArchiver, multiPartFailsEvenWithUnar)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    // Unar is not hidden here, yet the reason must be the one given without it.
    listOnWorker(tavoRarArchiver::initWithPath(fixture("volume-rar5.cbr"), &viewer), delegate);
    EXPECT_EQ(delegate->reasons(), QStringList { tavoRarArchiver::volumeReason() });
    EXPECT_FALSE(delegate->success());
}

TEST(rarArchiver, solidRar5IsLeftToLibarchive)
{
    testViewer viewer;
    auto reader = tavoRarArchiver::initWithPath(fixture("solid-rar5.cbr"), &viewer);
    ASSERT_TRUE(reader);
    // The scan is there right after opening, before any listing.
    EXPECT_TRUE(reader->scan().isSolid);
    EXPECT_TRUE(reader->scan().entries.size() > 0);
}

TEST(rarArchiver, aFileThatIsNoRarIsNotMade)
{
    testViewer viewer;
    EXPECT_FALSE(tavoRarArchiver::initWithPath(fixture("book.cbz"), &viewer));
    // A missing file gives a null reader too, just like one of another kind.
    EXPECT_FALSE(tavoRarArchiver::initWithPath(fixture("missing.cbr"), &viewer));
}
