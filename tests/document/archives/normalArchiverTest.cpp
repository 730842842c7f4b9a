/*
 * Runs the reader for 7z and tar books from listing to page bytes. A test makes a reader or a
 * readItemArchiver, lists on a worker thread, and then reads from the recording delegate which
 * pages, nested files, password questions and failure reasons were reported. Page bytes are
 * fetched afterwards from the same reader and compared with the fixture pictures. Encrypted 7z
 * files go through unar, so those tests are skipped where it is not installed, or hide it to see
 * the failure reason. The last tests cover stopping a listing and reading pages from several
 * threads.
 */
#include "archiveTestSupport.h"

#include "document/archives/readItemArchiver.h"
#include "document/archives/tavoNormalArchiver.h"
#include "document/archives/unarBackend.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace archivetest;

namespace {

// Points the search for unar at an empty folder while it lives, then sets an empty path list
// again. The setting is static and so reaches readers made elsewhere in the process. The folder is
// a member, so it exists before the constructor body uses it and is removed after the destructor
// body has reset the paths.
class withoutUnar {
public:
    withoutUnar() { unarBackend::setSearchPathsForTesting({ m_empty.path() }); }
    ~withoutUnar() { unarBackend::setSearchPathsForTesting({}); }

private:
    tavrintest::BuildTreeTempDir m_empty;
};

const QStringList threePages { "001.jpg", "002.jpg", "003.jpg" };

} // namespace

TEST(normalArchiver, listsEachKindOnceAndPagesDecodeFromTheirBytes)
{
    struct row {
        const char* file;
        QStringList pages;
        QStringList nested;
    };
    // An archive inside the archive is reported as a nested file and never among the pages.
    const QList<row> rows {
        { "solid.cb7", threePages, { "inner.cbz" } },
        { "nonsolid.cb7", threePages, {} },
        { "book.tar", { "x/001.jpg", "x/002.jpg" }, { "x/inner.cbz" } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        auto reader = tavoNormalArchiver::initWithPath(fixture(QString::fromUtf8(r.file)), &viewer);
        listOnWorker(reader, delegate);
        EXPECT_EQ(delegate->completions(), 1);
        EXPECT_TRUE(delegate->success());
        EXPECT_EQ(delegate->pageNames(), r.pages);
        EXPECT_EQ(delegate->nestedNames(), r.nested);
        EXPECT_EQ(delegate->questions(), 0);
        const auto pages = delegate->pages();
        // Backwards, then forwards: the cursor reopens and moves on.
        for (int k = int(pages.size()) - 1; k >= 0; --k)
            EXPECT_EQ(reader->getDataFromItem(pages[k]), fileBytes(fixture(QStringLiteral("page%1.jpg").arg(k))));
        for (int k = 0; k < pages.size(); ++k)
            EXPECT_EQ(reader->getDataFromItem(pages[k]), fileBytes(fixture(QStringLiteral("page%1.jpg").arg(k))));
        for (const QString& file : delegate->nestedFiles())
            EXPECT_EQ(fileBytes(file), fileBytes(fixture("inner.cbz")));
    }
}

TEST(normalArchiver, encrypted7zOpensThroughUnarWithThePassword)
{
    if (!unarBackend::isAvailable())
        GTEST_SKIP() << "unar is not installed";
    struct row {
        const char* file;
        answer reply;
        bool success;
    };
    // A wrong password makes enc-headers.cb7 fail to list, whereas enc.cb7 still lists its pages
    // with one, as the next test shows.
    const QList<row> rows {
        { "enc.cb7", answer::ok, true },
        { "enc-headers.cb7", answer::ok, true },
        { "enc-solid.cb7", answer::ok, true },
        { "enc-headers.cb7", answer::cancel, false },
        { "enc-headers.cb7", answer::wrong, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " answer " + std::to_string(int(r.reply)));
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        delegate->passwordAnswer = r.reply;
        auto reader = tavoNormalArchiver::initWithPath(fixture(QString::fromUtf8(r.file)), &viewer);
        listOnWorker(reader, delegate);
        EXPECT_EQ(delegate->completions(), 1);
        // One question serves the whole book, for the listing as well as the page reads after it.
        EXPECT_EQ(delegate->questions(), 1);
        EXPECT_EQ(delegate->success(), r.success);
        // Cancel and a wrong password both fail the listing; this flag tells them apart.
        EXPECT_EQ(reader->passwordWasCancelled(), r.reply == answer::cancel);
        if (r.success) {
            EXPECT_EQ(delegate->pageNames(), threePages);
            const auto pages = delegate->pages();
            for (int k = int(pages.size()) - 1; k >= 0; --k)
                EXPECT_EQ(reader->getDataFromItem(pages[k]), fileBytes(fixture(QStringLiteral("page%1.jpg").arg(k))));
        } else {
            EXPECT_TRUE(delegate->pages().isEmpty());
        }
    }
}

TEST(normalArchiver, aWrongPasswordForEncryptedDataGivesNoBytes)
{
    if (!unarBackend::isAvailable())
        GTEST_SKIP() << "unar is not installed";
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    delegate->passwordAnswer = answer::wrong;
    auto reader = tavoNormalArchiver::initWithPath(fixture("enc.cb7"), &viewer);
    listOnWorker(reader, delegate);
    // Listing succeeds in naming pages here, and the check also guards the index 0 below.
    ASSERT_FALSE(delegate->pages().isEmpty());
    // The wrong password shows at the page read, as empty bytes rather than garbled ones.
    EXPECT_TRUE(reader->getDataFromItem(delegate->pages()[0]).isEmpty());
}

TEST(normalArchiver, failuresGiveTheirReason)
{
    // With unar hidden an encrypted 7z fails with its reason and no question is asked. The guard
    // is declared first, so it outlives the readers made below.
    const withoutUnar hidden;
    struct row {
        const char* file;
        QString reason;
    };
    // A file of no bytes, and a zip without an entry (its end record alone).
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    // The temporary QFile closes at the end of the statement and leaves a file of zero bytes.
    QFile(made.filePath(QStringLiteral("empty.cbz"))).open(QIODevice::WriteOnly);
    QFile nothing(made.filePath(QStringLiteral("nothing.cbz")));
    ASSERT_TRUE(nothing.open(QIODevice::WriteOnly));
    // 4 + 18 = 22 bytes, the length of a zip end record without a comment.
    nothing.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    nothing.close();
    const QList<row> rows {
        { "enc.cb7", tavoNormalArchiver::encrypted7zReason() },
        { "enc-headers.cb7", tavoNormalArchiver::encrypted7zReason() },
        { "unknown.cbt", tavoNormalArchiver::unknownKindReason() },
        { "garbage.cb7", tavoNormalArchiver::unknownKindReason() },
        { "empty.cbz", tavoNormalArchiver::emptyFileReason() },
        { "nothing.cbz", tavoNormalArchiver::noPagesReason() },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        const QString name = QString::fromUtf8(r.file);
        // The files made here are looked for first; a name not found there is taken from the
        // fixtures.
        const QString path = QFileInfo::exists(made.filePath(name)) ? made.filePath(name) : fixture(name);
        listOnWorker(tavoNormalArchiver::initWithPath(path, &viewer), delegate);
        EXPECT_EQ(delegate->completions(), 1);
        EXPECT_FALSE(delegate->success());
        // Comparing the whole list also checks that the reason was given once.
        EXPECT_EQ(delegate->reasons(), QStringList { r.reason });
        EXPECT_EQ(delegate->questions(), 0);
        EXPECT_TRUE(delegate->pages().isEmpty());
    }
}

TEST(normalArchiver, stopFromTheMainThreadNeverWaits)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    readItemArchiver archiver(fixture("solid.cb7"), readItemArchiver::normalArchiverType, delegate, &viewer);
    // No listing has been started, so there is nothing to wait for. The stop must still mark the
    // current archiver as aborted.
    archiver.stopMakeReadSource();
    EXPECT_FALSE(archiver.isWaitStopParsing());
    EXPECT_TRUE(archiver.currentArchiver()->abort());
}

namespace {

// Holds the listing inside its first page until released, so a stop arrives mid-listing.
class blockingDelegate : public recordingDelegate {
public:
    // The listing thread sets entered and the test thread sets release, hence the atomics.
    std::atomic<bool> entered { false };
    std::atomic<bool> release { false };
    void addReadItem(const std::shared_ptr<ReadItem>& item) override
    {
        // The page is recorded before entered is set, so whoever sees entered can count on one
        // recorded page.
        recordingDelegate::addReadItem(item);
        entered.store(true);
        while (!release.load())
            std::this_thread::yield();
    }
};

} // namespace

TEST(normalArchiver, stopOffTheMainThreadReturnsAtTheNextStopCheck)
{
    testViewer viewer;
    auto delegate = std::make_shared<blockingDelegate>();
    readItemArchiver archiver(fixture("nonsolid.cb7"), readItemArchiver::normalArchiverType, delegate, &viewer);
    std::atomic<int> posts { 0 };
    // Observing this archiver alone keeps posts from other listings out of the count.
    const auto token
        = platform::NotificationCenter::defaultCenter().addObserver(readItemArchiver::parsingEndedNotification(),
            archiver.currentArchiver().get(), [&](const platform::Notification&) { posts.fetch_add(1); });
    std::thread lister([&] { archiver.makeReadSource(); });
    // The stop must arrive while the listing is held in its first page, not before it has begun.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->entered.load(); }, 10000));
    std::atomic<bool> stopped { false };
    std::thread stopper([&] {
        archiver.stopMakeReadSource();
        stopped.store(true);
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return archiver.isWaitStopParsing(); }, 10000));
    // The listing is still held, so a stop that had returned by now would not have waited for its
    // end.
    EXPECT_FALSE(stopped.load());
    delegate->release.store(true);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return stopped.load(); }, 10000));
    stopper.join();
    lister.join();
    // The observer refers to the local counter and is removed while that still exists.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The page in hand when the stop came is kept, and the listing ends before a second one is
    // added.
    EXPECT_EQ(delegate->pageNames(), QStringList { "001.jpg" });
    EXPECT_FALSE(delegate->success());
    EXPECT_EQ(posts.load(), 1);
}

TEST(normalArchiver, pageBytesFromFourThreadsAtOnce)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    auto reader = tavoNormalArchiver::initWithPath(fixture("solid.cb7"), &viewer);
    listOnWorker(reader, delegate);
    const auto pages = delegate->pages();
    ASSERT_EQ(pages.size(), 3);
    QList<QByteArray> expected;
    for (int k = 0; k < 3; ++k)
        expected.append(fileBytes(fixture(QStringLiteral("page%1.jpg").arg(k))));
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The threads walk the pages in different orders: t = 0 gives 0, 1, 2, t = 1 gives
                // 0, 2, 1, and t = 2 stays on page 0. Reads of one solid archive therefore overlap
                // with jumps both back and forward.
                const int k = (round * (t + 1)) % 3;
                // Mismatches are counted here and judged after the join. The threads only read
                // pages and expected, so these need no lock.
                if (reader->getDataFromItem(pages[k]) != expected[k])
                    wrong.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
