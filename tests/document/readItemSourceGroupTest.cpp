/*
 * Drives a source group from a list of paths or FTP items to the status its viewer is told, then
 * probes lookups, limits and teardown on the result. Several tests go through openedGroup, which
 * starts the group, waits for the viewer's completion and drains the queue and the event loop
 * before anything is asserted. Tests that need one exact moment of the loading call the group
 * themselves, and either hold a worker or keep the event loop still. File access and the
 * enclosing-file lists are process-wide hooks here, so a test that replaces one has to reset it
 * with nullptr.
 */
#include "document/readItemSourceGroup.h"

#include "access/AppSandboxFileAccess.h"
#include "document/enclosingFileListsService.h"
#include "documentFolderMaker.h"
#include "items/FileListItem.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/TempFolder.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Opens paths in a group with a recording viewer and waits for the result.
struct openedGroup {
    // Declared before group so that it is destroyed after it: the group is given this viewer's
    // bare address.
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;

    // Returns the first status the viewer was told, or -99 if none came. Further reports do not
    // show in the result, so callers that care compare the whole completeStatuses list.
    int open(const QStringList& paths)
    {
        group = readItemSourceGroup::initWithPaths(paths, &viewer);
        group->makeSourceGroupWithEvent(0);
        EXPECT_TRUE(viewer.waitForCompletion());
        // Draining after the completion gives a late second report the chance to land, which is
        // what makes the callers' checks for exactly one status meaningful.
        settle();
        return viewer.completeStatuses.value(0, -99);
    }
    // Lets every queued source finish and every posted call arrive.
    void settle()
    {
        // The queue has to finish first: a source still running could post another call after the
        // events were processed, and that call would be missed. There may be no queue at all, and
        // then only the events are drained.
        if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
            queue->waitUntilAllOperationsAreFinished();
        tavrintest::processEvents();
    }
};

// Refuses one path; may hold the worker that starts access to another until released.
class scriptedAccess : public AppSandboxFileAccess {
public:
    // Compared as a whole string, so a path below the refused one is not refused.
    QString refused;
    // The parent folder of the path to hold, not the opened path itself. Left empty, it turns
    // holding off.
    QString holdAtParent;
    // Guards entered and released: the worker and the test touch both flags only with this locked.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> wake = std::make_shared<std::condition_variable>();
    std::shared_ptr<bool> entered = std::make_shared<bool>(false);
    std::shared_ptr<bool> released = std::make_shared<bool>(false);

    // A refusal returns false without running block; any other path goes on to the real
    // implementation.
    bool accessFilePath(
        const QString& path, bool persist, int permission, bool useDefault, const std::function<void()>& block) override
    {
        if (path == refused)
            return false;
        return AppSandboxFileAccess::accessFilePath(path, persist, permission, useDefault, block);
    }
    bool canAccessBookmarkDataAtPath(const QString& path) override
    {
        // Only workers are held. The main thread is the one that later sets released, so blocking
        // it here would deadlock the test.
        if (!platform::isMainThread() && !holdAtParent.isEmpty() && path == holdAtParent) {
            std::unique_lock<std::mutex> lock(*mutex);
            *entered = true;
            wake->notify_all();
            // Sleeping gives up the mutex, which lets the test take it to set released. The
            // predicate also covers a release that came before the wait began and any spurious
            // wake-up.
            wake->wait(lock, [&] { return *released; });
        }
        // The answer is false for every path, held or not, so a hold delays the worker without
        // changing what it is told.
        return false;
    }
};

// Installs one access object for the lifetime of the scope. The factory hands out the same object
// each time, so flags set by the test are the ones the workers see. Declare it before the group:
// the group is then destroyed while the replacement is still in place, and the destructor resets
// the factory even when an ASSERT leaves the test early.
struct accessScope {
    explicit accessScope(std::shared_ptr<scriptedAccess> access)
    {
        AppSandboxFileAccess::setFileAccessFactory([access] { return access; });
    }
    ~accessScope() { AppSandboxFileAccess::setFileAccessFactory(nullptr); }
};

// Counts the uses the group takes and gives up.
class countingLists : public enclosingFileListsService {
public:
    // Atomic so that the counts hold whichever thread makes the calls.
    std::atomic<int> added { 0 };
    std::atomic<int> removed { 0 };
    void addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>&) override { ++added; }
    void removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>&) override { ++removed; }
};

} // namespace

// The filter is called directly, with no group or viewer. A folder takes in what lies below it
// only while sub-folders are on, whereas images of one folder shrink to the last one in either
// mode.
TEST(readItemSourceGroupPaths, sourcePathsTable)
{
    tavrintest::BuildTreeTempDir dir;
    const QString x = dir.path();
    // Just the folders exist on disk; the images in the table are names that are never written.
    for (const char* folder : { "a", "ab", "other" })
        QDir().mkpath(x + QLatin1Char('/') + QLatin1String(folder));
    // The spelled-out return type forces a real QString even where string concatenation is
    // configured to yield a builder expression.
    auto p = [&](const char* rel) -> QString { return x + QLatin1Char('/') + QLatin1String(rel); };
    struct row {
        const char* name;
        QStringList in;
        bool subFolders;
        QStringList out;
    };
    // The rows with ab guard against a bare prefix comparison: the text of "a" begins "ab/p.jpg"
    // too, yet ab is a sibling and must stay. The row with "a" and "a/" differs by a trailing
    // slash alone and must give one entry.
    const row rows[] = {
        { "three images of one folder give the last", { p("a/1.jpg"), p("a/2.jpg"), p("a/3.jpg") }, true,
            { p("a/3.jpg") } },
        { "the same with sub-folders off", { p("a/1.jpg"), p("a/2.jpg"), p("a/3.jpg") }, false, { p("a/3.jpg") } },
        { "a folder and a file inside it give the folder", { p("a"), p("a/1.jpg") }, true, { p("a") } },
        { "with sub-folders off both stay", { p("a"), p("a/1.jpg") }, false, { p("a"), p("a/1.jpg") } },
        { "a folder and an image of its sibling with a longer name", { p("a"), p("ab/p.jpg") }, true,
            { p("a"), p("ab/p.jpg") } },
        { "sibling folders a and ab", { p("a"), p("ab") }, true, { p("a"), p("ab") } },
        { "a nested folder is left to its parent", { p("a"), p("a/") }, true, { p("a") } },
        { "empty entries are skipped", { QString(""), p("other") }, true, { p("other") } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(readItemSourceGroup::getSourcePathsFromPaths(r.in, r.subFolders), r.out);
    }
}

TEST(readItemSourceGroupPaths, ftpItemsFollowTheSameRules)
{
    auto item = [](const QString& path, bool folder) {
        std::shared_ptr<FileListItem> i = FileListItem::initWithFtp(path, QStringLiteral("u"), QString(), 21, true, 4);
        // The folder flag is set by hand, so the rules can be checked without listing anything
        // from a server.
        i->setIsFolder(folder);
        return i;
    };
    const auto a1 = item(QStringLiteral("ftp://h/a/1.jpg"), false);
    const auto a2 = item(QStringLiteral("ftp://h/a/2.jpg"), false);
    const auto folderA = item(QStringLiteral("ftp://h/a"), true);
    const auto inAb = item(QStringLiteral("ftp://h/ab/p.jpg"), false);
    // Shared pointers compare by address, so the result must hold the very item passed in, not an
    // equal copy of it.
    EXPECT_EQ(readItemSourceGroup::getSourceItemsFromFtpItems({ a1, a2 }, true), (QList { a2 }));
    EXPECT_EQ(readItemSourceGroup::getSourceItemsFromFtpItems({ folderA, a1 }, true), (QList { folderA }));
    EXPECT_EQ(readItemSourceGroup::getSourceItemsFromFtpItems({ folderA, inAb }, true), (QList { folderA, inAb }));
}

TEST(readItemSourceGroup, statusesOfSimpleOpenings)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::makeTree(dir.filePath(QStringLiteral("tree")));
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("notes.txt")), "text");
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    struct row {
        const char* name;
        QStringList paths;
        int status;
    };
    // The last row shows that one source with pages is enough: the text file fails first, yet the
    // opening as a whole ends as ready.
    const row rows[] = {
        { "an empty list", {}, loadingStatusFailed },
        { "a folder without images", { dir.filePath(QStringLiteral("empty")) }, loadingStatusFailed },
        { "a failing source then one with pages",
            { dir.filePath(QStringLiteral("notes.txt")), dir.filePath(QStringLiteral("tree")) }, loadingStatusReady },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh viewer for each row keeps the count of statuses below from carrying over.
        openedGroup opened;
        EXPECT_EQ(opened.open(r.paths), r.status);
        EXPECT_EQ(opened.viewer.completeStatuses.size(), 1);
        EXPECT_FALSE(opened.viewer.calledOffMainThread);
        EXPECT_FALSE(opened.group->isProgressLoading());
    }
}

// A viewer about to show its window takes the end of a listing that has ended before its report has
// come through the event loop; the report that comes later tells nothing more. Once told, or before
// the listing has ended, there is nothing to take.
TEST(readItemSourceGroup, theEndOfAListingIsToldOnceWhetherTakenEarlyOrPosted)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::makeTree(dir.filePath(QStringLiteral("tree")));
    const QStringList paths { dir.filePath(QStringLiteral("tree")) };

    openedGroup early;
    early.group = readItemSourceGroup::initWithPaths(paths, &early.viewer);
    early.group->makeSourceGroupWithEvent(0);
    // The main thread runs no event meanwhile: the posted report cannot arrive first.
    QElapsedTimer clock;
    clock.start();
    bool taken = false;
    // Polls with a sleep and no event processing, for at most 20 seconds. The result of the last
    // attempt stays in taken, so running out of time fails the assertion below instead of looping
    // forever.
    while (!(taken = early.group->reportFinishedListingNow()) && clock.elapsed() < 20000)
        QThread::msleep(1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(early.viewer.completeStatuses, QList<int> { loadingStatusReady });
    EXPECT_FALSE(early.group->isProgressLoading());
    // Now the posted report does arrive; the list must still hold the single entry made by the
    // early take.
    early.settle();
    EXPECT_EQ(early.viewer.completeStatuses, QList<int> { loadingStatusReady });
    EXPECT_FALSE(early.group->reportFinishedListingNow());

    // The opposite order: the report comes through the event loop first, so taking it afterwards
    // must return false and add no status.
    openedGroup posted;
    ASSERT_EQ(posted.open(paths), loadingStatusReady);
    EXPECT_FALSE(posted.group->reportFinishedListingNow());
    EXPECT_EQ(posted.viewer.completeStatuses, QList<int> { loadingStatusReady });
}

TEST(readItemSourceGroup, folderWithPdfLoadsUntilTheNestedSourceCompletes)
{
    tavrintest::BuildTreeTempDir dir;
    const QStringList images = documentFolderMaker::makeTree(dir.filePath(QStringLiteral("tree")));
    openedGroup opened;
    // Stays at -1 if the signal never fires, which no page count can match.
    qint64 pagesAtCompletion = -1;
    // Counts inside the signal, not after the opening has settled. A completion told before the
    // PDFs had added their pages would give a smaller number here, though the final count would
    // look right.
    QObject::connect(&opened.viewer, &recordingDocumentViewer::sourceGroupCompleted,
        [&] { pagesAtCompletion = opened.group->numberOfItems(); });
    ASSERT_EQ(opened.open({ dir.filePath(QStringLiteral("tree")) }), loadingStatusReady);
    // Four images, and two pages of each of the two PDFs found at any depth.
    EXPECT_EQ(pagesAtCompletion, images.size() + 4);
    // The folder itself and its two PDFs each count as a source.
    EXPECT_EQ(opened.group->numberOfItemSources(), 3);
    EXPECT_EQ(opened.viewer.completeStatuses, QList<int> { loadingStatusReady });
    EXPECT_GE(opened.viewer.waitMessages, 1);
}

TEST(readItemSourceGroup, aRefusedPathAbortsTheWholeOpeningOnce)
{
    tavrintest::BuildTreeTempDir dir;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(i));
        documentFolderMaker::writeImage(folder + QStringLiteral("/p.png"));
        paths.append(folder);
    }
    auto access = std::make_shared<scriptedAccess>();
    // Refuses the middle path, so there is a readable folder on each side of it. The other two
    // could have given pages, but the status must be aborted, not ready.
    access->refused = paths.at(1);
    accessScope scope(access);
    openedGroup opened;
    EXPECT_EQ(opened.open(paths), loadingStatusAborted);
    EXPECT_EQ(opened.viewer.completeStatuses, QList<int> { loadingStatusAborted });
    EXPECT_TRUE(opened.group->isProgressAbort());
}

// Stops the loading at a known point: a worker is held inside the third source, the abort is set,
// and only then may the worker go on.
TEST(readItemSourceGroup, abortWhileTheThirdOfFiveLoadsReportsAbortedOnce)
{
    tavrintest::BuildTreeTempDir dir;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        // Each book gets a parent folder of its own, so holding at f2 catches the third path and
        // no other.
        const QString book = dir.filePath(QStringLiteral("f%1/book").arg(i));
        documentFolderMaker::writeImage(book + QStringLiteral("/p.png"));
        paths.append(book);
    }
    auto access = std::make_shared<scriptedAccess>();
    access->holdAtParent = dir.filePath(QStringLiteral("f2"));
    accessScope scope(access);

    openedGroup opened;
    // Started by hand because open would wait for a completion that cannot come while the worker
    // is held.
    opened.group = readItemSourceGroup::initWithPaths(paths, &opened.viewer);
    opened.group->makeSourceGroupWithEvent(0);
    {
        std::unique_lock<std::mutex> lock(*access->mutex);
        // Continues only once the worker is inside the hold. The time limit turns a hold that is
        // never reached into a failure instead of a hang.
        ASSERT_TRUE(access->wake->wait_for(lock, std::chrono::seconds(20), [&] { return *access->entered; }));
    }
    // Set before the release, so the worker finds the abort already in place when it wakes.
    opened.group->setAbort(true);
    {
        // Changing the flag under the mutex prevents a lost wake-up: otherwise it could change
        // between the worker's check of the predicate and its falling asleep.
        std::lock_guard<std::mutex> lock(*access->mutex);
        *access->released = true;
    }
    access->wake->notify_all();
    ASSERT_TRUE(opened.viewer.waitForCompletion());
    opened.settle();
    EXPECT_EQ(opened.viewer.completeStatuses, QList<int> { loadingStatusAborted });
    // Nothing is kept after an abort, not even the sources that came before the held one.
    EXPECT_EQ(opened.group->numberOfItemSources(), 0);
}

TEST(readItemSourceGroup, ftpItemsWithoutOperationsEndWithoutHanging)
{
    recordingDocumentViewer viewer;
    auto group = readItemSourceGroup::initWithFtpItems(
        { FileListItem::initWithFtp(
            QStringLiteral("ftp://127.0.0.1/books/a.zip"), QStringLiteral("u"), QString(), 21, true, 4) },
        &viewer);
    // The single item cannot be opened here, and the listing must still end with one failed
    // status, because the viewer waits for a report.
    group->makeSourceGroupWithEvent(1);
    ASSERT_TRUE(viewer.waitForCompletion());
    EXPECT_EQ(viewer.completeStatuses, QList<int> { loadingStatusFailed });
}

TEST(readItemSourceGroup, indexSpaceOverThreeSources)
{
    tavrintest::BuildTreeTempDir dir;
    // Uneven sizes make a wrong offset visible. Once the middle page is removed, the first source
    // covers indexes 0 to 2 and the third covers 3 to 6.
    const int counts[] = { 3, 1, 4 };
    QStringList paths;
    for (int s = 0; s < 3; ++s) {
        const QString folder = dir.filePath(QStringLiteral("s%1").arg(s));
        for (int p = 0; p < counts[s]; ++p)
            documentFolderMaker::writeImage(folder + QStringLiteral("/p%1.png").arg(p));
        paths.append(folder);
    }
    openedGroup opened;
    ASSERT_EQ(opened.open(paths), loadingStatusReady);
    const auto sources = opened.group->readSources();
    ASSERT_EQ(sources.size(), 3);
    // The middle source loses its page, as a file event would take it: 3, 0 and 4 pages.
    ASSERT_TRUE(sources.at(1)->removeItemOfPath(dir.filePath(QStringLiteral("s1/p0.png"))));

    readItemSourceGroup& g = *opened.group;
    EXPECT_EQ(g.numberOfItems(), 7);
    EXPECT_EQ(g.lastIndex(), 6);
    // Index 3 lies just past the first source. The empty middle source takes up no index, so 3 - 3
    // = 0 is the first page of the third source.
    EXPECT_EQ(g.readSourceAtIndex(3), sources.at(2));
    EXPECT_EQ(g.getItemSourceWithInternalIndex(3)->internalIndex, 0);
    // The fourth page of the third source: 3 + 0 + 3 = 6.
    EXPECT_EQ(g.indexOfPath(dir.filePath(QStringLiteral("s2/p3.png"))), 6);
    // Past the end there is still a value, but with no source and the remainder as its index: 9 -
    // 7 = 2. An empty group differs, as it gives no value at all.
    const auto beyond = g.getItemSourceWithInternalIndex(9);
    ASSERT_TRUE(beyond.has_value());
    EXPECT_EQ(beyond->internalIndex, 2);
    EXPECT_EQ(beyond->source, nullptr);
    EXPECT_EQ(g.readSourceAtIndex(7), nullptr);
    EXPECT_EQ(g.itemAtIndex(7), nullptr);
    // Every index must survive the round trip through its page, by pointer, by path and by image
    // UID.
    for (qint64 i = 0; i < g.numberOfItems(); ++i) {
        SCOPED_TRACE(i);
        const std::shared_ptr<ReadItem> page = g.itemAtIndex(i);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(g.indexOfItem(page.get()), i);
        EXPECT_EQ(g.indexOfPath(page->fullPath()), i);
        EXPECT_EQ(g.itemOfPath(page->fullPath()), page);
        EXPECT_EQ(g.itemHasImageUID(page->imageUID()), page);
    }
    EXPECT_EQ(g.indexOfPath(dir.filePath(QStringLiteral("missing.png"))), readItemNotFound);
    EXPECT_TRUE(g.sourceGroupHasPath(paths.at(0)));
    EXPECT_TRUE(g.sourceGroupHasPath(dir.filePath(QStringLiteral("s0/p1.png"))));
    // "s" begins the names s0, s1 and s2 but is no path of the group, so the match has to respect
    // whole path components.
    EXPECT_FALSE(g.sourceGroupHasPath(dir.filePath(QStringLiteral("s"))));
    EXPECT_TRUE(g.isExistItemSourceAtPath(paths.at(2)));
    g.setCurrentIndex(3);
    EXPECT_TRUE(g.isDisplayedIndex(3));
    EXPECT_FALSE(g.isDisplayedIndex(4));
}

TEST(readItemSourceGroup, emptyGroupLookups)
{
    recordingDocumentViewer viewer;
    // Never started and given no paths, so each lookup has to cope with zero sources. lastIndex
    // then answers readItemNotFound instead of an index.
    auto group = readItemSourceGroup::initWithPaths({}, &viewer);
    EXPECT_EQ(group->numberOfItems(), 0);
    EXPECT_EQ(group->lastIndex(), readItemNotFound);
    EXPECT_FALSE(group->getItemSourceWithInternalIndex(0).has_value());
    EXPECT_EQ(group->indexOfPath(QStringLiteral("/x")), readItemNotFound);
    EXPECT_EQ(group->itemAtIndex(0), nullptr);
    EXPECT_FALSE(group->sourceGroupHasPath(QStringLiteral("/x")));
}

TEST(readItemSourceGroup, nestedSourceMatchesItsOutermostPathAndTeardownGivesUpTheList)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::makeTree(dir.filePath(QStringLiteral("tree")));
    auto lists = std::make_shared<countingLists>();
    // Installed before the group exists and reset after the inner block, so the group's whole
    // life, destruction included, runs against the counting service.
    enclosingFileListsService::setService(lists);
    {
        openedGroup opened;
        ASSERT_EQ(opened.open({ dir.filePath(QStringLiteral("tree/sub")) }), loadingStatusReady);
        // The folder comes first and its PDF second. Reading with value gives a null pointer,
        // caught below, if the nested source is absent.
        const std::shared_ptr<readItemSource> nested = opened.group->readSources().value(1);
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->type(), readItemSourcePdf);
        EXPECT_TRUE(opened.group->sourceGroupHasPath(dir.filePath(QStringLiteral("tree/sub"))));
        // One use for the whole opening, although the group holds more than one source.
        EXPECT_EQ(lists->added.load(), 1);
        // Gives back the single use taken above and empties the group.
        opened.group->prepareRemove();
        EXPECT_EQ(lists->removed.load(), 1);
        EXPECT_EQ(opened.group->numberOfItemSources(), 0);
    }
    enclosingFileListsService::setService(nullptr);
}

TEST(readItemSourceGroup, nestingDeeperThanTheLimitIsRefused)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::writeImage(dir.filePath(QStringLiteral("book/p.png")));
    recordingDocumentViewer viewer;
    auto group = readItemSourceGroup::initWithPaths({ dir.filePath(QStringLiteral("book")) }, &viewer);
    std::shared_ptr<readItemSource> chain = readItemSource::initWithPath(dir.filePath(QStringLiteral("book")), &viewer);
    // The source made from a path counts as depth 1 and each wrap adds one, so max - 1 wraps land
    // exactly on the limit, as the assertion after the loop confirms.
    for (int depth = 1; depth < readItemSourceGroup::maxEnclosingDepth; ++depth)
        chain = readItemSource::initWithInnerFile(dir.filePath(QStringLiteral("book")), chain, &viewer);
    ASSERT_EQ(chain->enclosingDepth(), readItemSourceGroup::maxEnclosingDepth);
    // The parent is already at the limit, so this file would be one level too deep: no source is
    // added, and the viewer gets a text naming the file.
    group->addInnerFile(dir.filePath(QStringLiteral("book/inner.pdf")), chain, false);
    EXPECT_EQ(group->sourcesCount(), 0);
    // The text is waited for because it need not have reached the viewer when addInnerFile
    // returns.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer.addressBoxTexts.isEmpty(); }));
    EXPECT_TRUE(viewer.addressBoxTexts.last().contains(QStringLiteral("inner.pdf")));
}

TEST(readItemSourceGroup, temporaryFilesGoOnlyFromInsideTheTemporaryFolder)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::writeImage(dir.filePath(QStringLiteral("book/p.png")));
    recordingDocumentViewer viewer;
    auto outside = readItemSource::initWithPath(dir.filePath(QStringLiteral("book")), &viewer);
    // Marks a folder outside the temporary root as temporary. Its removal must be refused, or the
    // user's own images would be deleted.
    outside->setTemporaryPath(dir.filePath(QStringLiteral("book")));
    const QString made = platform::TempFolder::makeUniqueFolder();
    ASSERT_FALSE(made.isEmpty());
    auto inside = readItemSource::initWithPath(dir.filePath(QStringLiteral("book")), &viewer);
    inside->setTemporaryPath(made);
    // Both go in one call, with the refused one first, so skipping it must not keep the second
    // from being removed.
    readItemSourceGroup::removeTemporaryFileInItemSourceGroup({ outside, inside });
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("book/p.png"))));
    EXPECT_FALSE(QFile::exists(made));
}
