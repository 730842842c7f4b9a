/*
 * Tests a source that lists a folder in the background, the operation that runs such a source in a
 * queue, and the changes made to a finished list. A test builds a real folder tree, picks the
 * listing kind through a searchPair, starts a run and waits until reportLog has heard its end; the
 * list, sub-lists and flags are read after that. The pair writes shared settings, so it has to be
 * in place before the run starts. The log and the browser are used from other threads and must
 * outlive the run. The change tests begin with finishedSource.
 */
#include "items/fileItemSource.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceAsyncOperation.h"
#include "platform/IndexSet.h"
#include "platform/MainThread.h"
#include "platform/MetadataQuery.h"
#include "platform/OperationQueue.h"
#include "platform/TagStore.h"
#include "platform/UserDefaults.h"
#include "platform/Xattr.h"
#include "support/kindra/kindra.h"
#include "testHelpers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

namespace {

// A browser window as the source reads it: plain values, readable from any thread.
class sourceTestBrowser : public browserControllerInterface {
public:
    qint64 fileSortOrder() const override { return order; }
    void setFileSortOrder(qint64 value) override { order = value; }
    bool folderIsTop() const override { return folderTop; }
    void setFolderIsTop(bool value) override { folderTop = value; }
    bool displayOnlyMediaFile() const override { return mediaOnly; }
    bool displayThumbnailIcon() const override { return true; }

    // Name order with folders first unless a test changes it. A run reads these without a lock, so
    // they are set before it starts.
    qint64 order = sortOrderName;
    bool folderTop = true;
    bool mediaOnly = false;
};

// Sets the search menu's pair for one test and restores the defaults after it.
class searchPair {
public:
    // The two settings together choose what a run does, such as listing one folder, searching
    // names below it or asking a metadata query. They are shared by the whole process, so a test
    // keeps one pair alive from before the run until after its end.
    searchPair(qint64 method, qint64 keyword)
    {
        platform::UserDefaults::standard().setInteger(method, QStringLiteral("searchMethod"));
        platform::UserDefaults::standard().setInteger(keyword, QStringLiteral("searchKeyword"));
    }
    // These are fixed values and not the ones found at construction, so nesting two pairs would
    // not give back the outer one.
    ~searchPair()
    {
        platform::UserDefaults::standard().setInteger(2, QStringLiteral("searchMethod"));
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("searchKeyword"));
    }
};

struct sourceReport {
    qint32 result;
    bool wasStopped;
    qint32 code;
    // The length of the list at the moment of the report, or -1 when the source was already gone.
    qint64 count;
};

// The reports of one run, recorded from whatever thread makes them.
class reportLog {
public:
    // Stops the run at the n-th progress report (counted from 1); 0 never.
    int stopAtProgress = 0;

    // The source keeps this handler, so the handler holds the source weakly; a strong pointer
    // would make the two keep each other alive. The log itself is captured by address and has to
    // outlive the run.
    fileItemSource::completionHandler handler(const std::shared_ptr<fileItemSource>& source)
    {
        std::weak_ptr<fileItemSource> weak = source;
        return [this, weak](qint32 result, bool stopped, qint32 code, const std::shared_ptr<FileListItem>&,
                   const QString&, bool* stop) {
            const auto strong = weak.lock();
            std::lock_guard lock(m_mutex);
            if (result == itemSourceResultProgress && !stopped) {
                ++m_progress;
                // The test is for equality, so a stop is asked for once, at that report, and not
                // repeated; the run has to remember it.
                if (stopAtProgress && m_progress == stopAtProgress)
                    *stop = true;
                // Progress is counted but not stored, which leaves batches, ends and failures in
                // the record and lets tests compare it exactly.
                return;
            }
            m_reports.push_back({ result, stopped, code, strong ? strong->numberOfItems() : -1 });
            // Set after the report is stored, so whoever sees the flag also finds the last report
            // in place. A stopped run counts as ended whatever its result value is.
            if (stopped || result == itemSourceResultFinished)
                m_final = true;
        };
    }
    // Gives false on a time-out, so callers assert on it and do not read a run that is still
    // going.
    bool waitForEnd(int ms = 20000)
    {
        return tavrintest::waitUntil([this] { return m_final.load(); }, ms);
    }
    std::vector<sourceReport> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Before the first report a filler entry is answered, so a test can poll this while the run is
    // going.
    sourceReport last() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports.empty() ? sourceReport { -9, false, -9, -9 } : m_reports.back();
    }

private:
    // Guards the reports and the progress count. The end flag is atomic because waitForEnd polls
    // it without taking the lock.
    mutable std::mutex m_mutex;
    std::vector<sourceReport> m_reports;
    int m_progress = 0;
    std::atomic<bool> m_final { false };
};

// Makes missing parent folders and then an empty file; an existing file is emptied. The assertion
// leaves just this helper, so a failure marks the test as failed while the caller goes on.
void touch(const QString& path)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Does not wait for the run; the caller waits on the log. The empty default search text asks for a
// plain listing of the folder.
std::shared_ptr<fileItemSource> startRun(browserControllerInterface& browser, const QString& folder, reportLog& log,
    const QString& search = QStringLiteral(""))
{
    auto source = fileItemSource::initWithItem(FileSystemItem::initWithPath(folder), &browser);
    source->makeWithResetViewPoint(
        false, QPointF(), std::nullopt, QString(), search, std::nullopt, log.handler(source));
    return source;
}

// Cuts the root and the slash after it, so root must come without a trailing slash. List order is
// kept, which lets callers compare rows as well as names.
QStringList relativePaths(const fileItemSource& source, const QString& root)
{
    QStringList paths;
    for (const auto& item : *source.sourceArray())
        paths.append(item->fullPath().mid(root.size() + 1));
    return paths;
}

QStringList sortedStrings(QStringList list)
{
    list.sort();
    return list;
}

// Whether the list is in the order a full stable sort by the source's descriptors gives.
bool isFullySorted(const fileItemSource& source)
{
    // Items are compared as pointers. A stable sort leaves equal rows as they stand, so the copy
    // comes out unchanged exactly when the list was already in order.
    const auto snapshot = source.sourceArray();
    QList<std::shared_ptr<FileListItem>> list(snapshot->begin(), snapshot->end());
    QList<std::shared_ptr<FileListItem>> sorted = list;
    sortUsingDescriptors(sorted, source.descriptorsForSort(source.sortDescriptor()));
    return sorted == list;
}

TEST(fileItemSourceTest, searchModesListTheFolderSearchSubfoldersOrQueryByName)
{
    tavrintest::BuildTreeTempDir dir;
    // The last two names lie behind a dot, one on the file and one on its folder, and no case
    // below expects them.
    for (const char* name : { "alpha one.jpg", "beta.jpg", "sub/alpha two.jpg", "sub/deeper/Alpha three.cbz",
             "sub/.alpha hidden.jpg", ".hidden/alpha four.jpg" })
        touch(dir.filePath(QString::fromUtf8(name)));
    struct modeCase {
        qint64 method;
        qint64 keyword;
        QString search;
        qint32 kind;
        QStringList expected;
    };
    const QStringList rootEntries { "alpha one.jpg", "beta.jpg", "sub" };
    const QStringList allAlphas { "alpha one.jpg", "sub/alpha two.jpg", "sub/deeper/Alpha three.cbz" };
    // An empty text lists the folder, but a text of blanks is still a search and finds nothing.
    // Words match in any order and letter case, so "ONE alpha" finds "alpha one.jpg". The search
    // kinds go below the folder, while the filter stays on its own entries.
    const modeCase cases[] = {
        { 0, 1, "", itemSourceKindThisFolder, rootEntries },
        { 0, 1, "alpha", itemSourceKindNameSearch, allAlphas },
        { 1, 1, "alpha", itemSourceKindThisFolder, { "alpha one.jpg" } },
        { 1, 1, "ONE alpha", itemSourceKindThisFolder, { "alpha one.jpg" } },
        { 2, 0, "alpha", itemSourceKindMetadataSearch, allAlphas },
        { 2, 0, "", itemSourceKindThisFolder, rootEntries },
        { 0, 1, "   ", itemSourceKindNameSearch, {} },
        { 1, 1, "   ", itemSourceKindThisFolder, {} },
        { 2, 0, "   ", itemSourceKindMetadataSearch, {} },
        // Pairs the menu never writes list this folder filtered by name.
        { 5, 7, "alpha", itemSourceKindThisFolder, { "alpha one.jpg" } },
        { 2, 1, "alpha", itemSourceKindThisFolder, { "alpha one.jpg" } },
    };
    for (const modeCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2 \"%3\"").arg(c.method).arg(c.keyword).arg(c.search).toStdString());
        // Built inside the loop, so each case puts the defaults back before the next one sets its
        // own.
        searchPair pair(c.method, c.keyword);
        sourceTestBrowser browser;
        reportLog log;
        const auto source = startRun(browser, dir.path(), log, c.search);
        ASSERT_TRUE(log.waitForEnd());
        const sourceReport end = log.last();
        EXPECT_EQ(end.result, itemSourceResultFinished);
        EXPECT_FALSE(end.wasStopped);
        EXPECT_EQ(end.code, itemSourceFailureNone);
        EXPECT_EQ(source->extraMethodCategory(), c.kind);
        EXPECT_EQ(sortedStrings(relativePaths(*source, dir.path())), c.expected);
        EXPECT_TRUE(isFullySorted(*source));
        EXPECT_FALSE(source->isProgressMaking());
        EXPECT_EQ(source->searchText(), c.search);
        // The handler is dropped at the end of a run, which also frees what it captured.
        EXPECT_FALSE(source->asyncCompletionHandler());
    }
}

TEST(fileItemSourceTest, longListingsAreHandedOverInBatchesOfFiveThousand)
{
    struct batchCase {
        int entries;
        std::vector<qint64> batchCounts;
    };
    // A batch is handed over after the entry at index 5,000, but just when more entries follow.
    // With 5,001 entries nothing follows, so all come with the finish; with 5,002 a batch of 5,001
    // is reported and the last entry comes with the finish.
    const batchCase cases[] = { { 5000, {} }, { 5001, {} }, { 5002, { 5001 } } };
    searchPair pair(1, 1);
    for (const batchCase& c : cases) {
        SCOPED_TRACE(c.entries);
        tavrintest::BuildTreeTempDir dir;
        // A few folders among the files, and names that give categories and writers.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder %1").arg(i))));
        // Counting goes on from the three folders, so folders and files together make c.entries.
        for (int i = 3; i < c.entries; ++i) {
            touch(dir.filePath(QStringLiteral("(Cat %1) [Writer %2] Title %3.cbz").arg(i % 7).arg(i % 5).arg(i)));
        }
        sourceTestBrowser browser;
        reportLog log;
        const auto source = startRun(browser, dir.path(), log);
        ASSERT_TRUE(log.waitForEnd(60000));
        std::vector<qint64> batches;
        for (const sourceReport& r : log.reports()) {
            // The count was taken while the report was made, so it tells the length at that batch
            // and not the final length.
            if (r.result == itemSourceResultBatch)
                batches.push_back(r.count);
        }
        EXPECT_EQ(batches, c.batchCounts);
        EXPECT_EQ(log.last().result, itemSourceResultFinished);
        EXPECT_EQ(source->numberOfItems(), c.entries);
        EXPECT_TRUE(isFullySorted(*source));
        EXPECT_TRUE(source->itemAtIndex(0)->isFolder()) << "folders come first";
        // i % 7 gives seven categories and i % 5 five writers, however many files carry them. The
        // first file made has number 3, so "Cat 0" at the front does not come from the order in
        // which the files were made.
        EXPECT_EQ(source->categoryItems().size(), 7);
        EXPECT_EQ(source->categoryItems().first().value(QStringLiteral("defaultCategoryName")).toString(),
            QStringLiteral("Cat 0"));
        EXPECT_EQ(source->writerItems().size(), 5);
    }
}

TEST(fileItemSourceTest, mediaOnlyDropsPackagesAndUnsupportedFilesButKeepsFoldersAndLinks)
{
    tavrintest::BuildTreeTempDir dir;
    tavrintest::BuildTreeTempDir outside;
    touch(dir.filePath(QStringLiteral("book.cbz")));
    touch(dir.filePath(QStringLiteral("notes.txt")));
    touch(dir.filePath(QStringLiteral("(Cat) [Who] a.jpg")));
    touch(dir.filePath(QStringLiteral("(Cat) b.jpg")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bundle.pkgdir"))));
    touch(outside.filePath(QStringLiteral("target.jpg")));
    // The link is made with the system call, which does not check the target, so a link to a file
    // that does not exist can be made as well.
    const auto link = [&](const QString& target, const QString& name) {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath(name)).constData()), 0);
    };
    link(outside.path(), QStringLiteral("linked folder"));
    link(outside.filePath(QStringLiteral("target.jpg")), QStringLiteral("linked.jpg"));
    link(outside.filePath(QStringLiteral("gone.jpg")), QStringLiteral("dangling.jpg"));
    // Marks a folder as a package by its ending, so the test needs no real package on disk. The
    // hook is shared by the process and is cleared after the run.
    kindra::setPackagesHook([](const QString& path) { return path.endsWith(QStringLiteral(".pkgdir")); });

    searchPair pair(1, 1);
    sourceTestBrowser browser;
    browser.mediaOnly = true;
    reportLog log;
    const auto source = startRun(browser, dir.path(), log);
    ASSERT_TRUE(log.waitForEnd());
    kindra::setPackagesHook({});
    // Nine entries were made and six stay: the text file, the package and the link without a
    // target drop out. Links are judged by what they point to.
    EXPECT_EQ(sortedStrings(relativePaths(*source, dir.path())),
        (QStringList { "(Cat) [Who] a.jpg", "(Cat) b.jpg", "book.cbz", "folder", "linked folder", "linked.jpg" }));
    const auto linkedFolder = source->itemAtPath(dir.filePath(QStringLiteral("linked folder")));
    ASSERT_TRUE(linkedFolder);
    EXPECT_TRUE(linkedFolder->isFolder());
    // Two items of one category give one entry; an item without writer adds none.
    ASSERT_EQ(source->categoryItems().size(), 1);
    EXPECT_EQ(source->categoryItems().first().value(QStringLiteral("defaultCategoryName")).toString(), "Cat");
    EXPECT_EQ(source->writerItems(), QStringList { "Who" });
}

// Tags a tag store answers for every path, in place of the files' own attribute.
class sourceTestTagStore final : public platform::TagStore {
public:
    // Gives two stars for every path, a rating none of the files carries, so a rating of two can
    // have come only from this store.
    std::optional<QStringList> read(const QString&) override { return QStringList { QStringLiteral("\u272D\u272D") }; }
    bool write(const QString&, const QStringList&) override { return false; }
};

TEST(fileItemSourceTest, listedItemsCarryWhatAnItemMadeFromItsPathReads)
{
    // The listing hands the attributes and rating it read over to the items it makes; each item must
    // equal one made from its path alone, whatever the entry is and however long its tags are.
    tavrintest::BuildTreeTempDir dir;
    tavrintest::BuildTreeTempDir outside;
    const QString stars = QStringLiteral("\u272D\u272D\u272D");
    const QString rated = dir.filePath(QStringLiteral("(Comics) [Anon] rated.cbz"));
    {
        QFile file(rated);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
        file.close();
        // The date is set through a second opening, after the five bytes have been written and the
        // file closed; a later write would move the date on again.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(
            QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC), QFileDevice::FileModificationTime));
    }
    // Not every file system keeps extended attributes. Where the write fails, the fixed rating
    // checks are skipped and the rest of the test still holds.
    const bool attributesWork = platform::Xattr::set(rated, platform::TagStore::attributeName, stars.toUtf8());
    // Many other tags before the rating: longer than a quick read takes.
    const QString crowded = dir.filePath(QStringLiteral("(Comics) crowded.cbz"));
    touch(crowded);
    QStringList manyTags;
    // The eighty tags come to 710 characters; with 80 commas and three bytes for the star the
    // value is 793 bytes long, with the rating at its very end.
    for (int i = 0; i < 80; ++i)
        manyTags.append(QStringLiteral("colour %1").arg(i));
    manyTags.append(QStringLiteral("\u272D"));
    if (attributesWork) {
        ASSERT_TRUE(platform::Xattr::set(crowded, platform::TagStore::attributeName, manyTags.join(',').toUtf8()));
    }
    touch(dir.filePath(QStringLiteral("[Anon] plain.jpg")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("(Set) folder"))));
    touch(outside.filePath(QStringLiteral("target.jpg")));
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("target.jpg"))).constData(),
                  QFile::encodeName(dir.filePath(QStringLiteral("link.jpg"))).constData()),
        0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("gone.jpg"))).constData(),
                  QFile::encodeName(dir.filePath(QStringLiteral("dangling.jpg"))).constData()),
        0);

    struct listingCase {
        qint64 method;
        qint64 keyword;
        QString search;
        bool fakeStore;
    };
    // This folder, a name search through it, this folder filtered by name; with and without a store.
    const listingCase cases[] = { { 0, 1, "", false }, { 0, 1, "o", false }, { 1, 1, "o", false }, { 0, 1, "", true },
        { 0, 1, "o", true }, { 1, 1, "o", true } };
    for (const listingCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2 \"%3\" store %4")
                         .arg(c.method)
                         .arg(c.keyword)
                         .arg(c.search)
                         .arg(c.fakeStore)
                         .toStdString());
        // The store goes in before the run and stays until each listed item has been compared,
        // since the item made from the path has to read the same source of tags.
        if (c.fakeStore)
            platform::TagStore::setShared(std::make_shared<sourceTestTagStore>());
        searchPair pair(c.method, c.keyword);
        sourceTestBrowser browser;
        reportLog log;
        const auto source = startRun(browser, dir.path(), log, c.search);
        ASSERT_TRUE(log.waitForEnd());
        EXPECT_EQ(log.last().result, itemSourceResultFinished);
        const auto list = source->sourceArray();
        // The dangling link is no item; the search keeps the names holding an "o".
        EXPECT_EQ(list->size(), c.search.isEmpty() ? 5u : 4u);
        for (const auto& listed : *list) {
            SCOPED_TRACE(listed->fullPath().toStdString());
            // Made from the path alone, this item does its own reading, so it shows up a value the
            // listing read wrongly or passed to the wrong item.
            const auto made = FileListItem::initWithPath(listed->fullPath(), localNetworkType, listed->isFolder());
            EXPECT_EQ(listed->title(), made->title());
            EXPECT_EQ(listed->category(), made->category());
            EXPECT_EQ(listed->writer(), made->writer());
            EXPECT_EQ(listed->rates(), made->rates());
            EXPECT_EQ(listed->modificationDate(), made->modificationDate());
            EXPECT_EQ(listed->fileSize(), made->fileSize());
            EXPECT_EQ(listed->aliasOriginalPath(), made->aliasOriginalPath());
        }
        if (c.fakeStore) {
            platform::TagStore::setShared(nullptr);
            // Asked after the store is gone: the rating belongs to the item by now.
            EXPECT_EQ(source->itemAtPath(rated)->rates(), QStringLiteral("\u272D\u272D"));
        } else {
            const auto item = source->itemAtPath(rated);
            ASSERT_TRUE(item);
            if (attributesWork) {
                EXPECT_EQ(item->rates(), stars);
                EXPECT_EQ(source->itemAtPath(crowded)->rates(), QStringLiteral("\u272D"));
            }
            EXPECT_EQ(item->fileSize(), 5);
            EXPECT_EQ(item->modificationDate(), QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC));
            EXPECT_EQ(item->title(), QStringLiteral("(Comics) [Anon] rated.cbz"));
            EXPECT_EQ(item->category(), QStringLiteral("Comics"));
            EXPECT_EQ(item->writer(), QStringLiteral("Anon"));
        }
    }
}

TEST(fileItemSourceTest, runsThatCannotListEndWithAFailure)
{
    tavrintest::BuildTreeTempDir dir;
    sourceTestBrowser browser;
    struct failCase {
        qint64 method;
        qint64 keyword;
        QString search;
    };
    // A missing folder, in each listing kind, ends with the local failure code instead of never.
    const failCase cases[] = { { 1, 1, "" }, { 0, 1, "a" }, { 2, 0, "a" } };
    for (const failCase& c : cases) {
        SCOPED_TRACE(c.method);
        searchPair pair(c.method, c.keyword);
        reportLog log;
        // The folder is never made, so there is nothing to read in any of the three kinds.
        const auto source = startRun(browser, dir.filePath(QStringLiteral("missing")), log, c.search);
        ASSERT_TRUE(log.waitForEnd());
        // A failure is told by wasStopped and the code, and the source keeps an abort mark after
        // its progress flag is down.
        EXPECT_TRUE(log.last().wasStopped);
        EXPECT_EQ(log.last().code, itemSourceFailureLocal);
        EXPECT_FALSE(source->isProgressMaking());
        EXPECT_TRUE(source->isProgressAbort());
    }

    reportLog noFoundation;
    const auto empty = fileItemSource::initWithBrowserCtr(&browser);
    empty->makeWithResetViewPoint(
        false, QPointF(), std::nullopt, QString(), QString(), std::nullopt, noFoundation.handler(empty));
    // No waiting here: a source without a folder reports its failure before the call returns.
    ASSERT_EQ(noFoundation.reports().size(), 1u);
    EXPECT_TRUE(noFoundation.last().wasStopped);
    EXPECT_EQ(noFoundation.last().code, itemSourceFailureNoFoundation);
    EXPECT_EQ(empty->searchText(), QStringLiteral(""));
}

TEST(fileItemSourceTest, aStopAnsweredAtAProgressReportEndsTheRunAsCancelled)
{
    tavrintest::BuildTreeTempDir dir;
    // Both %1 are replaced by one number, which gives twenty folders with one matching file in
    // each.
    for (int i = 0; i < 20; ++i)
        touch(dir.filePath(QStringLiteral("sub%1/match %1.jpg").arg(i)));
    struct stopCase {
        qint64 method;
        qint64 keyword;
        QString search;
        int stopAt;
    };
    // Report 25 lies beyond the twenty matches, so a name search has to report more often than it
    // finds something, and a stop there must work too.
    const stopCase cases[] = { { 1, 1, "", 3 }, { 0, 1, "match", 2 }, { 0, 1, "match", 25 }, { 2, 0, "match", 1 } };
    for (const stopCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(c.method).arg(c.stopAt).toStdString());
        searchPair pair(c.method, c.keyword);
        sourceTestBrowser browser;
        reportLog log;
        log.stopAtProgress = c.stopAt;
        const auto source = startRun(browser, dir.path(), log, c.search);
        ASSERT_TRUE(log.waitForEnd());
        const auto reports = log.reports();
        ASSERT_EQ(reports.size(), 1u) << "nothing but the failure is reported";
        EXPECT_TRUE(reports.front().wasStopped);
        EXPECT_EQ(reports.front().code, itemSourceFailureCancelled);
        // So few entries give no batch before the finish, and a cancelled run leaves the list
        // empty.
        EXPECT_EQ(source->numberOfItems(), 0);
        EXPECT_TRUE(source->abort());
    }
}

TEST(fileItemSourceTest, aFolderLargerThanTheReadAheadIsListedWholeOrStoppedCleanly)
{
    // More entries than the folder reader may hold ahead of the item making, so the reader waits for
    // room while items are made; a stop at any point must still end the run (and its reader).
    tavrintest::BuildTreeTempDir dir;
    const int entries = 9000;
    for (int i = 0; i < entries; ++i)
        touch(dir.filePath(QStringLiteral("(Cat %1) book %2.cbz").arg(i % 3).arg(i)));
    struct stopCase {
        int stopAt;
        std::vector<qint32> results;
        qint64 count;
    };
    // Two progress reports per entry: the reading's and the making's.
    const stopCase cases[] = {
        { 0, { itemSourceResultBatch, itemSourceResultFinished }, entries },
        { 10, { itemSourceResultFinished }, 0 },
        { 14000, { itemSourceResultBatch, itemSourceResultFinished }, 0 },
    };
    searchPair pair(1, 1);
    for (const stopCase& c : cases) {
        SCOPED_TRACE(c.stopAt);
        sourceTestBrowser browser;
        reportLog log;
        log.stopAtProgress = c.stopAt;
        const auto source = startRun(browser, dir.path(), log);
        ASSERT_TRUE(log.waitForEnd(60000));
        std::vector<qint32> results;
        for (const sourceReport& r : log.reports())
            results.push_back(r.result);
        // 9,000 entries make one batch of 5,001, and the remaining 3,999 come with the finish. A
        // stop at report 10 falls before the batch; one at 14,000 of at most 18,000 falls after
        // it, and still the list ends empty.
        EXPECT_EQ(results, c.results);
        // A stopped run also ends with the finished result, so wasStopped is what tells the two
        // apart.
        EXPECT_EQ(log.last().wasStopped, c.stopAt != 0);
        EXPECT_EQ(source->numberOfItems(), c.count);
        if (c.stopAt == 0) {
            EXPECT_TRUE(isFullySorted(*source));
            EXPECT_EQ(source->categoryItems().size(), 3);
        }
    }
}

TEST(fileItemSourceTest, twoMetadataSearchesEachEndOnTheirOwnQuery)
{
    tavrintest::BuildTreeTempDir big;
    tavrintest::BuildTreeTempDir small;
    for (int i = 0; i < 3000; ++i)
        touch(big.filePath(QStringLiteral("f%1/hit %2.jpg").arg(i % 40).arg(i)));
    touch(small.filePath(QStringLiteral("hit.jpg")));
    searchPair pair(2, 0);
    sourceTestBrowser browser;
    reportLog bigLog;
    reportLog smallLog;
    // Both queries are started before either is waited for, so they can gather side by side: 3,000
    // hits in forty folders against a single one.
    const auto bigSource = startRun(browser, big.path(), bigLog, QStringLiteral("hit"));
    const auto smallSource = startRun(browser, small.path(), smallLog, QStringLiteral("hit"));
    ASSERT_TRUE(smallLog.waitForEnd());
    ASSERT_TRUE(bigLog.waitForEnd(60000));
    EXPECT_EQ(smallLog.last().result, itemSourceResultFinished);
    EXPECT_EQ(bigLog.last().result, itemSourceResultFinished);
    EXPECT_EQ(smallSource->numberOfItems(), 1);
    EXPECT_EQ(bigSource->numberOfItems(), 3000) << "another source's finish never ends this run early";
    ASSERT_TRUE(bigSource->spotLightQuery());
    EXPECT_TRUE(bigSource->spotLightQuery()->isStopped());
    EXPECT_TRUE(bigSource->isEndSpotLightSearch());
}

// A query over a folder of one file gathers and posts its end while the run that started it may
// still be on its way out of the start: every such run still ends, with the file and the query
// ended by the time the last report is heard. Runs again and again, on one source and on fresh ones.
TEST(fileItemSourceTest, aQueryEndingAsItStartsStillEndsItsRun)
{
    tavrintest::BuildTreeTempDir dir;
    touch(dir.filePath(QStringLiteral("hit.jpg")));
    searchPair pair(2, 0);
    sourceTestBrowser browser;
    const auto reused = fileItemSource::initWithItem(FileSystemItem::initWithPath(dir.path()), &browser);
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE(run);
        reportLog log;
        // Even runs use the same source over and over, odd runs a new one, twelve of each. On the
        // reused source a flag left from the run before would show here.
        std::shared_ptr<fileItemSource> source = reused;
        if (run % 2)
            source = fileItemSource::initWithItem(FileSystemItem::initWithPath(dir.path()), &browser);
        source->makeWithResetViewPoint(
            false, QPointF(), std::nullopt, QString(), QStringLiteral("hit"), std::nullopt, log.handler(source));
        ASSERT_TRUE(log.waitForEnd());
        const sourceReport end = log.last();
        EXPECT_EQ(end.result, itemSourceResultFinished);
        EXPECT_FALSE(end.wasStopped);
        // The first number was taken inside the last report, the second afterwards; both must be
        // 1, so the file is in the list before the end is told.
        EXPECT_EQ(end.count, 1);
        EXPECT_EQ(source->numberOfItems(), 1);
        ASSERT_TRUE(source->spotLightQuery());
        EXPECT_TRUE(source->spotLightQuery()->isStopped());
        EXPECT_TRUE(source->isEndSpotLightSearch());
    }
}

TEST(fileItemSourceTest, theMainThreadReadsWholeBatchesWhileAWorkerAppendsThem)
{
    tavrintest::BuildTreeTempDir dir;
    const int entries = 16000;
    for (int i = 0; i < entries; ++i)
        touch(dir.filePath(QStringLiteral("item %1.jpg").arg(i)));
    searchPair pair(1, 1);
    sourceTestBrowser browser;
    reportLog log;
    const auto source = startRun(browser, dir.path(), log);
    std::set<size_t> sizesSeen;
    bool everyReadWhole = true;
    // The condition doubles as the reading loop: each poll takes a snapshot and looks through it
    // while the worker may be appending. It ends the wait when the last report is the finish.
    tavrintest::waitUntil(
        [&] {
            // The snapshot stays as it was when taken, so walking it needs no lock.
            const auto snapshot = source->sourceArray();
            sizesSeen.insert(snapshot->size());
            for (const auto& item : *snapshot)
                everyReadWhole = everyReadWhole && item != nullptr;
            // The list only grows during a run, so an index read below its count stays valid.
            const qint64 count = source->numberOfItems();
            if (count > 0)
                everyReadWhole = everyReadWhole && source->itemAtIndex(count - 1) != nullptr;
            return log.last().result == itemSourceResultFinished;
        },
        60000);
    ASSERT_EQ(log.last().result, itemSourceResultFinished);
    EXPECT_TRUE(everyReadWhole);
    // Batches end after the entries at indexes 5,000, 10,000 and 15,000.
    const std::set<size_t> whole { 0, 5001, 10001, 15001, size_t(entries) };
    for (size_t size : sizesSeen)
        EXPECT_TRUE(whole.count(size)) << "a reader saw a half-appended list of " << size;
    EXPECT_EQ(source->numberOfItems(), entries);
    EXPECT_TRUE(isFullySorted(*source));
}

// ---- The item-source operation

// The manager as the operation reports to it; records every call.
class recordingOperationDelegate : public itemSourceAsyncOperationDelegate {
public:
    struct call {
        qint32 result;
        bool failed;
        bool hasSource;
        bool resetViewPoint;
        QPointF scrollPoint;
        QString selectedTitle;
    };
    void processAtItemSource(const std::shared_ptr<fileItemSource>& source, qint32 result, bool resetViewPoint,
        const QPointF& scrollPoint, const std::optional<QList<std::shared_ptr<FileListItem>>>&,
        const QString& selectedItemTitle, const answerBlock& answer) override
    {
        {
            // The lock covers the recording alone and is gone before cancel and answer, since
            // either may lead back into this delegate, and the mutex cannot be locked twice by one
            // thread.
            std::lock_guard lock(mutex);
            calls.push_back({ result, false, source != nullptr, resetViewPoint, scrollPoint, selectedItemTitle });
        }
        if (cancelAtFinish && result == itemSourceResultFinished)
            cancelAtFinish->cancel();
        answer(result);
    }
    void processFailed(qint32 code, const std::shared_ptr<fileItemSource>& source) override
    {
        std::lock_guard lock(mutex);
        // A failure code goes into the same field as a result; failed tells which of the two it
        // is.
        calls.push_back({ code, true, source != nullptr, false, QPointF(), QString() });
    }
    std::vector<call> recorded() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    // When set, the operation is cancelled from inside its own final report. This is an owning
    // pointer, so a test resets it when done.
    std::shared_ptr<platform::Operation> cancelAtFinish;
    mutable std::mutex mutex;
    std::vector<call> calls;
};

std::shared_ptr<fileItemSourceAsyncOperation> makeOperation(browserControllerInterface& browser, const QString& folder,
    const std::shared_ptr<recordingOperationDelegate>& delegate, const QString& search = QStringLiteral(""))
{
    // The view state is fixed here, true, (3, 4) and "chosen", and a test checks that the reports
    // carry it unchanged. A null folder gives an operation without a location; an empty but
    // non-null one would not.
    return fileItemSourceAsyncOperation::initByFileItem(
        folder.isNull() ? nullptr : FileSystemItem::initWithPath(folder), &browser, true, QPointF(3, 4), std::nullopt,
        QStringLiteral("chosen"), search, std::nullopt, delegate);
}

bool waitFinished(const platform::Operation& operation)
{
    return tavrintest::waitUntil([&] { return operation.isFinished(); }, 30000);
}

TEST(fileItemSourceOperationTest, relaysBatchesAndTheEndWithTheViewStateThenFinishes)
{
    tavrintest::BuildTreeTempDir dir;
    // 5,002 files are the smallest number that gives a batch report as well as the finish.
    for (int i = 0; i < 5002; ++i)
        touch(dir.filePath(QStringLiteral("p%1.png").arg(i)));
    searchPair pair(1, 1);
    sourceTestBrowser browser;
    auto delegate = std::make_shared<recordingOperationDelegate>();
    const auto operation = makeOperation(browser, dir.path(), delegate);
    // Taken before the run, because the operation lets go of its source when it finishes.
    const auto source = operation->itemSource();
    platform::OperationQueue queue;
    queue.addOperation(operation);
    ASSERT_TRUE(waitFinished(*operation));
    const auto calls = delegate->recorded();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].result, itemSourceResultBatch);
    EXPECT_EQ(calls[1].result, itemSourceResultFinished);
    for (const auto& c : calls) {
        EXPECT_FALSE(c.failed);
        EXPECT_TRUE(c.hasSource);
        EXPECT_TRUE(c.resetViewPoint);
        EXPECT_EQ(c.scrollPoint, QPointF(3, 4));
        EXPECT_EQ(c.selectedTitle, QStringLiteral("chosen"));
    }
    EXPECT_EQ(source->numberOfItems(), 5002);
    EXPECT_FALSE(operation->itemSource()) << "the finished operation lets its source go";
    EXPECT_FALSE(operation->delegate());
}

TEST(fileItemSourceOperationTest, failuresReachTheDelegateExceptCancellation)
{
    tavrintest::BuildTreeTempDir dir;
    searchPair pair(1, 1);
    sourceTestBrowser browser;
    platform::OperationQueue queue;
    struct failureCase {
        const char* name;
        // Each case builds its operation when its turn comes, since the delegate it reports to is
        // new for each case.
        std::function<std::shared_ptr<fileItemSourceAsyncOperation>(const std::shared_ptr<recordingOperationDelegate>&)>
            make;
        std::vector<qint32> codes;
        bool hasSource;
    };
    // The first operation has no location and so no source to hand over; the second gets a source
    // with a browser but no folder; the third has a source whose folder is not there.
    const failureCase cases[] = {
        { "no location", [&](const auto& d) { return makeOperation(browser, QString(), d); },
            { itemSourceFailureOther }, false },
        { "source without foundation",
            [&](const auto& d) {
                auto operation = makeOperation(browser, dir.path(), d);
                operation->setItemSource(fileItemSource::initWithBrowserCtr(&browser));
                return operation;
            },
            { itemSourceFailureNoFoundation }, true },
        { "missing folder", [&](const auto& d) { return makeOperation(browser, dir.filePath("missing"), d); },
            { itemSourceFailureLocal }, true },
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<recordingOperationDelegate>();
        const auto operation = c.make(delegate);
        queue.addOperation(operation);
        ASSERT_TRUE(waitFinished(*operation));
        std::vector<qint32> codes;
        for (const auto& call : delegate->recorded()) {
            EXPECT_TRUE(call.failed);
            EXPECT_EQ(call.hasSource, c.hasSource);
            codes.push_back(call.result);
        }
        // Comparing the whole list also shows that a failure is told exactly once.
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(fileItemSourceOperationTest, cancellationBeforeOrDuringARunReportsNothing)
{
    tavrintest::BuildTreeTempDir dir;
    for (int i = 0; i < 300; ++i)
        touch(dir.filePath(QStringLiteral("s%1/hit %1.jpg").arg(i)));
    sourceTestBrowser browser;
    platform::OperationQueue queue;

    // Cancelled while queued: the source never starts.
    {
        searchPair pair(1, 1);
        auto delegate = std::make_shared<recordingOperationDelegate>();
        const auto operation = makeOperation(browser, dir.path(), delegate);
        const auto source = operation->itemSource();
        // The queue is held first, so the cancel comes before the operation can start. It still
        // has to finish once the queue moves, or it would stay in it.
        queue.setSuspended(true);
        queue.addOperation(operation);
        operation->cancel();
        queue.setSuspended(false);
        ASSERT_TRUE(waitFinished(*operation));
        EXPECT_TRUE(delegate->recorded().empty());
        EXPECT_FALSE(source->isProgressMaking());
        EXPECT_FALSE(source->asyncCompletionHandler());
    }

    // Cancelled while the query gathers: the main thread does not run its loop meanwhile, so the
    // gathering cannot end before the cancel. The first result handled ends the run as cancelled.
    {
        searchPair pair(2, 0);
        auto delegate = std::make_shared<recordingOperationDelegate>();
        const auto operation = makeOperation(browser, dir.path(), delegate, QStringLiteral("hit"));
        const auto source = operation->itemSource();
        queue.addOperation(operation);
        QDeadlineTimer deadline(30000);
        // The flag is true until the query starts, so this spins until it drops. Yielding instead
        // of processing events is what keeps the gathering from ending meanwhile.
        while (source->isEndSpotLightSearch() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        ASSERT_FALSE(source->isEndSpotLightSearch());
        operation->cancel();
        ASSERT_TRUE(waitFinished(*operation));
        // The operation may be finished while its source is still winding up, so the source is
        // waited for by itself before its list is read.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !source->isProgressMaking(); }));
        EXPECT_TRUE(delegate->recorded().empty());
        EXPECT_EQ(source->numberOfItems(), 0);
    }

    // Cancelled by the delegate while it handles the final report: done is reached twice.
    {
        searchPair pair(1, 1);
        auto delegate = std::make_shared<recordingOperationDelegate>();
        const auto operation = makeOperation(browser, dir.path(), delegate);
        delegate->cancelAtFinish = operation;
        queue.addOperation(operation);
        ASSERT_TRUE(waitFinished(*operation));
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !operation->isExecuting(); }));
        // One report, not two: neither the cancel nor the second arrival at done may tell the
        // delegate anything more.
        ASSERT_EQ(delegate->recorded().size(), 1u);
        EXPECT_EQ(delegate->recorded().front().result, itemSourceResultFinished);
        delegate->cancelAtFinish.reset();
    }
}

TEST(fileItemSourceOperationTest, everyStartedListingFinishesEvenWithoutItsManager)
{
    tavrintest::BuildTreeTempDir dir;
    for (int i = 0; i < 6000; ++i)
        touch(dir.filePath(QStringLiteral("w%1.jpg").arg(i)));
    searchPair pair(1, 1);
    sourceTestBrowser browser;
    platform::OperationQueue queue;
    // One at a time, so later operations can still be waiting when their delegates go.
    queue.setMaxConcurrentOperationCount(1);
    std::vector<std::shared_ptr<fileItemSourceAsyncOperation>> operations;
    auto kept = std::make_shared<recordingOperationDelegate>();
    for (int round = 0; round < 3; ++round) {
        // A manager released before the run, one that stays, one released mid-queue, a failing run.
        auto gone = std::make_shared<recordingOperationDelegate>();
        operations.push_back(makeOperation(browser, dir.path(), gone));
        // The operation does not keep its delegate alive, so after this it has nobody to report
        // to; it must end all the same.
        gone.reset();
        operations.push_back(makeOperation(browser, dir.path(), kept));
        auto released = std::make_shared<recordingOperationDelegate>();
        operations.push_back(makeOperation(browser, dir.path(), released));
        operations.push_back(makeOperation(browser, dir.filePath("missing"), kept));
        for (size_t i = operations.size() - 4; i < operations.size(); ++i)
            queue.addOperation(operations[i]);
        released.reset();
    }
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            return std::all_of(operations.begin(), operations.end(), [](const auto& o) { return o->isFinished(); });
        },
        120000));
    // The queue lets an operation go just after it has finished.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return queue.operationCount() == 0; }, 20000))
        << "every finished operation leaves the queue";
    // 6,000 files pass the batch limit once, at 5,001, so three calls a round come to nine.
    EXPECT_EQ(kept->recorded().size(), 9u) << "per round: a batch and the end, and one failure";
}

// ---- Changes and lookups

// A finished source over folder, listed with the pair and search text given.
std::shared_ptr<fileItemSource> finishedSource(
    browserControllerInterface& browser, const QString& folder, const QString& search = QStringLiteral(""))
{
    // Expectations are used below because an assertion cannot leave a function that returns a
    // value. The caller's searchPair has to exist before the call.
    reportLog log;
    const auto source = startRun(browser, folder, log, search);
    EXPECT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.last().result, itemSourceResultFinished);
    return source;
}

TEST(fileItemSourceChangesTest, additionsFollowTheNameFilterAndTheSearchKind)
{
    tavrintest::BuildTreeTempDir dir;
    touch(dir.filePath(QStringLiteral("(Old) [Hand] cat one.jpg")));
    sourceTestBrowser browser;
    struct addCase {
        qint64 method;
        QStringList added;
    };
    // A folder that appears: a filter listing adds the folder, a name search also what matches in it.
    const addCase cases[] = { { 1, { "cats" } }, { 0, { "cats", "cats/inner/cat b.jpg", "cats/more cat.cbz" } } };
    for (const addCase& c : cases) {
        SCOPED_TRACE(c.method);
        // The folder from the case before is removed first, so each listing starts with the one
        // file from the top of the test.
        QDir(dir.filePath(QStringLiteral("cats"))).removeRecursively();
        searchPair pair(c.method, 1);
        const auto source = finishedSource(browser, dir.path(), QStringLiteral("cat"));
        ASSERT_EQ(source->numberOfItems(), 1);
        touch(dir.filePath(QStringLiteral("cats/more cat.cbz")));
        touch(dir.filePath(QStringLiteral("cats/inner/cat b.jpg")));
        touch(dir.filePath(QStringLiteral("cats/dog.jpg")));
        // The folder joins the list after the listing has ended, as a change on disk would. The
        // file "dog.jpg" matches nothing and stays out, and "cats/inner" is out too, though a
        // matching file lies in it.
        const auto indexes = source->addItemsUnderPath(dir.filePath(QStringLiteral("cats")));
        ASSERT_TRUE(indexes.has_value());
        QStringList added;
        // The indexes belong to the list as it is after the additions, so they can be looked up
        // directly.
        for (qint64 index : *indexes)
            added.append(source->itemAtIndex(index)->fullPath().mid(dir.path().size() + 1));
        EXPECT_EQ(sortedStrings(added), c.added);
        EXPECT_EQ(source->numberOfItems(), 1 + c.added.size());
        EXPECT_TRUE(isFullySorted(*source));
    }

    searchPair pair(1, 1);
    const auto source = finishedSource(browser, dir.path(), QStringLiteral("cat"));
    // The filter looks for the text anywhere in the name and ignores case: "Concatenate" holds
    // "cat" in its middle.
    touch(dir.filePath(QStringLiteral("Concatenate.jpg")));
    touch(dir.filePath(QStringLiteral("Dog.jpg")));
    const qint64 before = source->numberOfItems();
    const qint64 index = source->addItemAtPath(dir.filePath(QStringLiteral("Concatenate.jpg")));
    ASSERT_NE(index, itemSourceNotFound);
    EXPECT_EQ(source->itemAtIndex(index)->fullPath(), dir.filePath(QStringLiteral("Concatenate.jpg")));
    EXPECT_EQ(source->addItemAtPath(dir.filePath(QStringLiteral("Concatenate.jpg"))), itemSourceNotFound)
        << "an entry already listed is not added twice";
    // Emptied by hand, so that entries found later can only come from a rebuild.
    source->setCategoryItems({});
    source->setWriterItems({});
    // One file exists but fails the filter, the other passes the filter but does not exist; both
    // give the same answer.
    EXPECT_EQ(source->addItemAtPath(dir.filePath(QStringLiteral("Dog.jpg"))), itemSourceNotFound);
    EXPECT_EQ(source->addItemAtPath(dir.filePath(QStringLiteral("cat missing.jpg"))), itemSourceNotFound);
    EXPECT_EQ(source->numberOfItems(), before + 1);
    EXPECT_EQ(source->categoryItems().size(), 1) << "the sub-lists are rebuilt even when nothing was added";
    EXPECT_EQ(source->writerItems(), QStringList { "Hand" });
}

TEST(fileItemSourceChangesTest, removalsAndLookupsMatchWholePathComponentsOnly)
{
    tavrintest::BuildTreeTempDir dir;
    // Around "A/B" lie one name that shares its letters but not the whole component, one that
    // differs in case, and one that holds "A/B" further down the path.
    for (const char* name : { "A/B/c.jpg", "A/B/d/e.jpg", "A/Bc.jpg", "x/a/b/f.jpg", "x/A/B/g.jpg" })
        touch(dir.filePath(QString::fromUtf8(name)));
    searchPair pair(0, 1);
    sourceTestBrowser browser;
    browser.folderTop = false;
    // A name search for "." lists every entry of the tree with a dot, folders aside.
    const auto source = finishedSource(browser, dir.path(), QStringLiteral("."));
    ASSERT_EQ(source->numberOfItems(), 5);
    // A trailing slash makes no difference: the index lookup below, without one, counts the same
    // two items.
    const auto under = source->itemsUnderPath(dir.filePath(QStringLiteral("A/B/")));
    ASSERT_TRUE(under.has_value());
    QStringList found;
    for (const auto& item : *under)
        found.append(item->fullPath().mid(dir.path().size() + 1));
    EXPECT_EQ(sortedStrings(found), (QStringList { "A/B/c.jpg", "A/B/d/e.jpg" }));
    const auto indexes = source->indexesUnderPath(dir.filePath(QStringLiteral("A/B")));
    ASSERT_TRUE(indexes.has_value());
    EXPECT_EQ(indexes->count(), 2);
    // No match gives no value at all, not an empty set.
    EXPECT_FALSE(source->indexesUnderPath(dir.filePath(QStringLiteral("nothing"))).has_value());

    const auto removed = source->removeItemsUnderPath(dir.filePath(QStringLiteral("A/B")));
    ASSERT_TRUE(removed.has_value());
    // The answer holds the rows as they were before the removal, equal to the lookup made just
    // before.
    EXPECT_EQ(*removed, *indexes);
    EXPECT_EQ(
        sortedStrings(relativePaths(*source, dir.path())), (QStringList { "A/Bc.jpg", "x/A/B/g.jpg", "x/a/b/f.jpg" }));
    EXPECT_FALSE(source->removeItemsUnderPath(dir.filePath(QStringLiteral("A/B"))).has_value());

    const qint64 at = source->indexOfPath(dir.filePath(QStringLiteral("A/Bc.jpg")));
    ASSERT_NE(at, itemSourceNotFound);
    EXPECT_EQ(source->removeItemAtPath(dir.filePath(QStringLiteral("A/Bc.jpg"))), at);
    EXPECT_EQ(source->removeItemAtPath(dir.filePath(QStringLiteral("A/Bc.jpg"))), itemSourceNotFound);
    // The local pointer keeps the item usable after its removal, so looking it up again gives not
    // found and not the row that took its place.
    const auto first = source->itemAtIndex(0);
    EXPECT_EQ(source->indexOfItem(first), 0);
    EXPECT_EQ(source->removeItem(first), 0);
    EXPECT_EQ(source->indexOfItem(first), itemSourceNotFound);
    EXPECT_EQ(source->numberOfItems(), 1);
    // Indexes outside the list, below it and just past its end, give null, so callers may ask
    // without checking the range.
    EXPECT_EQ(source->itemAtIndex(-1), nullptr);
    EXPECT_EQ(source->itemAtIndex(source->numberOfItems()), nullptr);
    EXPECT_EQ(source->indexOfPath(QString()), itemSourceNotFound);
}

TEST(fileItemSourceChangesTest, renamesKeepOrderDropWhatNoLongerBelongsAndFollowAnAncestor)
{
    tavrintest::BuildTreeTempDir dir;
    for (const char* name : { "b.jpg", "d.jpg", "A/x.jpg", "AB/y.jpg" })
        touch(dir.filePath(QString::fromUtf8(name)));
    searchPair pair(0, 1);
    sourceTestBrowser browser;
    browser.mediaOnly = true;
    browser.folderTop = false;
    const auto source = finishedSource(browser, dir.path(), QStringLiteral("jpg"));
    ASSERT_EQ(source->numberOfItems(), 4);

    // The file is renamed on disk before the list is told. "a0.jpg" sorts before "b.jpg" and
    // "d.jpg" after it, so the row has to change place, and the answer is its new index.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("d.jpg")), dir.filePath(QStringLiteral("a0.jpg"))));
    const qint64 renamed = source->updateItemFromOldPath(
        dir.filePath(QStringLiteral("d.jpg")), dir.filePath(QStringLiteral("a0.jpg")), true);
    ASSERT_NE(renamed, itemSourceNotFound);
    EXPECT_EQ(source->itemAtIndex(renamed)->fullPath(), dir.filePath(QStringLiteral("a0.jpg")));
    EXPECT_TRUE(isFullySorted(*source));

    struct dropCase {
        const char* from;
        const char* to;
        bool reorder;
        qint64 countAfter;
    };
    // To a name media-only display does not show (or one the filter drops): -2, removed only with a re-sort.
    const dropCase drops[] = { { "b.jpg", "b.jpg.txt", false, 4 }, { "b.jpg", "b.jpg.txt", true, 3 } };
    for (const dropCase& c : drops) {
        // The new name is put on disk first. In the first case nothing is re-sorted and the row
        // stays, which is why the second case can name "b.jpg" again.
        touch(dir.filePath(QString::fromUtf8(c.to)));
        EXPECT_EQ(source->updateItemFromOldPath(
                      dir.filePath(QString::fromUtf8(c.from)), dir.filePath(QString::fromUtf8(c.to)), c.reorder),
            itemSourceRenamedOut);
        EXPECT_EQ(source->numberOfItems(), c.countAfter);
    }
    EXPECT_EQ(
        source->updateItemFromOldPath(dir.filePath("none.jpg"), dir.filePath("other.jpg"), true), itemSourceNotFound);

    // An ancestor rename replaces whole leading components: "A" is not a prefix of "AB".
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("A")), dir.filePath(QStringLiteral("Z"))));
    EXPECT_TRUE(source->replaceAllOfOldPath(dir.filePath(QStringLiteral("A")), dir.filePath(QStringLiteral("Z"))));
    EXPECT_EQ(sortedStrings(relativePaths(*source, dir.path())), (QStringList { "AB/y.jpg", "Z/x.jpg", "a0.jpg" }));
    EXPECT_NE(source->indexOfPath(dir.filePath(QStringLiteral("Z/x.jpg"))), itemSourceNotFound);

    const QString movedRoot = dir.path() + QStringLiteral("-moved");
    ASSERT_TRUE(QDir().rename(dir.path(), movedRoot));
    // Moves the source's own folder path and the paths of its items along with it.
    source->updateRootFromOldPath(dir.path(), movedRoot);
    EXPECT_EQ(source->fullPath(), movedRoot);
    EXPECT_NE(source->indexOfPath(movedRoot + QStringLiteral("/AB/y.jpg")), itemSourceNotFound);
    // Moved back, because the temporary folder object still knows its old path.
    ASSERT_TRUE(QDir().rename(movedRoot, dir.path()));
}

// The file presenter's thread looks paths up while the main thread applies a batch: every item it
// is answered is the one at the path it asked for, whatever was removed or renamed meanwhile.
TEST(fileItemSourceChangesTest, aLookupFromAnotherThreadAnswersTheItemAtThatPath)
{
    tavrintest::BuildTreeTempDir dir;
    constexpr int count = 400;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Three digits make name order equal number order, so paths[i] starts out at row i.
        paths.append(dir.filePath(QStringLiteral("b%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
        touch(paths.last());
    }
    searchPair pair(1, 1);
    sourceTestBrowser browser;
    const auto source = finishedSource(browser, dir.path());
    ASSERT_EQ(source->numberOfItems(), count);
    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    // Written by the reader alone and read after the join, so it needs no lock.
    QString firstWrong;
    std::thread reader([&] {
        for (int turn = 0; !done; ++turn) {
            // The second half stays listed throughout; the first half goes from the front.
            const QString& path = paths[count / 2 + turn % (count / 2)];
            // The path is picked as 200 plus turn % 200, which walks the paths 200 to 399 round
            // and round.
            const auto item = source->itemAtPath(path);
            if (!item || item->fullPath() != path) {
                if (wrong++ == 0)
                    firstWrong
                        = path + QStringLiteral(" answered ") + (item ? item->fullPath() : QStringLiteral("none"));
            }
            // The list may change between these two calls, so the index may be out of date and the
            // item a different one. The result is not judged; the calls just have to survive it.
            const qint64 index = source->indexOfItem(item);
            const auto again = source->itemAtIndex(index);
            (void)again;
        }
    });
    // Odd files are removed, even ones are renamed to "z...", which sorts last. Either way the
    // rows behind move up by one, so the reader looks up rows that keep moving, and after 200
    // steps "b200.jpg" is at row 0.
    for (int i = 0; i < count / 2; ++i) {
        if (i % 2)
            ASSERT_NE(source->removeItemAtPath(paths[i]), itemSourceNotFound);
        else {
            const QString renamed = dir.filePath(QStringLiteral("z%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            ASSERT_TRUE(QFile::rename(paths[i], renamed));
            ASSERT_NE(source->updateItemFromOldPath(paths[i], renamed, true), itemSourceNotFound);
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(wrong, 0) << firstWrong.toStdString();
    for (int i = count / 2; i < count; ++i)
        EXPECT_EQ(source->itemAtIndex(source->indexOfPath(paths[i]))->fullPath(), paths[i]);
}

TEST(fileItemSourceChangesTest, everyChangeAndLookupIsRefusedDuringARun)
{
    tavrintest::BuildTreeTempDir dir;
    touch(dir.filePath(QStringLiteral("a.jpg")));
    touch(dir.filePath(QStringLiteral("b.jpg")));
    searchPair pair(1, 1);
    sourceTestBrowser browser;
    const auto source = finishedSource(browser, dir.path());
    const auto item = source->itemAtIndex(0);
    const QString path = item->fullPath();
    // The flag is set by hand, so the refusal can be tested without catching a run in the middle.
    // The item and its path are listed, so "not found" for them is a refusal and not a miss.
    source->setIsProgressMaking(true);
    EXPECT_EQ(source->addItemAtPath(dir.filePath(QStringLiteral("new.jpg"))), itemSourceNotFound);
    EXPECT_FALSE(source->addItemsUnderPath(dir.path()).has_value());
    EXPECT_EQ(source->removeItem(item), itemSourceNotFound);
    EXPECT_EQ(source->removeItemAtPath(path), itemSourceNotFound);
    EXPECT_FALSE(source->removeItemsUnderPath(path).has_value());
    EXPECT_EQ(source->updateItemFromOldPath(path, path + QStringLiteral("x"), true), itemSourceNotFound);
    EXPECT_FALSE(source->itemsUnderPath(path).has_value());
    EXPECT_FALSE(source->indexesUnderPath(path).has_value());
    EXPECT_EQ(source->indexOfPath(path), itemSourceNotFound);
    EXPECT_EQ(source->indexOfItem(item), itemSourceNotFound);
    EXPECT_EQ(source->itemAtPath(path), nullptr);
    // The count can still be read, and it shows that nothing was added or removed.
    EXPECT_EQ(source->numberOfItems(), 2);
    source->setIsProgressIncrementalUpdate(true);
    EXPECT_TRUE(source->replaceAllOfOldPath(dir.path(), dir.path() + QStringLiteral("-x")));
    EXPECT_EQ(source->itemAtIndex(0)->fullPath(), path) << "a hand-over in progress changes nothing";
}

// A batch of creates, row-moving renames, a rename over a listed file, an add of a listed path and
// deletes, applied as the change events apply it: other threads see the old list until the commit,
// and the list after it is the one a fresh listing of the folder makes, row for row.
TEST(fileItemSourceChangesTest, aMixedBatchListsWhatAFreshListingLists)
{
    tavrintest::BuildTreeTempDir dir;
    for (int i = 0; i < 40; ++i)
        touch(dir.filePath(QStringLiteral("Book %1.cbz").arg(i, 2, 10, QLatin1Char('0'))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Shelf"))));
    searchPair pair(1, 1);
    sourceTestBrowser browser;
    const auto source = finishedSource(browser, dir.path());
    ASSERT_EQ(source->numberOfItems(), 41);
    const auto book
        = [&](int i) { return dir.filePath(QStringLiteral("Book %1.cbz").arg(i, 2, 10, QLatin1Char('0'))); };
    // Renamed to the other end of the list, and one renamed over another listed book.
    struct move {
        QString from;
        QString to;
    };
    std::vector<move> moves;
    for (int i = 0; i < 10; i += 2)
        moves.push_back({ book(i), dir.filePath(QStringLiteral("zz Moved %1.cbz").arg(i)) });
    // This file takes the name of a listed one, which has to lose its row.
    moves.push_back({ book(31), book(30) });
    // The last path is already listed, so adding it must change nothing.
    QStringList created { dir.filePath(QStringLiteral("Arrival 1.cbz")), dir.filePath(QStringLiteral("Book 15b.cbz")),
        dir.filePath(QStringLiteral("a first.cbz")), book(33) };
    QStringList deleted { book(1), book(3), book(20), dir.filePath(QStringLiteral("Shelf")) };
    std::vector<std::shared_ptr<FileListItem>> movedItems;
    for (const move& m : moves) {
        // The items are fetched by their old paths before anything moves and are handed to the
        // batch later.
        movedItems.push_back(source->itemAtPath(m.from));
        ASSERT_NE(movedItems.back(), nullptr);
        // QFile::rename does not write over a file that exists, so the target is removed first;
        // the second half of the condition accepts a target that was never there.
        ASSERT_TRUE(QFile::remove(m.to) || !QFile::exists(m.to));
        ASSERT_TRUE(QFile::rename(m.from, m.to));
    }
    for (const QString& path : created) {
        if (!QFile::exists(path))
            touch(path);
    }
    // QFile::remove fails on a folder, which is then removed with its contents.
    for (const QString& path : deleted)
        ASSERT_TRUE(QFile::remove(path) || QDir(path).removeRecursively());

    const auto before = source->sourceArray();
    const auto batch = source->beginChanges();
    ASSERT_NE(batch, nullptr);
    // Moves come first, then additions, then arrange, then removals. Removals answer row numbers,
    // which mean something only once the rows are in order.
    for (size_t i = 0; i < moves.size(); ++i) {
        const auto moved = batch->moveItem(movedItems[i], moves[i].to, source->indexOfItem(movedItems[i]));
        EXPECT_EQ(moved.result, fileItemSourceChangeBatch::moveResult::moved) << moves[i].to.toStdString();
        EXPECT_EQ(moved.oldPath, moves[i].from);
        EXPECT_EQ(moved.replacedOther, i + 1 == moves.size()) << "only the move over a listed book replaces one";
    }
    for (const QString& path : created)
        EXPECT_EQ(batch->addItemAtPath(path) != nullptr, path != book(33)) << path.toStdString();
    ASSERT_TRUE(batch->arrange());
    EXPECT_TRUE(batch->movedRowChangedPlace());
    for (const QString& path : deleted)
        EXPECT_TRUE(batch->removeItemAtPath(path).has_value()) << path.toStdString();
    EXPECT_FALSE(batch->removeItemAtPath(book(1)).has_value()) << "a path removed once is gone";
    EXPECT_EQ(source->sourceArray(), before) << "the list stays the old one until the commit";
    ASSERT_TRUE(batch->commit());
    EXPECT_NE(source->sourceArray(), before);

    // 41 rows, less the one moved over, plus three arrivals, less four deletions make 39, which
    // the fresh listing must show too.
    const auto fresh = finishedSource(browser, dir.path());
    EXPECT_EQ(relativePaths(*source, dir.path()), relativePaths(*fresh, dir.path()));
    EXPECT_EQ(source->numberOfItems(), batch->numberOfItems());
    EXPECT_TRUE(isFullySorted(*source));
    for (size_t i = 0; i < moves.size(); ++i)
        EXPECT_EQ(source->itemAtPath(moves[i].to), movedItems[i]) << "a renamed row keeps its item";
}

// Random batches over real folders, applied twice: one change at a time through the single changes
// (each copying and re-sorting the list) and as one batch. Every answer and the final list agree;
// removals answer the indexes of the list as it was at their turn. Listing the folder alone, and a
// name search through sub-folders whose removals take everything below a path.
TEST(fileItemSourceChangesTest, aBatchAnswersWhatOneChangeAtATimeAnswers)
{
    struct mode {
        const char* name;
        qint64 method;
        QString search;
        bool underPath;
    };
    const mode modes[] = { { "this folder", 1, QString(), false }, { "search below", 0, QStringLiteral("."), true } };
    for (const mode& m : modes) {
        // The seed fixes the whole sequence of changes and stands in the trace, so a failing run
        // can be repeated.
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::string(m.name) + " seed " + std::to_string(seed));
            tavrintest::BuildTreeTempDir dir;
            std::mt19937 random(seed);
            // The first entry is the listed folder itself; the folder removals below skip it.
            const QStringList folders = m.underPath ? QStringList { "", "A/", "A/B/", "C/" } : QStringList { "" };
            QStringList present;
            for (int i = 0; i < 30; ++i) {
                present.append(folders[qsizetype(random() % folders.size())] + QStringLiteral("f%1.jpg").arg(i));
                touch(dir.filePath(present.last()));
            }
            searchPair pair(m.method, 1);
            sourceTestBrowser browser;
            browser.folderTop = false;
            const auto single = finishedSource(browser, dir.path(), m.search);
            const auto batched = finishedSource(browser, dir.path(), m.search);
            ASSERT_EQ(relativePaths(*single, dir.path()), relativePaths(*batched, dir.path()));

            // The disk changes first, as the events report them: moves name the listed item.
            struct moveEvent {
                QString origin;
                QString to;
            };
            std::vector<moveEvent> moves;
            QStringList adds, removes;
            // A listed file that has not moved maps to itself, a moved one to the name it was
            // listed under, and a file made later has no entry.
            QHash<QString, QString> originOf; // present name → listed path it came from
            for (const QString& name : std::as_const(present))
                originOf.insert(name, name);
            QStringList removedFolders;
            // Shared by the "n" and "m" names, so no new name is used twice.
            int fresh = 100;
            for (int step = 0; step < 40; ++step) {
                // While files are present, three numbers out of ten create a file, four move one
                // and two delete one; the last removes a folder in the search mode and does
                // nothing in the other.
                const unsigned kind = random() % 10;
                if (kind < 3) {
                    // Never into a folder removed in this batch: its removal would then find the
                    // path there again and keep what it held.
                    QString folder = folders[qsizetype(random() % folders.size())];
                    if (removedFolders.contains(folder))
                        folder.clear();
                    const QString name = folder + QStringLiteral("n%1.jpg").arg(fresh++);
                    touch(dir.filePath(name));
                    present.append(name);
                    adds.append(dir.filePath(name));
                } else if (kind < 7 && !present.isEmpty()) {
                    const QString from = present[qsizetype(random() % present.size())];
                    // Only a listed file not moved yet: the move of a file made in this batch would
                    // come before its add, and a second move of one file finds it under neither name.
                    if (originOf.value(from) != from)
                        continue;
                    // Now and then over another present name, else to a new one.
                    QString to = QStringLiteral("m%1.jpg").arg(fresh++);
                    // One time in five the target is a name already present. A target inside a
                    // sub-folder is skipped below, so moves end in the top folder.
                    if (random() % 5 == 0 && present.size() > 1)
                        to = present[qsizetype(random() % present.size())];
                    if (to == from || to.contains(QLatin1Char('/')))
                        continue;
                    // The system call replaces an existing target in one step, which QFile::rename
                    // would refuse.
                    ASSERT_TRUE(::rename(QFile::encodeName(dir.filePath(from)).constData(),
                                    QFile::encodeName(dir.filePath(to)).constData())
                        == 0);
                    moves.push_back({ dir.filePath(originOf.value(from)), dir.filePath(to) });
                    // The overwritten name goes first; looking up from after that gives the
                    // position it has now, and its origin travels on to the new name.
                    present.removeAll(to);
                    originOf.remove(to);
                    present.replace(present.indexOf(from), to);
                    originOf.insert(to, originOf.take(from));
                } else if (kind < 9 && !present.isEmpty()) {
                    const QString name = present.takeAt(qsizetype(random() % present.size()));
                    originOf.remove(name);
                    ASSERT_TRUE(QFile::remove(dir.filePath(name)));
                    removes.append(dir.filePath(name));
                } else if (m.underPath) {
                    // The range starts at 1, which leaves out the empty name of the top folder.
                    const QString folder = folders[1 + qsizetype(random() % (folders.size() - 1))];
                    QDir(dir.filePath(folder)).removeRecursively();
                    // Removing "A/" takes "A/B/" with it, so both are marked as gone.
                    for (const QString& inside : folders) {
                        if (inside.startsWith(folder))
                            removedFolders.append(inside);
                    }
                    // Counted down, because removing an entry moves those behind it forward.
                    for (qsizetype i = present.size(); i-- > 0;) {
                        if (present[i].startsWith(folder)) {
                            originOf.remove(present[i]);
                            present.removeAt(i);
                        }
                    }
                    QString path = dir.filePath(folder);
                    path.chop(1);
                    removes.append(path);
                }
            }

            // One at a time.
            std::vector<std::shared_ptr<FileListItem>> singleItems, batchedItems;
            // Both lists are asked for their items before any change, while the listed paths still
            // hold; each list has items of its own.
            for (const moveEvent& e : moves) {
                singleItems.push_back(single->itemAtPath(e.origin));
                batchedItems.push_back(batched->itemAtPath(e.origin));
            }
            std::vector<qint64> singleMoves;
            for (size_t i = 0; i < moves.size(); ++i) {
                const auto& item = singleItems[i];
                // A single rename is not left to deal with a listed target: that row is removed
                // first. The batch gets no such help and has to replace the row by itself.
                if (const auto replaced = single->itemAtPath(moves[i].to); replaced && replaced != item)
                    single->removeItem(replaced);
                // The item's own path is used, not the recorded one. Without an item the move
                // counts as not found, which the batch must answer too.
                singleMoves.push_back(
                    item ? single->updateItemFromOldPath(item->fullPath(), moves[i].to, true) : itemSourceNotFound);
            }
            for (const QString& path : std::as_const(adds))
                single->addItemAtPath(path);
            // Matches the arrange step of the batch, ahead of the removals, so the row numbers
            // answered there can be compared.
            single->rearrangeSourceArray();
            // A removed path that is there again at the end (a move onto it) stays, as the change
            // events keep it.
            for (qsizetype i = removes.size(); i-- > 0;) {
                if (QFileInfo::exists(removes[i]))
                    removes.removeAt(i);
            }
            // Each answer is kept in order, since a row number depends on the removals before it.
            // A single index is turned into a set, so both kinds of answer compare alike.
            std::vector<std::optional<platform::IndexSet>> singleRemoved;
            for (const QString& path : std::as_const(removes)) {
                if (m.underPath) {
                    singleRemoved.push_back(single->removeItemsUnderPath(path));
                } else {
                    const qint64 index = single->removeItemAtPath(path);
                    singleRemoved.push_back(
                        index == itemSourceNotFound ? std::nullopt : std::optional(platform::IndexSet(index)));
                }
            }

            // As one batch.
            const auto batch = batched->beginChanges();
            ASSERT_NE(batch, nullptr);
            for (size_t i = 0; i < moves.size(); ++i) {
                // The row passed is 0 whatever the real one is; the outcome compared below does
                // not hang on it.
                const auto moved = batch->moveItem(batchedItems[i], moves[i].to, 0);
                const qint64 expected = singleMoves[i];
                EXPECT_EQ(
                    moved.result == fileItemSourceChangeBatch::moveResult::notFound, expected == itemSourceNotFound);
                EXPECT_EQ(moved.result == fileItemSourceChangeBatch::moveResult::renamedOut,
                    expected == itemSourceRenamedOut);
            }
            for (const QString& path : std::as_const(adds))
                batch->addItemAtPath(path);
            ASSERT_TRUE(batch->arrange());
            for (qsizetype i = 0; i < removes.size(); ++i) {
                const auto removed
                    = m.underPath ? batch->removeItemsUnderPath(removes[i]) : batch->removeItemAtPath(removes[i]);
                EXPECT_EQ(removed, singleRemoved[size_t(i)]) << removes[i].toStdString();
                // Positions in between agree too: the first listed item and the one at the middle.
                const qint64 middle = batch->numberOfItems() / 2;
                if (const auto at = batch->itemAtIndex(middle)) {
                    EXPECT_EQ(batch->indexOfItem(at), middle);
                }
            }
            ASSERT_TRUE(batch->commit());
            // One string per list makes a mismatch print both lists whole.
            const auto joined = [&](const fileItemSource& one) {
                return relativePaths(one, dir.path()).join(QLatin1Char(' ')).toStdString();
            };
            EXPECT_EQ(joined(*batched), joined(*single));
            // The disk is the judge: two lists that agree with each other but not with the folder
            // fail here.
            const auto listedAgain = finishedSource(browser, dir.path(), m.search);
            EXPECT_EQ(joined(*batched), joined(*listedAgain));
            EXPECT_EQ(batched->categoryItems(), single->categoryItems());
        }
    }
}

} // namespace
