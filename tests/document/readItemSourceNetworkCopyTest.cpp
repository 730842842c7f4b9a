// The slow-network copy: a book on an SMB share (a Volumes fixture marks a test folder as one) is
// copied once into a private folder under the temporary folder and opened from there.
#include "document/readItemSource.h"
#include "document/readItemSourceGroup.h"

#include "documentFolderMaker.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <sys/stat.h>

namespace {

// An upper bound for waits that include copying, not an expected duration.
constexpr int copyTimeoutMs = 30000;
const QString cacheSetting = QStringLiteral("makeCacheFileForSlowNetwork");

// Paths under share are on a CIFS mount; everything else is on the local disk.
class shareProvider : public platform::Volumes::Provider {
public:
    explicit shareProvider(QStringList shares)
        : m_shares(std::move(shares))
    { }
    std::optional<platform::VolumeInfo> volumeForPath(const QString& path) override
    {
        for (const QString& share : m_shares) {
            // Adding the slash keeps a sibling such as /x/book2 from counting as part of the share
            // /x/book.
            if (path == share || path.startsWith(share + QLatin1Char('/')))
                return platform::VolumeInfo { share, QStringLiteral("//nas/books"), QStringLiteral("cifs"), {} };
        }
        return platform::VolumeInfo { QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("ext4"), {} };
    }

private:
    QStringList m_shares;
};

// What one opening reported through its handler.
struct copyReport {
    // The lists below are plain, so a test should read them only after seeing this become nonzero.
    std::atomic<int> finalCalls { 0 };
    std::atomic<int> success { -99 };
    QStringList innerFiles;
    QList<double> percents;
    QStringList texts;
};

// Each test starts with an empty temporary root and the copy setting on. The setting, the volume
// provider and the space query are process-wide, so TearDown resets all three; it runs even when
// an ASSERT has ended the test body early.
class slowNetworkCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(platform::TempFolder::ensureRoot().isNull());
        // Emptied so that whatever temporaryEntries finds later was left by the running test.
        ASSERT_TRUE(platform::TempFolder::emptyRoot());
        platform::UserDefaults::standard().setObject(true, cacheSetting);
    }
    void TearDown() override
    {
        platform::UserDefaults::standard().setObject(false, cacheSetting);
        platform::Volumes::setProvider(nullptr);
        readItemSource::setAvailableSpaceQuery(nullptr);
    }

    void shareFolders(const QStringList& shares)
    {
        platform::Volumes::setProvider(std::make_shared<shareProvider>(shares));
    }

    // Opens the source and waits for its final call; the report lives in report.
    void open(const std::shared_ptr<readItemSource>& source, copyReport& report, int stopAtPercentAbove = -1)
    {
        // The handler keeps this bare pointer, so the report must live until the final call has
        // been made.
        auto* r = &report;
        source->makeReadSourceWithCompletionHanlder(
            [r, stopAtPercentAbove](bool complete, qint8 success, const QString& text, int, double value,
                const readItemInnerFile* inner, bool, bool* stop) {
                if (complete) {
                    r->success = success;
                    // Raised after success is stored, so a waiter that sees the count also sees
                    // the result that belongs to it.
                    ++r->finalCalls;
                    return;
                }
                // A finished copy is announced as an inner file, so its path is recorded here.
                if (inner)
                    r->innerFiles.append(inner->path);
                if (!text.isEmpty())
                    r->texts.append(text);
                // Reports of zero are left out, so an empty list means that no real progress was
                // told.
                if (value > 0) {
                    r->percents.append(value);
                    // The default of -1 never stops anything; with 50, the first report above 50
                    // asks for the stop.
                    if (stopAtPercentAbove >= 0 && value > stopAtPercentAbove)
                        *stop = true;
                }
            });
        ASSERT_TRUE(tavrintest::waitUntil([&] { return report.finalCalls.load() > 0; }, copyTimeoutMs));
        // Lets a surplus final call arrive, so that a later check for exactly one can catch it.
        tavrintest::processEvents();
    }

    // Lists what is left under the temporary root, apart from the bookkeeping of the folder
    // itself: run folders and lock files.
    static QStringList temporaryEntries()
    {
        QStringList files;
        QDirIterator it(platform::TempFolder::rootPath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // Only a run- folder directly under the root is exempt; one of that name deeper down
            // is listed as a leftover.
            const bool runFolder = info.isDir() && info.fileName().startsWith(QStringLiteral("run-"))
                && info.path() == QDir::cleanPath(platform::TempFolder::rootPath());
            if (!runFolder && info.fileName() != platform::TempFolder::runLockFileName())
                files.append(path);
        }
        return files;
    }

    // A fixture member, so it outlives the sources and groups that a test body creates with its
    // address.
    recordingDocumentViewer m_viewer;
};

} // namespace

TEST_F(slowNetworkCopy, aFolderOnAShareIsCopiedOnceWithProgressAndOpensNested)
{
    tavrintest::ListedTempDir share;
    const QString book = share.filePath(QStringLiteral("tavoTemp")); // a user's folder, so named
    for (const char* name : { "a.png", "b.png", "sub/c.png" })
        ASSERT_TRUE(documentFolderMaker::writeImage(book + QLatin1Char('/') + QLatin1String(name)));
    // 3 << 20 is 3145728 bytes; the size is compared again on the copy to show that it is
    // complete.
    ASSERT_TRUE(documentFolderMaker::writeBytes(book + QStringLiteral("/big.bin"), QByteArray(3 << 20, 'b')));
    // Opening a FIFO for reading blocks until a writer appears, so a copy that treated it as a
    // file would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(book + QStringLiteral("/pipe")).constData(), 0600), 0);
    // The link points back at the book that contains it; following it would descend without end.
    ASSERT_TRUE(QFile::link(book, book + QStringLiteral("/sub/loop")));
    shareFolders({ share.path() });

    const auto source = readItemSource::initWithPath(book, &m_viewer);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->shouldMakeSlowNetworkCopy());
    copyReport report;
    open(source, report);
    EXPECT_EQ(report.finalCalls.load(), 1);
    EXPECT_EQ(report.success.load(), 1);
    ASSERT_EQ(report.innerFiles.size(), 1);
    const QString copy = report.innerFiles.first();
    EXPECT_TRUE(platform::TempFolder::isInsideRoot(copy));
    // The copy keeps the name of the book, even though that name looks like one of the program's
    // own folders.
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("tavoTemp"));
    ASSERT_FALSE(report.percents.isEmpty());
    EXPECT_EQ(report.percents.last(), 100);
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/sub/c.png")).isFile());
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/big.bin")).size(), 3 << 20);
    // The FIFO and the link loop are not copied.
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/pipe")));
    EXPECT_FALSE(QFileInfo(copy + QStringLiteral("/sub/loop")).exists());
    // The path to clean up is the private folder around the copy, not the copy itself, so removing
    // it leaves no empty wrapper behind.
    EXPECT_EQ(source->temporaryPath(), QFileInfo(copy).path());

    // Two sources with the same name land apart.
    const auto again = readItemSource::initWithPath(book, &m_viewer);
    copyReport second;
    open(again, second);
    ASSERT_EQ(second.innerFiles.size(), 1);
    EXPECT_NE(second.innerFiles.first(), copy);

    // The copy opened as a nested source is not copied again.
    const auto nested = readItemSource::initWithInnerFile(copy, source, &m_viewer);
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->shouldMakeSlowNetworkCopy());
}

TEST_F(slowNetworkCopy, aGroupOpensTheCopyAndTeardownRemovesIt)
{
    tavrintest::ListedTempDir share;
    const QString book = share.filePath(QStringLiteral("book"));
    for (const char* name : { "a.png", "b.png" })
        ASSERT_TRUE(documentFolderMaker::writeImage(book + QLatin1Char('/') + QLatin1String(name)));
    shareFolders({ share.path() });
    auto group = readItemSourceGroup::initWithPaths({ book }, &m_viewer);
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(m_viewer.waitForCompletion(copyTimeoutMs));
    EXPECT_EQ(m_viewer.completeStatuses, QList<int> { loadingStatusReady });
    ASSERT_EQ(group->numberOfItems(), 2);
    // The pages come from the copy, not from the share.
    EXPECT_TRUE(platform::TempFolder::isInsideRoot(group->itemAtIndex(0)->fullPath()));
    // prepareRemove leaves the group without sources, so the removal that follows must still know
    // which temporary folders were theirs.
    group->prepareRemove();
    group->removeTemporaryFiles();
    EXPECT_TRUE(temporaryEntries().isEmpty()) << temporaryEntries().join(QLatin1Char(' ')).toStdString();
}

TEST_F(slowNetworkCopy, stopsAndLowSpaceLeaveNoPartialCopy)
{
    tavrintest::ListedTempDir share;
    const QString book = share.filePath(QStringLiteral("book"));
    // Eight files of 4 MiB make 32 MiB, so nearly all the work is still ahead when the stop is
    // asked for.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(
            documentFolderMaker::writeBytes(book + QStringLiteral("/part%1.bin").arg(i), QByteArray(4 << 20, 'p')));
    ASSERT_TRUE(documentFolderMaker::writeImage(book + QStringLiteral("/a.png")));
    shareFolders({ share.path() });
    {
        SCOPED_TRACE("a stop");
        const auto source = readItemSource::initWithPath(book, &m_viewer);
        std::atomic<int> files { 0 };
        copyReport report;
        // The first report (the progress style, just before the first byte) asks to stop.
        source->makeReadSourceWithCompletionHanlder([&](bool complete, qint8 success, const QString&, int, double,
                                                        const readItemInnerFile* inner, bool, bool* stop) {
            if (complete) {
                report.success = success;
                ++report.finalCalls;
            } else if (inner) {
                // An inner file would mean that the copy was announced in spite of the stop, so
                // these are counted and must stay at zero.
                ++files;
            } else {
                *stop = true;
            }
        });
        ASSERT_TRUE(tavrintest::waitUntil([&] { return report.finalCalls.load() > 0; }, copyTimeoutMs));
        // A stopped copy still makes its final call, with 0 for success, so a waiting caller is
        // released.
        EXPECT_EQ(report.success.load(), 0);
        EXPECT_EQ(files.load(), 0);
        EXPECT_TRUE(source->temporaryPath().isEmpty());
        // Polled because the partial copy may still be on disk for a moment after the final call.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return temporaryEntries().isEmpty(); }))
            << temporaryEntries().join(QLatin1Char(' ')).toStdString();
    }
    {
        SCOPED_TRACE("too little space");
        // Claims 512 MiB free, far more than the 32 MiB book, and the copy must still be refused:
        // the check demands room beyond the size of the book.
        readItemSource::setAvailableSpaceQuery([](const QString&) { return qint64(512) * 1024 * 1024; });
        auto group = readItemSourceGroup::initWithPaths({ book }, &m_viewer);
        group->makeSourceGroupWithEvent(0);
        ASSERT_TRUE(m_viewer.waitForCompletion(copyTimeoutMs));
        EXPECT_EQ(m_viewer.completeStatuses, QList<int> { loadingStatusFailed });
        // The status alone would not tell lack of space from other failures, so the reason is
        // compared as well.
        EXPECT_EQ(group->loadingFailureReason(), readItemSource::notEnoughSpaceForCopyReason());
        EXPECT_TRUE(temporaryEntries().isEmpty());
    }
}

TEST_F(slowNetworkCopy, noCopyWithTheSettingOffForLocalPathsOrInsideTheTemporaryFolder)
{
    tavrintest::ListedTempDir share;
    tavrintest::ListedTempDir local;
    ASSERT_TRUE(documentFolderMaker::writeImage(share.filePath(QStringLiteral("book/a.png"))));
    ASSERT_TRUE(documentFolderMaker::writeImage(local.filePath(QStringLiteral("book/a.png"))));
    const QString inside = platform::TempFolder::makeUniqueFolder();
    ASSERT_FALSE(inside.isEmpty());
    ASSERT_TRUE(documentFolderMaker::writeImage(inside + QStringLiteral("/book/a.png")));
    // The temporary root is marked as a share too, so the third case is turned down for where it
    // lies and not because its volume looks local.
    shareFolders({ share.path(), platform::TempFolder::rootPath() });

    struct noCopyCase {
        const char* name;
        QString path;
        bool settingOn;
    };
    const QList<noCopyCase> cases {
        { "the setting off", share.filePath(QStringLiteral("book")), false },
        { "a local path", local.filePath(QStringLiteral("book")), true },
        { "inside the temporary folder", inside + QStringLiteral("/book"), true },
    };
    for (const noCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides the value from SetUp for each row, so the first case does not switch the
        // setting off for those after it.
        platform::UserDefaults::standard().setObject(c.settingOn, cacheSetting);
        const auto source = readItemSource::initWithPath(c.path, &m_viewer);
        ASSERT_TRUE(source);
        EXPECT_FALSE(source->shouldMakeSlowNetworkCopy());
        copyReport report;
        open(source, report);
        // Without a copy the source opens in place: success, no inner file announced, and the one
        // image as its own page.
        EXPECT_EQ(report.success.load(), 1);
        EXPECT_TRUE(report.innerFiles.isEmpty());
        EXPECT_EQ(source->numberOfItems(), 1);
    }
}
