#include "document/readItemSourceGroup.h"

#include "document/ReadItem.h"
#include "document/defaultHistoryInterface.h"
#include "documentFolderMaker.h"
#include "mainThreadWatchdog.h"
#include "platform/Coalescer.h"
#include "platform/OperationQueue.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/mount.h>

namespace {

using Call = readItemSourceEventCall;

std::optional<Call> call(Call::Kind kind, const QString& path, int location, const QString& dest = QString())
{
    Call c;
    c.kind = kind;
    c.path = path;
    c.location = location;
    c.destPath = dest;
    return c;
}

// A book /x/a (a folder) or /x/a.cbz in the presented folder /x, with the file facts given.
readItemSourceEventFacts fakeFacts(
    const QString& fullPath, int kind, bool subFolders, const QStringList& existing, const QStringList& directories)
{
    readItemSourceEventFacts facts;
    facts.fullPath = fullPath;
    facts.presentedPath = "/x";
    facts.kind = kind;
    facts.isOpenSubFolders = subFolders;
    facts.exists
        = [existing, directories](const QString& p) { return existing.contains(p) || directories.contains(p); };
    facts.isDirectory = [directories](const QString& p) { return directories.contains(p); };
    facts.isTrash = [](const QString& p) { return p.startsWith("/trash/"); };
    facts.isExistingSource = [](const QString& p) { return p == "/x/a/open"; };
    return facts;
}

// A history that records what it is told.
class recordingHistory : public defaultHistoryInterface {
public:
    QStringList removed;
    QStringList renamed;
    void updateSaveLimitNumber() override { }
    std::unique_ptr<QMessageBox> removeAlert() override { return nullptr; }
    bool removeHistoryFile() override { return false; }
    void renewHistory() override { }
    void removeHistoryItemAtPath(const QString& path, int category) override
    {
        if (category == historyRemoveRecord)
            removed.append(path);
    }
    void renameHistoryItemAtOldPath(const QString& oldPath, const QString& newPath) override
    {
        renamed.append(oldPath + " -> " + newPath);
    }
};

struct historyScope {
    recordingHistory history;
    historyScope() { defaultHistoryInterface::setSharedInstance(&history); }
    ~historyScope() { defaultHistoryInterface::setSharedInstance(nullptr); }
};

// An open book with a stepped batch clock: real presenter events, batches run when told.
struct openBook {
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();

    bool open(const QStringList& paths)
    {
        viewer.pageView = true;
        viewer.completeLoading = true;
        group = readItemSourceGroup::initWithPaths(paths, &viewer);
        group->setTimerClock(clock);
        group->makeSourceGroupWithEvent(0);
        if (!viewer.waitForCompletion())
            return false;
        if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
            queue->waitUntilAllOperationsAreFinished();
        tavrintest::processEvents();
        return group->numberOfItems() > 0;
    }
    // Waits until the presenters have queued at least count events, then runs the batch.
    bool runBatch(int count)
    {
        // Generous waits: on a loaded machine the reports and the batch's trip take a while.
        if (!tavrintest::waitUntil([&] { return group->queuedEventCount() >= count; }, 20000))
            return false;
        // Reports that straggle in after the first batch form further batches, run the same way.
        return tavrintest::waitUntil(
            [&] {
                if (group->queuedEventCount() > 0 && !group->isProcessEventItems())
                    clock->advance(100);
                return !group->isProcessEventItems() && group->queuedEventCount() == 0;
            },
            20000);
    }
    QString pathAt(qint64 index) const
    {
        const std::shared_ptr<ReadItem> page = group->itemAtIndex(index);
        return page ? QFileInfo(page->fullPath()).fileName() : QString();
    }
};

QString canonicalRoot(const tavrintest::BuildTreeTempDir& dir)
{
    return QFileInfo(dir.path()).canonicalFilePath();
}

bool makeBook(const QString& folder, int pages)
{
    for (int i = 1; i <= pages; ++i) {
        if (!documentFolderMaker::writeImage(folder + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

} // namespace

// What a presenter report becomes for a folder book /x/a (sub-folders opened unless said).
TEST(readItemSourceFileEvents, callbackDecisions)
{
    const QStringList files { "/x/b", "/x/d.cbz", "/x/d.txt", "/x/a/p2.png", "/y/p1.png", "/x/a/q.png",
        "/trash/files/a", "/x/new.cbz", "/x/notes.txt" };
    const QStringList folders { "/x/a/sub2", "/x/a/s" };
    const readItemSourceEventFacts folder = fakeFacts("/x/a", readItemSourceFolder, true, files, folders);
    const readItemSourceEventFacts flat = fakeFacts("/x/a", readItemSourceFolder, false, files, folders);
    const readItemSourceEventFacts archive = fakeFacts("/x/a.cbz", readItemSourceZip, true, files, folders);
    struct Case {
        const char* name;
        std::optional<Call> got;
        std::optional<Call> expected;
    };
    const Case cases[] = {
        { "book renamed", readItemSource::decideSubitemMove("/x/a", "/x/b", folder),
            call(Call::rename, "/x/a", eventLocationSource, "/x/b") },
        { "book trashed", readItemSource::decideSubitemMove("/x/a", "/trash/files/a", folder),
            call(Call::remove, "/x/a", eventLocationSource) },
        { "neighbour renamed to a book", readItemSource::decideSubitemMove("/x/c.cbz", "/x/d.cbz", folder),
            call(Call::rename, "/x/c.cbz", eventLocationNeighbour, "/x/d.cbz") },
        { "neighbour renamed to text", readItemSource::decideSubitemMove("/x/c.cbz", "/x/d.txt", folder),
            call(Call::remove, "/x/c.cbz", eventLocationNeighbour) },
        { "page renamed", readItemSource::decideSubitemMove("/x/a/p1.png", "/x/a/p2.png", folder),
            call(Call::rename, "/x/a/p1.png", eventLocationPage, "/x/a/p2.png") },
        { "page moved out", readItemSource::decideSubitemMove("/x/a/p1.png", "/y/p1.png", folder),
            call(Call::remove, "/x/a/p1.png", eventLocationPage) },
        { "sub-folder renamed", readItemSource::decideSubitemMove("/x/a/sub", "/x/a/sub2", folder),
            call(Call::rename, "/x/a/sub", eventLocationSource, "/x/a/sub2") },
        { "image moved in", readItemSource::decideSubitemMove("/y/q.png", "/x/a/q.png", folder),
            call(Call::add, "/x/a/q.png", eventLocationPage) },
        { "archive moved in from afar", readItemSource::decideSubitemMove("", "/x/a/new.cbz", folder),
            call(Call::add, "/x/a/new.cbz", eventLocationSource) },
        { "inside an archive book: not followed",
            readItemSource::decideSubitemMove("/x/a.cbz/p", "/x/a.cbz/q", archive), std::nullopt },
        // Whole components: /x/ab is a neighbour's tree, not inside /x/a.
        { "/x/ab is not inside /x/a", readItemSource::decideSubitemChange("/x/ab/p.jpg", folder), std::nullopt },
        { "book changed", readItemSource::decideSubitemChange("/x/a", folder),
            call(Call::check, "/x/a", eventLocationSource) },
        { "presented folder deleted", readItemSource::decideSubitemChange("/x", folder),
            call(Call::check, "/x/a", eventLocationSource) },
        { "neighbour changed", readItemSource::decideSubitemChange("/x/d.cbz", folder),
            call(Call::check, "/x/d.cbz", eventLocationNeighbour) },
        { "page changed", readItemSource::decideSubitemChange("/x/a/p2.png", folder),
            call(Call::check, "/x/a/p2.png", eventLocationPage) },
        { "open nested source changed", readItemSource::decideSubitemChange("/x/a/open", folder),
            call(Call::check, "/x/a/open", eventLocationSource) },
        { "new book beside", readItemSource::decideSubitemAppear("/x/new.cbz", folder),
            call(Call::add, "/x/new.cbz", eventLocationSource) },
        { "new text beside", readItemSource::decideSubitemAppear("/x/notes.txt", folder), std::nullopt },
        { "new image inside", readItemSource::decideSubitemAppear("/x/a/q.png", folder),
            call(Call::add, "/x/a/q.png", eventLocationPage) },
        { "new archive made inside", readItemSource::decideSubitemAppear("/x/a/new.cbz", folder), std::nullopt },
        { "deep image, sub-folders off", readItemSource::decideSubitemAppear("/x/a/s/q.png", flat), std::nullopt },
        { "direct image, sub-folders off", readItemSource::decideSubitemAppear("/x/a/q.png", flat),
            call(Call::add, "/x/a/q.png", eventLocationPage) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.got.has_value(), c.expected.has_value());
        if (c.got)
            EXPECT_EQ(*c.got, *c.expected);
    }
}

TEST(readItemSourceFileEvents, prefixesAreReplacedByWholeComponents)
{
    EXPECT_EQ(readItemSource::replacingPathPrefix("/x/a/p.jpg", "/x/a", "/x/b"), "/x/b/p.jpg");
    EXPECT_EQ(readItemSource::replacingPathPrefix("/x/ab/p.jpg", "/x/a", "/x/b"), "/x/ab/p.jpg");
    EXPECT_EQ(readItemSource::replacingPathPrefix("/x/a", "/x/a/", "/x/b"), "/x/b");
    EXPECT_EQ(readItemSource::replacingPathPrefix("/y/x/a/p.jpg", "/x/a", "/x/b"), "/y/x/a/p.jpg");
}

TEST(readItemSourceBookmarks, recordsSortTitlesAndAreNeverDoubled)
{
    tavrintest::BuildTreeTempDir dir;
    const QString book = canonicalRoot(dir) + "/book";
    for (const char* name : { "p1.png", "p2.png", "p10.png" })
        ASSERT_TRUE(documentFolderMaker::writeImage(book + "/" + name));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    const std::shared_ptr<readItemSource> source = opened.group->readSources().value(0);
    ASSERT_TRUE(source);
    const std::shared_ptr<ReadItem> p2 = source->itemOfPath(book + "/p2.png");
    const std::shared_ptr<ReadItem> p10 = source->itemOfPath(book + "/p10.png");
    ASSERT_TRUE(p2 && p10);

    EXPECT_EQ(source->addBookmarkItem(p10, QString()), 0);
    EXPECT_EQ(source->addBookmarkItem(p2, "two"), 0); // "p2" sorts before "p10"
    EXPECT_EQ(source->addBookmarkItem(p2, "again"), 0); // already recorded: nothing appended
    const QVariantList records = source->bookmarkedItems();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).toMap(),
        (QVariantMap { { "normalizedKeyTitle", QString(book + "/p2.png") }, { "description", "two" } }));
    EXPECT_EQ(records.at(1).toMap(), (QVariantMap { { "normalizedKeyTitle", QString(book + "/p10.png") } }));
    EXPECT_TRUE(p2->isBookmarked());
    EXPECT_EQ(source->addBookmarkItem(ReadItem::initWithPath("/elsewhere/x.png", "/elsewhere", nullptr, {}), {}),
        readItemNotFound);

    EXPECT_EQ(source->removeBookmarkItem(p2), 0);
    EXPECT_FALSE(p2->isBookmarked());
    // A record with only the plain key is still found.
    source->setBookmarkedItems({ QVariantMap { { "keyTitle", QString(book + "/p10.png") } } });
    EXPECT_EQ(source->removeBookmarkItem(p10), 0);

    // A renewal that drops the last record leaves no list.
    source->setBookmarkedItems({ QVariantMap { { "normalizedKeyTitle", QString(book + "/gone.png") } } });
    EXPECT_TRUE(source->bookmarkedItems().isEmpty());
    EXPECT_FALSE(source->renewBookmarkedItems().has_value());
}

TEST(readItemSourceFileEvents, tenImagesCopiedInArriveAsOneBatchInSortOrder)
{
    tavrintest::BuildTreeTempDir dir;
    const QString book = canonicalRoot(dir) + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 5));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(documentFolderMaker::writeImage(book + QStringLiteral("/q%1.png").arg(i)));
    ASSERT_TRUE(opened.runBatch(10));
    EXPECT_EQ(opened.group->numberOfItems(), 15);
    EXPECT_EQ(opened.viewer.insertedIndexes, (QList<qint64> { 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 }));
    EXPECT_EQ(opened.pathAt(5), "q0.png");
}

TEST(readItemSourceFileEvents, aRenamedPageMovesAndKeepsItsBookmark)
{
    tavrintest::BuildTreeTempDir dir;
    const QString book = canonicalRoot(dir) + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 5));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    const std::shared_ptr<readItemSource> source = opened.group->readSources().value(0);
    const std::shared_ptr<ReadItem> page = source->itemOfPath(book + "/p02.png");
    ASSERT_NE(source->addBookmarkItem(page, QString()), readItemNotFound);
    ASSERT_TRUE(QFile::rename(book + "/p02.png", book + "/z02.png"));
    ASSERT_TRUE(opened.runBatch(1));
    EXPECT_EQ(opened.viewer.movedIndexes, (QList<QPair<qint64, qint64>> { { 1, 4 } }));
    EXPECT_TRUE(opened.viewer.deletedIndexes.isEmpty());
    EXPECT_EQ(opened.pathAt(4), "z02.png");
    EXPECT_EQ(source->bookmarkedItems().value(0).toMap().value("normalizedKeyTitle").toString(), book + "/z02.png");
    EXPECT_TRUE(source->bookmarkedIndexes() && source->bookmarkedIndexes()->containsIndex(4));
}

TEST(readItemSourceFileEvents, deletingPagesShowsTheNextOrTheNewLastPage)
{
    struct Case {
        const char* name;
        qint64 current;
        QString removed;
        qint64 expectedDelete;
        QString expectedShown;
    };
    const Case cases[] = {
        { "page on screen", 2, "p03.png", 2, "p04.png" },
        { "last page on screen", 4, "p05.png", 4, "p04.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavrintest::BuildTreeTempDir dir;
        const QString book = canonicalRoot(dir) + "/shelf/book";
        ASSERT_TRUE(makeBook(book, 5));
        openBook opened;
        ASSERT_TRUE(opened.open({ book }));
        opened.group->setCurrentIndex(c.current);
        ASSERT_TRUE(QFile::remove(book + "/" + c.removed));
        ASSERT_TRUE(opened.runBatch(1));
        EXPECT_EQ(opened.viewer.deletedIndexes, QList<qint64> { c.expectedDelete });
        // The page at the same index is shown again, or the viewer is sent to the new last page.
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return !opened.viewer.updates.isEmpty() || !opened.viewer.moveToIndexes.isEmpty(); }));
        const qint64 shown = opened.viewer.moveToIndexes.isEmpty() ? opened.viewer.updates.last().index
                                                                   : opened.viewer.moveToIndexes.last();
        EXPECT_EQ(opened.pathAt(shown), c.expectedShown);
    }
}

TEST(readItemSourceFileEvents, deletingTheOnlyBookAsksToCloseAndForgetsItsHistory)
{
    historyScope history;
    tavrintest::BuildTreeTempDir dir;
    const QString book = canonicalRoot(dir) + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 3));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    ASSERT_TRUE(QDir(book).removeRecursively());
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        if (opened.group->queuedEventCount() > 0)
            opened.clock->advance(100);
        return !opened.viewer.closeRequests.isEmpty();
    }));
    EXPECT_EQ(opened.group->numberOfItems(), 0);
    EXPECT_EQ(history.history.removed, QStringList { book });
}

namespace {

// Books /a and /ab (two pages each) opened together, then /a renamed /c and the move's batch run.
bool renameTheFirstOfTwoBooks(const QString& shelf, openBook& opened)
{
    return makeBook(shelf + "/a", 2) && makeBook(shelf + "/ab", 2) && opened.open({ shelf + "/a", shelf + "/ab" })
        && QDir().rename(shelf + "/a", shelf + "/c") && opened.runBatch(1);
}

} // namespace

TEST(readItemSourceFileEvents, renamingTheBookKeepsItOpenWithItsHistoryRecord)
{
    historyScope history;
    tavrintest::BuildTreeTempDir dir;
    const QString shelf = canonicalRoot(dir) + "/shelf";
    openBook opened;
    ASSERT_TRUE(renameTheFirstOfTwoBooks(shelf, opened));
    QStringList paths;
    for (const std::shared_ptr<readItemSource>& source : opened.group->readSources())
        paths.append(source->fullPath());
    paths.sort();
    // The neighbour /ab is not touched by the rename of /a.
    EXPECT_EQ(paths, (QStringList { shelf + "/ab", shelf + "/c" }));
    EXPECT_TRUE(history.history.renamed.contains(shelf + "/a -> " + shelf + "/c"));
    EXPECT_EQ(opened.group->indexOfPath(shelf + "/c/p01.png") != readItemNotFound, true);
    // Still watched under its new path. The neighbour's own report of the move may come late, as a
    // batch of its own before the removal's.
    ASSERT_TRUE(QFile::remove(shelf + "/c/p02.png"));
    bool removed = false;
    for (int batch = 0; batch < 3 && !removed && opened.runBatch(1); ++batch)
        removed = opened.group->numberOfItems() == 3;
    EXPECT_TRUE(removed);
}

// The neighbour beside a moved book hears of the move too, and its report may come after the book's
// own was applied: it changes nothing, and a page removed from the moved book in the same batch goes.
TEST(readItemSourceFileEvents, aNeighboursLateReportOfAMoveLeavesTheMovedBookToItsOwn)
{
    tavrintest::BuildTreeTempDir dir;
    const QString shelf = canonicalRoot(dir) + "/shelf";
    openBook opened;
    ASSERT_TRUE(renameTheFirstOfTwoBooks(shelf, opened));
    ASSERT_NE(opened.group->indexOfPath(shelf + "/c/p02.png"), readItemNotFound);
    std::shared_ptr<readItemSource> neighbour;
    for (const std::shared_ptr<readItemSource>& source : opened.group->readSources()) {
        if (source->fullPath() == shelf + "/ab")
            neighbour = source;
    }
    ASSERT_TRUE(neighbour);
    opened.group->renameAtOldPath(shelf + "/a", shelf + "/c", neighbour, eventLocationNeighbour);
    ASSERT_TRUE(QFile::remove(shelf + "/c/p02.png"));
    ASSERT_TRUE(opened.runBatch(2));
    EXPECT_EQ(opened.group->numberOfItems(), 3);
    EXPECT_EQ(opened.group->indexOfPath(shelf + "/c/p02.png"), readItemNotFound);
    EXPECT_NE(opened.group->indexOfPath(shelf + "/c/p01.png"), readItemNotFound);
}

// Reports that follow a move of the book name its new path before the move is applied: a page
// removed right after the rename still leaves the book.
TEST(readItemSourceFileEvents, aPageRemovedRightAfterTheBookMovedLeavesIt)
{
    tavrintest::BuildTreeTempDir dir;
    const QString shelf = canonicalRoot(dir) + "/shelf";
    ASSERT_TRUE(makeBook(shelf + "/book", 3));
    openBook opened;
    ASSERT_TRUE(opened.open({ shelf + "/book" }));
    ASSERT_TRUE(QDir().rename(shelf + "/book", shelf + "/moved"));
    ASSERT_TRUE(QFile::remove(shelf + "/moved/p02.png"));
    ASSERT_TRUE(opened.runBatch(2));
    EXPECT_EQ(opened.group->readSources().value(0)->fullPath(), shelf + "/moved");
    EXPECT_EQ(opened.group->numberOfItems(), 2);
    EXPECT_EQ(opened.group->indexOfPath(shelf + "/moved/p02.png"), readItemNotFound);
    EXPECT_EQ(opened.pathAt(1), QStringLiteral("p03.png"));
}

// A removal the disk cannot confirm (the folder's device changed or it is gone with its mount)
// keeps the history record; injected facts decide without a mount.
TEST(readItemSourceFileEvents, historyIsKeptForBooksThatDidNotVanish)
{
    historyScope history;
    tavrintest::BuildTreeTempDir dir;
    const QString book = canonicalRoot(dir) + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 2));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    const std::shared_ptr<readItemSource> source = opened.group->readSources().value(0);
    readItemFileEvent event { source, book, QString(), fileEventRemove, eventLocationSource };
    readItemFileEventFacts unmounted; // nothing vanished: the folder is not on its device any more
    opened.group->processEventItems({ event }, fileEventRemove, unmounted);
    EXPECT_TRUE(history.history.removed.isEmpty());
    EXPECT_EQ(opened.group->numberOfItems(), 0);
}

// Waiting events are held in a compact form; every path comes back as it went in.
TEST(readItemSourceFileEvents, queuedEventsGiveBackTheirPaths)
{
    tavrintest::BuildTreeTempDir dir;
    const QString book = canonicalRoot(dir) + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 2));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    const std::shared_ptr<readItemSource> source = opened.group->readSources().value(0);
    ASSERT_EQ(source->fullPath(), book);
    const QString longName = QString(251, QLatin1Char('n')) + ".png";
    const QList<readItemFileEvent> events {
        { source, book + "/p1.png", QString(), fileEventRemove, eventLocationPage },
        { source, book, QString(), fileEventRemove, eventLocationSource },
        { source, book + "x/p1.png", QString(), fileEventAdd, eventLocationPage }, // a sibling sharing the prefix
        { source, book + "/sub/" + longName, QString(), fileEventModify, eventLocationPage },
        { source, book + QString::fromUtf8("/\u30da\u30fc\u30b8 \u00e9.png"), QString(), fileEventCheck,
            eventLocationPage },
        { source, book + "/a.png", book + "/b.png", fileEventRename, eventLocationPage },
        { source, book, canonicalRoot(dir) + "/moved", fileEventRename, eventLocationSource },
        { source, "/elsewhere/a.png", book + "/a.png", fileEventRename, eventLocationPage },
    };
    for (const readItemFileEvent& event : events) {
        const readItemFileEvent back = readItemQueuedFileEvent(event).event();
        EXPECT_EQ(back.source, event.source);
        EXPECT_EQ(back.path, event.path);
        EXPECT_EQ(back.destPath, event.destPath) << event.path.toStdString();
        EXPECT_EQ(back.destPath.isNull(), event.category != fileEventRename);
        EXPECT_EQ(back.category, event.category);
        EXPECT_EQ(back.location, event.location);
    }
}

// The same on a real unmount: a book on a tmpfs that goes away is not a deleted book.
TEST(readItemSourceFileEvents, anUnmountedBookKeepsItsHistory)
{
    historyScope history;
    tavrintest::BuildTreeTempDir dir;
    const QString mountPoint = canonicalRoot(dir) + "/volume";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray target = QFile::encodeName(mountPoint);
    if (::mount("tavrin-test", target.constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is refused here: " << std::strerror(errno);
    struct unmountAtEnd {
        QByteArray target;
        bool mounted = true;
        ~unmountAtEnd()
        {
            if (mounted)
                ::umount2(target.constData(), MNT_DETACH);
        }
    } guard { target };
    const QString book = mountPoint + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 2));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    const std::shared_ptr<readItemSource> source = opened.group->readSources().value(0);
    ASSERT_EQ(::umount2(target.constData(), MNT_DETACH), 0) << std::strerror(errno);
    guard.mounted = false;
    // Whatever the watches report, a check of the book after the unmount finds it gone from a
    // folder that is no longer on its device.
    opened.group->checkFileAtPath(book, source, eventLocationSource);
    ASSERT_TRUE(opened.runBatch(1));
    EXPECT_TRUE(history.history.removed.isEmpty());
}

TEST(readItemSourceFileEvents, badNamesAndManyEventsDoNotBreakABatch)
{
    tavrintest::BuildTreeTempDir dir;
    const QString book = canonicalRoot(dir) + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 2));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    const std::shared_ptr<readItemSource> source = opened.group->readSources().value(0);
    const QString longName = QString(251, QLatin1Char('n')) + ".png";
    const QStringList names { "line\nbreak.png", QFile::decodeName(QByteArray("bad\xff\xfe.png")), longName };
    for (const QString& name : names)
        documentFolderMaker::writeImage(book + "/" + name);
    QFile::link(book, book + "/loop");
    for (int i = 0; i < 10000; ++i)
        opened.group->checkFileAtPath(book + QStringLiteral("/gone%1.png").arg(i), source, eventLocationPage);
    // The disk is read off the main thread: applying the batch never holds it long.
    mainThreadWatchdog watchdog;
    ASSERT_TRUE(opened.runBatch(10000));
    // Measured in the main thread's own processor time: on a loaded machine the wall-clock gaps
    // include time the thread merely waited for a core.
    // The bound is loose for a sanitized build on a shared machine; the fault it guards against held
    // the thread for seconds.
    EXPECT_LE(watchdog.longestBusyMs(), 400) << "longest wall-clock gap " << watchdog.longestGapMs() << " ms";
    EXPECT_GE(opened.group->numberOfItems(), 2);
}

namespace {

// A copy of the 12-page archive fixture at path.
bool writeArchive(const QString& path)
{
    const QString fixtures = documentFolderMaker::pageFixtures();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return !fixtures.isEmpty() && QFile::copy(fixtures + "/gated.cbz", path);
}

QStringList sourcePaths(const readItemSourceGroup& group)
{
    QStringList paths;
    for (const std::shared_ptr<readItemSource>& source : group.readSources())
        paths.append(source->fullPath());
    paths.sort();
    return paths;
}

} // namespace

TEST(readItemSourceFileEvents, aRewrittenPageOnScreenIsShownAgainAndOneElsewhereOnlyUpdated)
{
    struct Case {
        const char* name;
        QString page;
        bool redisplayed;
    };
    const Case cases[] = { { "on screen", "p01.png", true }, { "elsewhere", "p04.png", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavrintest::BuildTreeTempDir dir;
        const QString book = canonicalRoot(dir) + "/shelf/book";
        ASSERT_TRUE(makeBook(book, 5));
        openBook opened;
        ASSERT_TRUE(opened.open({ book }));
        ASSERT_TRUE(documentFolderMaker::writeImage(book + "/" + c.page, QSize(20, 30)));
        ASSERT_TRUE(opened.runBatch(1));
        ASSERT_EQ(opened.viewer.updatedItems.size(), 1);
        EXPECT_EQ(QFileInfo(opened.viewer.updatedItems.first()->fullPath()).fileName(), c.page);
        EXPECT_TRUE(opened.viewer.insertedIndexes.isEmpty() && opened.viewer.deletedIndexes.isEmpty());
        if (c.redisplayed) {
            EXPECT_TRUE(tavrintest::waitUntil([&] { return !opened.viewer.updates.isEmpty(); }));
        } else {
            tavrintest::processEvents();
            EXPECT_TRUE(opened.viewer.updates.isEmpty());
        }
    }
}

TEST(readItemSourceFileEvents, archivesJoinLeaveAndFollowTheirFolder)
{
    tavrintest::BuildTreeTempDir dir;
    const QString root = canonicalRoot(dir);
    const QString book = root + "/shelf/book";
    ASSERT_TRUE(makeBook(book, 1));
    ASSERT_TRUE(writeArchive(book + "/sub/A.cbz") && writeArchive(book + "/sub/B.cbz"));
    openBook opened;
    ASSERT_TRUE(opened.open({ book }));
    ASSERT_EQ(opened.group->numberOfItems(), 25);

    // An archive moved in from elsewhere joins as a nested source.
    ASSERT_TRUE(writeArchive(root + "/elsewhere/C.cbz"));
    ASSERT_TRUE(QFile::rename(root + "/elsewhere/C.cbz", book + "/C.cbz"));
    ASSERT_TRUE(opened.runBatch(1));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return opened.group->numberOfItems() == 37; }));

    // A renamed folder holding two archives takes both along, each keeping the rest of its path.
    ASSERT_TRUE(QDir().rename(book + "/sub", book + "/sub2"));
    ASSERT_TRUE(opened.runBatch(1));
    EXPECT_EQ(sourcePaths(*opened.group),
        (QStringList { book, book + "/C.cbz", book + "/sub2/A.cbz", book + "/sub2/B.cbz" }));

    // The only image goes: the folder stays open, as it encloses the archives.
    ASSERT_TRUE(QFile::remove(book + "/p01.png"));
    ASSERT_TRUE(opened.runBatch(1));
    EXPECT_EQ(opened.group->numberOfItems(), 36);
    EXPECT_TRUE(opened.group->readSources().size() == 4 && opened.viewer.closeRequests.isEmpty());

    // Deleting the archive that holds the current page (the last one) shows the last page of the
    // source before it. The first page, shown again after the last removal, reaches the viewer
    // first: arriving later, it would take the current page back to it.
    ASSERT_TRUE(opened.viewer.waitForUpdates(1));
    tavrintest::processEvents();
    opened.group->setCurrentIndex(opened.group->numberOfItems() - 1);
    const std::shared_ptr<readItemSource> current = opened.group->currentReadSource();
    ASSERT_TRUE(current);
    const QList<std::shared_ptr<readItemSource>> sources = opened.group->readSources();
    const std::shared_ptr<readItemSource> previous = sources.value(sources.indexOf(current) - 1);
    ASSERT_TRUE(previous);
    const std::shared_ptr<ReadItem> expected = previous->itemAtIndex(previous->numberOfItems() - 1);
    ASSERT_TRUE(QFile::remove(current->fullPath()));
    ASSERT_TRUE(opened.runBatch(1));
    EXPECT_EQ(opened.group->numberOfItems(), 24);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !opened.viewer.moveToIndexes.isEmpty(); }, 20000));
    EXPECT_EQ(opened.group->itemAtIndex(opened.viewer.moveToIndexes.last()), expected);
}

TEST(readItemSourceFileEvents, neighboursChangeNothing)
{
    tavrintest::BuildTreeTempDir dir;
    const QString shelf = canonicalRoot(dir) + "/shelf";
    ASSERT_TRUE(makeBook(shelf + "/book", 2));
    openBook opened;
    ASSERT_TRUE(opened.open({ shelf + "/book" }));
    const std::shared_ptr<readItemSource> source = opened.group->readSources().value(0);
    opened.group->renameAtOldPath(shelf + "/old.cbz", shelf + "/new.cbz", source, eventLocationNeighbour);
    opened.group->removeAtPath(shelf + "/other.cbz", source, eventLocationNeighbour);
    ASSERT_TRUE(opened.runBatch(2));
    EXPECT_EQ(opened.group->numberOfItems(), 2);
    EXPECT_TRUE(opened.viewer.insertedIndexes.isEmpty() && opened.viewer.deletedIndexes.isEmpty()
        && opened.viewer.movedIndexes.isEmpty() && opened.viewer.closeRequests.isEmpty());
}
