/*
 * Exercises a group of page sources through page moves, turns, sorts, bookmarks, size checks and
 * effects, mostly on folders written into a temporary directory. A typical test calls makeFolders,
 * hands the paths to openedBook::open, and then works with group-wide page indexes that run
 * through the sources one after another. Opening is asynchronous: the viewer's completion report
 * comes first, then the end of the making queue, then the posted events, and checks made earlier
 * could meet a half-made group. Groups made from no paths skip that wait, since they have nothing
 * to open.
 */
#include "document/ReadItem.h"
#include "document/readItemSourceGroup.h"
#include "documentFolderMaker.h"
#include "platform/OperationQueue.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QHash>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A group opened on real folders with a recording viewer, every source made and every posted call
// delivered.
struct openedBook {
    // Declared before group and so destroyed after it: the group was given this viewer's address
    // when it was created.
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;

    // Answers true when the first completion status the viewer recorded is the ready one; with no
    // status recorded, -1 is compared instead.
    bool open(const QStringList& paths)
    {
        group = readItemSourceGroup::initWithPaths(paths, &viewer);
        group->makeSourceGroupWithEvent(0);
        if (!viewer.waitForCompletion())
            return false;
        // The queue may be absent, hence the null check. Waiting for it comes before processEvents
        // so that calls posted by its last operations are delivered as well.
        if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
            queue->waitUntilAllOperationsAreFinished();
        tavrintest::processEvents();
        return viewer.completeStatuses.value(0, -1) == loadingStatusReady;
    }
    // The destructor body runs before the members are destroyed, so prepareRemove still has a live
    // viewer behind the group. The group is null when open was not called.
    ~openedBook()
    {
        if (group)
            group->prepareRemove();
    }
};

// Folders s0, s1 … under dir with the given page counts (p0.png …); answers their paths.
QStringList makeFolders(const tavrintest::BuildTreeTempDir& dir, const QList<int>& counts)
{
    QStringList paths;
    for (qsizetype s = 0; s < counts.size(); ++s) {
        const QString folder = dir.filePath(QStringLiteral("s%1").arg(s));
        // Nothing is written for a count of 0, which is why an empty source is made from a folder
        // of one page that is removed after opening.
        for (int p = 0; p < counts.at(s); ++p)
            documentFolderMaker::writeImage(folder + QStringLiteral("/p%1.png").arg(p));
        paths.append(folder);
    }
    return paths;
}

// Three sources of 3, 0 and 4 pages: the middle one loses its only page, as a file event would
// take it.
bool openThreeZeroFour(const tavrintest::BuildTreeTempDir& dir, openedBook& book)
{
    const QStringList paths = makeFolders(dir, { 3, 1, 4 });
    // The count is checked before at(1) is used below, as indexing a shorter list would be out of
    // bounds.
    if (!book.open(paths) || book.group->numberOfItemSources() != 3)
        return false;
    // The emptied source stays in the list, so the third folder keeps list position 2 while its
    // pages start at group index 3.
    return book.group->readSources().at(1)->removeItemOfPath(paths.at(1) + QStringLiteral("/p0.png"));
}

} // namespace

TEST(pageOperations, currentSourceNeighboursAndHistoryOverThreeZeroFourPages)
{
    tavrintest::BuildTreeTempDir dir;
    openedBook book;
    ASSERT_TRUE(openThreeZeroFour(dir, book));
    readItemSourceGroup& g = *book.group;
    const auto sources = g.readSources();
    // 3 + 0 + 4 pages. The third source covers indexes 3 to 6, so index 3 is its first page and
    // its p3.png is 3 + 3 = 6.
    ASSERT_EQ(g.numberOfItems(), 7);
    EXPECT_EQ(g.readSourceAtIndex(3), sources.at(2));
    EXPECT_EQ(g.indexOfPath(sources.at(2)->fullPath() + QStringLiteral("/p3.png")), 6);

    // The current, firstAtNext and firstAtPrevious fields are group-wide page indexes; source,
    // next and previous are positions in the source list. Take current 5: the third source starts
    // at 3, so the internal index is 5 - 3 = 2. Its first page is not on screen, so going back
    // leads to 3, its own start, and going forward wraps round to 0.
    struct row {
        qint64 current;
        int source; // index of the current source in the list
        qint64 internal;
        qint64 firstAtNext;
        qint64 firstAtPrevious;
        int next;
        int previous;
    };
    // The shown page is the current one (no spread), so a source's first page is on screen only
    // when it is current; the empty middle source is always skipped.
    const row rows[] = {
        { 0, 0, 0, 3, 3, 2, 2 }, // the first page of the first source is shown: the previous wraps
        { 2, 0, 2, 3, 0, 2, 2 },
        { 3, 2, 0, 0, 0, 0, 0 }, // the first page of the third source is shown: the first source's
        { 5, 2, 2, 0, 3, 0, 0 }, // its third page: that source's first page
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.current);
        g.setCurrentIndex(r.current);
        const std::shared_ptr<readItemSource> current = sources.at(r.source);
        EXPECT_EQ(g.currentReadSource(), current);
        EXPECT_EQ(g.currentItemSource(), current);
        EXPECT_EQ(g.currentItemSourcePath(), current->fullPath());
        EXPECT_EQ(g.currentItemSourceIndex(), r.internal);
        EXPECT_EQ(g.currentItemPath(), current->fullPath() + QStringLiteral("/p%1.png").arg(r.internal));
        EXPECT_EQ(g.firstIndexAtNextItemSource(), r.firstAtNext);
        EXPECT_EQ(g.firstIndexAtPreviousItemSource(), r.firstAtPrevious);
        // Only two sources have pages, so the next and the previous source are the same one in
        // every row; just the page indexes tell the directions apart.
        EXPECT_EQ(g.nextItemSource(), sources.at(r.next));
        EXPECT_EQ(g.prevoiousItemSource(), sources.at(r.previous));
        // Position 0 stands for the next source and 1 for the previous one; 2 is outside that pair
        // and gives null.
        EXPECT_EQ(g.getItemSourceAtPosition(0), g.nextItemSource());
        EXPECT_EQ(g.getItemSourceAtPosition(1), g.prevoiousItemSource());
        EXPECT_EQ(g.getItemSourceAtPosition(2), nullptr);
        EXPECT_TRUE(g.currentItemSourceIsLocalSource());
        // For a source that is not nested, history counts inside the source: at group index 5 it
        // records page 2 of 4, not 5 of 7.
        EXPECT_EQ(g.currentIndexForHistory(), r.internal);
        EXPECT_EQ(g.totalPageNumberForHistory(), current->numberOfItems());
        EXPECT_EQ(g.currentItemSourceIconTargetPath(), current->fullPath());
        EXPECT_FALSE(g.hasCustomIconAtIconTargetPath());
    }

    // Past the last page there is no current page or source.
    g.setCurrentIndex(7);
    // Index 7 is one past the last page, 6. Index queries answer readItemNotFound, paths are null
    // strings, and the two history numbers fall back to 0.
    EXPECT_EQ(g.currentItemSource(), nullptr);
    EXPECT_TRUE(g.currentItemPath().isNull());
    EXPECT_TRUE(g.currentItemSourcePath().isNull());
    EXPECT_EQ(g.currentItemSourceIndex(), readItemNotFound);
    EXPECT_EQ(g.firstIndexAtNextItemSource(), readItemNotFound);
    EXPECT_EQ(g.firstIndexAtPreviousItemSource(), readItemNotFound);
    EXPECT_EQ(g.currentIndexForHistory(), 0);
    EXPECT_EQ(g.totalPageNumberForHistory(), 0);
    EXPECT_TRUE(g.currentItemSourceIconTargetPath().isNull());
}

TEST(pageOperations, aNestedSourceCountsInGroupIndexesForTheHistory)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::makeTree(dir.filePath(QStringLiteral("tree")));
    const QString sub = dir.filePath(QStringLiteral("tree/sub"));
    openedBook book;
    ASSERT_TRUE(book.open({ sub }));
    readItemSourceGroup& g = *book.group;
    const auto sources = g.readSources();
    // Opening the one folder gives two sources: the folder itself and the one nested in it, which
    // knows its enclosing source.
    ASSERT_EQ(sources.size(), 2);
    const std::shared_ptr<readItemSource> nested = sources.at(1);
    ASSERT_NE(nested->originalEnclosingReadSource(), nullptr);
    // The folder's own pages come first, so their count is also the group index where the nested
    // source begins. One more than that is the nested source's second page, internal index 1.
    const qint64 firstNested = sources.at(0)->numberOfItems();
    g.setCurrentIndex(firstNested + 1);
    EXPECT_EQ(g.currentItemSource(), nested);
    EXPECT_EQ(g.currentItemSourceIndex(), 1);
    // Unlike a source opened by itself, a nested one is recorded with the group index and the
    // group's total, and its icon target is the folder that was opened.
    EXPECT_EQ(g.currentIndexForHistory(), firstNested + 1);
    EXPECT_EQ(g.totalPageNumberForHistory(), g.numberOfItems());
    EXPECT_EQ(g.currentItemSourceIconTargetPath(), sub);
    EXPECT_TRUE(g.currentItemSourceIsLocalSource());
}

TEST(pageOperations, noNeighbourSourceWithoutPagesOrWithOneSource)
{
    tavrintest::BuildTreeTempDir dir;
    const QStringList paths = makeFolders(dir, { 2, 1 });
    openedBook two;
    ASSERT_TRUE(two.open(paths));
    ASSERT_TRUE(two.group->readSources().at(1)->removeItemOfPath(paths.at(1) + QStringLiteral("/p0.png")));
    openedBook one;
    ASSERT_TRUE(one.open({ paths.at(0) }));
    // Both groups end up with a single source that has pages, once because the other was emptied
    // and once because there is no other. Neither may offer its own source as its neighbour.
    for (openedBook* book : { &two, &one }) {
        readItemSourceGroup& g = *book->group;
        g.setCurrentIndex(1);
        EXPECT_EQ(g.getItemSourceAtPosition(0), nullptr);
        EXPECT_EQ(g.getItemSourceAtPosition(1), nullptr);
        EXPECT_EQ(g.firstIndexAtNextItemSource(), readItemNotFound);
        // Page 1 is shown, so the source's first page is off screen and going back still has a
        // target, 0. Once page 0 is shown, nothing is left to go back to.
        EXPECT_EQ(g.firstIndexAtPreviousItemSource(), 0);
        g.setCurrentIndex(0);
        EXPECT_EQ(g.firstIndexAtPreviousItemSource(), readItemNotFound);
    }
}

TEST(pageOperations, batchTransformationsByOption)
{
    tavrintest::BuildTreeTempDir dir;
    openedBook book;
    ASSERT_TRUE(book.open(makeFolders(dir, { 5 })));
    readItemSourceGroup& g = *book.group;
    // Collects the pages whose transformation differs from the one their metadata gives, so a turn
    // stored in a file would not count as a change.
    auto changedPages = [&] {
        platform::IndexSet changed;
        for (qint64 i = 0; i < g.numberOfItems(); ++i) {
            const std::shared_ptr<ReadItem> page = g.itemAtIndex(i);
            if (page->transformation() != page->transformationByMetadata())
                changed.addIndex(i);
        }
        return changed;
    };
    // The option picks pages by zero-based index: 0 takes the odd indexes, 1 the even ones and 2
    // takes all. For five pages, option 0 gives 1 and 3. The values 5 and -1 select nothing, and
    // the call then reports no change.
    struct row {
        bool flip;
        qint32 option;
        platform::IndexSet turned;
    };
    const row rows[] = {
        { false, 0, { 1, 3 } },
        { false, 1, { 0, 2, 4 } },
        { false, 2, { 0, 1, 2, 3, 4 } },
        { false, 5, {} },
        { true, 0, { 1, 3 } },
        { true, 2, { 0, 1, 2, 3, 4 } },
        { true, -1, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.flip ? "flip" : "rotate") << " option " << r.option);
        const bool changed = r.flip ? g.doFlipFilesWithAxis(0, r.option) : g.doRotateFilesWithDirection(0, r.option);
        EXPECT_EQ(changed, !r.turned.isEmpty());
        EXPECT_EQ(changedPages(), r.turned);
        // The reset answers the indexes it changed and also clears the pages for the next row,
        // since all rows work on the same group.
        EXPECT_EQ(g.resetTransformationAll(), r.turned);
        EXPECT_TRUE(changedPages().isEmpty());
    }
}

TEST(pageOperations, singlePageTransformations)
{
    tavrintest::BuildTreeTempDir dir;
    openedBook book;
    ASSERT_TRUE(book.open(makeFolders(dir, { 3 })));
    readItemSourceGroup& g = *book.group;
    const std::shared_ptr<ReadItem> page = g.itemAtIndex(1);
    EXPECT_TRUE(g.doRotateClockwiseImageAtIndex(1));
    EXPECT_EQ(page->transformation(), int(transformationTurnClockwise));
    EXPECT_TRUE(g.doRotateCounterClockwiseImageAtIndex(1));
    EXPECT_EQ(page->transformation(), int(transformationAsStored));
    // The two opposite turns have cancelled out, so there is nothing to reset and the call answers
    // false.
    EXPECT_FALSE(g.resetTransformationAtIndex(1));
    // Axis 0 is the left-right mirror. This time the page differs from its stored state, so the
    // reset below answers true.
    EXPECT_TRUE(g.doFlipImageAtIndex(1, 0));
    EXPECT_EQ(page->transformation(), int(transformationMirrorLeftRight));
    EXPECT_TRUE(g.resetTransformationAtIndex(1));
    EXPECT_EQ(page->transformation(), int(transformationAsStored));
    // Covers one below the first index, the page count itself (3, one past the last index) and the
    // not-found value; each must be refused.
    for (qint64 outside : { qint64(-1), qint64(3), readItemNotFound }) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(g.doRotateClockwiseImageAtIndex(outside));
        EXPECT_FALSE(g.doRotateCounterClockwiseImageAtIndex(outside));
        EXPECT_FALSE(g.doFlipImageAtIndex(outside, 1));
        EXPECT_FALSE(g.resetTransformationAtIndex(outside));
    }
}

// A viewer with a page view that records the pages it is asked to show.
class pageShowingViewer : public recordingDocumentViewer {
public:
    // The defaulted comparison lets a whole request be checked at once: page index, event and
    // transition.
    struct shown {
        qint64 index;
        int event;
        int transition;
        bool operator==(const shown&) const = default;
    };
    QList<shown> shownPages;
    bool hasPageView() const override { return true; }
    void setViewerWithIndex(
        qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading) override
    {
        // The request is noted first and then passed on, so the base viewer's own recording goes
        // on working.
        shownPages.append({ index, event, transition });
        recordingDocumentViewer::setViewerWithIndex(index, spread, event, transition, isInitialSetting, isQuickLoading);
    }
};

TEST(pageOperations, sortChangesKeepTheCurrentPageAndReloadIt)
{
    tavrintest::BuildTreeTempDir dir;
    const QString folder = makeFolders(dir, { 5 }).at(0);
    pageShowingViewer viewer;
    auto group = readItemSourceGroup::initWithPaths({ folder }, &viewer);
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(viewer.waitForCompletion());
    ASSERT_EQ(viewer.completeStatuses.value(0), loadingStatusReady);
    readItemSourceGroup& g = *group;
    if (std::shared_ptr<platform::OperationQueue> queue = g.makingQueue())
        queue->waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    g.setCurrentIndex(1);
    // The page is held by pointer, because its index changes with the order and the rows check
    // where this very page ends up.
    const std::shared_ptr<ReadItem> current = g.itemAtIndex(1);

    // Rows build on each other, as the group keeps the order the row before left. The current page
    // is p1: index 1 by name, and index 3 once the order is p4 p3 p2 p1 p0.
    struct row {
        qint64 order;
        bool force;
        qint64 index; // of the page that was current, afterwards
        bool reloads;
    };
    const row rows[] = {
        { 0, false, 1, false }, // the same order: nothing at all
        { 1, false, 3, true }, // name, reversed: p4 p3 p2 p1 p0
        { 1, true, 3, true }, // the same order, forced: the page is only reloaded
        { 1, false, 3, false },
        { 0, true, 1, true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "order " << r.order << " force " << r.force);
        // Both values are taken before the change, so the row measures only what its own call
        // adds: one generation for a reload, none otherwise.
        const quint64 generation = g.pageRequestGeneration();
        const qsizetype shownBefore = viewer.shownPages.size();
        g.changeSortOrder(r.order, r.force);
        EXPECT_EQ(g.sortOrder(), r.order);
        EXPECT_EQ(g.currentIndex(), r.index);
        EXPECT_EQ(g.indexOfItem(current.get()), r.index);
        EXPECT_EQ(g.pageRequestGeneration(), generation + (r.reloads ? 1 : 0));
        if (r.reloads) {
            // The reload reaches the viewer later than the call returns, so the test waits for a
            // new entry before reading the last one.
            ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.shownPages.size() > shownBefore; }, 20000));
            EXPECT_EQ(viewer.shownPages.last(), (pageShowingViewer::shown { r.index, 1, 0 }));
        }
    }
    // The key page gone: the first page, or nothing without pages.
    EXPECT_EQ(g.reorderFilesWithKeyItem(nullptr), 0);
    EXPECT_EQ(g.reorderFilesWithKeyIndex(99), 0);
    for (int p = 0; p < 5; ++p)
        g.readSources().at(0)->removeItemOfPath(folder + QStringLiteral("/p%1.png").arg(p));
    EXPECT_EQ(g.reorderFilesWithKeyIndex(0), readItemNotFound);
    // This test does not use openedBook, so it has to end the group itself while the viewer still
    // exists.
    g.prepareRemove();
}

TEST(pageOperations, restoredBookmarkRecordsMarkTheirPages)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::makeTree(dir.filePath(QStringLiteral("tree")));
    const QStringList folders = makeFolders(dir, { 2 });
    const QString sub = dir.filePath(QStringLiteral("tree/sub"));
    openedBook book;
    ASSERT_TRUE(book.open({ folders.at(0), sub }));
    readItemSourceGroup& g = *book.group;
    const QString p0 = folders.at(0) + QStringLiteral("/p0.png");
    const QString p1 = folders.at(0) + QStringLiteral("/p1.png");
    // The records name p1 before p0, the reverse of page order, so the later comparisons also show
    // that the stored list is not re-sorted.
    const QVariantList records {
        QVariantMap { { QStringLiteral("normalizedKeyTitle"), p1 } },
        QVariantMap {
            { QStringLiteral("normalizedKeyTitle"), p0 }, { QStringLiteral("description"), QStringLiteral("cover") } },
    };
    struct row {
        QString path;
        bool matches;
    };
    const row rows[] = {
        { folders.at(0), true },
        { sub, true }, // the folder itself, before the PDF nested in it
        { dir.filePath(QStringLiteral("tree")), false },
        { QString(), false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        // The answer tells whether an open source has exactly this path, not whether its pages
        // were found: "sub" answers true although neither record belongs to it. The parent folder
        // "tree" was not opened itself and gives false.
        EXPECT_EQ(g.restoreBookmarkedItemsAtSourcePath(records, r.path), r.matches);
    }
    // The folder with the pages keeps the records as restored; a source without those pages drops
    // them (and the PDF nested in "sub" was never given any).
    for (const std::shared_ptr<readItemSource>& source : g.readSources())
        EXPECT_EQ(source->bookmarkedItems(), source->fullPath() == folders.at(0) ? records : QVariantList());
    const qint64 first = g.indexOfPath(p0);
    ASSERT_NE(first, readItemNotFound);
    EXPECT_TRUE(g.itemAtIndex(first)->isBookmarked());
    ASSERT_TRUE(g.bookmarkedIndexes().has_value());
    EXPECT_TRUE(g.bookmarkedIndexes()->containsIndex(first) && g.bookmarkedIndexes()->containsIndex(g.indexOfPath(p1)));
    // A re-sort keeps the records and follows the pages.
    g.changeSortOrder(1, false);
    for (const std::shared_ptr<readItemSource>& source : g.readSources())
        EXPECT_EQ(source->bookmarkedItems(), source->fullPath() == folders.at(0) ? records : QVariantList());
    // The index of p0 is looked up again, since reversing the order has moved the page and the
    // index set has to follow it.
    EXPECT_TRUE(g.bookmarkedIndexes()->containsIndex(g.indexOfPath(p0)));

    recordingDocumentViewer viewer;
    auto empty = readItemSourceGroup::initWithPaths({}, &viewer);
    empty->renewBookmarkedIndexes();
    // After renewing, a group without pages has a set that is present but empty, which differs
    // from having no value.
    EXPECT_EQ(empty->bookmarkedIndexes(), std::optional<platform::IndexSet>(platform::IndexSet()));
    EXPECT_FALSE(empty->restoreBookmarkedItemsAtSourcePath(records, folders.at(0)));
}

TEST(pageOperations, imageSizesKnownUpToAnIndex)
{
    tavrintest::BuildTreeTempDir dir;
    openedBook book;
    ASSERT_TRUE(book.open(makeFolders(dir, { 2, 2 })));
    readItemSourceGroup& g = *book.group;
    // A size of 0 by 0 counts as not measured, so this clears whatever opening the pages may have
    // filled in.
    for (qint64 i = 0; i < 4; ++i)
        g.itemAtIndex(i)->setOriginalImageSize(QSizeF(0, 0));
    // Pages 0 to 2 are measured (the third across the source boundary), page 3 is not.
    for (qint64 i = 0; i < 3; ++i)
        g.itemAtIndex(i)->setOriginalImageSize(QSizeF(8, 6));
    // The index is inclusive: 2 needs pages 0 to 2, and 3 fails on the unmeasured last page. For
    // -1 there is nothing to check, so the answer is true. An index of 99 stops at the last page,
    // so it turns true once page 3 is measured.
    struct row {
        qint64 index;
        bool known;
    };
    const row rows[] = { { -1, true }, { 0, true }, { 2, true }, { 3, false }, { 99, false } };
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(g.itemsHaveImageSizeUntilIndex(r.index), r.known);
    }
    g.itemAtIndex(3)->setOriginalImageSize(QSizeF(6, 8));
    EXPECT_TRUE(g.itemsHaveImageSizeUntilIndex(99));

    recordingDocumentViewer viewer;
    EXPECT_TRUE(readItemSourceGroup::initWithPaths({}, &viewer)->itemsHaveImageSizeUntilIndex(5));
}

TEST(pageOperations, effectsAreTheViewersCopyOnEveryThread)
{
    recordingDocumentViewer viewer;
    viewerItemSettings::values values;
    values.itemEffects.insert(QStringLiteral("isGrayscale"), true);
    viewer.settings = std::make_shared<viewerItemSettings>(values);
    auto group = readItemSourceGroup::initWithPaths({}, &viewer);
    EXPECT_EQ(group->effects(), values.itemEffects);
    // The viewer replaces its dictionary whole; a worker reads the new one without asking it.
    values.itemEffects.insert(QStringLiteral("isInvertColor"), true);
    // The local map was changed after the settings object was built from it, so the group sees the
    // second effect only through this replacement.
    viewer.settings->replace(values);
    QVariantMap onWorker;
    // The join makes sure the worker has finished writing onWorker before it is compared.
    std::thread([&] { onWorker = group->effects(); }).join();
    EXPECT_EQ(onWorker, values.itemEffects);
    EXPECT_FALSE(viewer.calledOffMainThread);
}
