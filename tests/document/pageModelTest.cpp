// The read group's page model: the page rules as a table, then groups opened on real files that
// turn pages as the viewer would, with some pages held back by gates.
#include "document/ReadItem.h"
#include "document/readItemSourceGroup.h"
#include "document/requestMakeImageData.h"
#include "documentFolderMaker.h"
#include "pageModelFixture.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString fixtures()
{
    const QString folder = documentFolderMaker::pageFixtures();
    EXPECT_FALSE(folder.isEmpty()) << "the page fixtures could not be made";
    return folder;
}

// A book of count pages whose landscape pages have ratio 1.5 and the others 0.67.
pageModelBook bookOf(qint64 count, const QList<qint64>& landscape, bool spreadMode, bool cover, bool spreadOnScreen,
    bool pageView = true)
{
    pageModelBook book;
    book.viewer.hasViewer = true;
    book.viewer.hasPageView = pageView;
    book.viewer.hasFlowView = !pageView;
    book.viewer.isSpread = spreadMode;
    book.viewer.firstPageIsCover = cover;
    book.viewer.isDisplaySpreadAtView = spreadOnScreen;
    book.lastIndex = count - 1;
    book.ratioAt = [landscape](qint64 i) { return landscape.contains(i) ? 1.5f : 0.67f; };
    return book;
}

// Sets a setting for one test and restores its absence afterwards.
struct scopedSetting {
    QString key;
    scopedSetting(const QString& k, bool value)
        : key(k)
    {
        platform::UserDefaults::standard().setBool(value, key);
    }
    scopedSetting(const QString& k, int value)
        : key(k)
    {
        platform::UserDefaults::standard().setInteger(value, key);
    }
    ~scopedSetting() { platform::UserDefaults::standard().removeObjectForKey(key); }
};

} // namespace

TEST(PageRules, EventsResolveToIndexSpreadOrLoopPosition)
{
    struct ruleCase {
        const char* name;
        pageModelBook book;
        qint64 index;
        int event;
        bool proceed;
        qint64 expectedIndex;
        bool spread;
        int loop;
    };
    const QList<qint64> none;
    const QList<ruleCase> cases = {
        { "cover alone", bookOf(10, none, true, true, false), 0, 0, true, 0, false, 0 },
        { "next from the cover pairs 1 and 2", bookOf(10, none, true, true, false), 0, 3, true, 1, true, 0 },
        { "next from a spread before the last page shows it alone", bookOf(10, none, true, false, true), 7, 3, true, 9,
            false, 0 },
        { "next from a spread ending on the last page", bookOf(10, none, true, false, true), 8, 3, false, 8, true, 2 },
        { "previous from page 1 shows the cover alone", bookOf(10, none, true, true, false), 1, 2, true, 0, false, 0 },
        { "previous from 3 when 1 and 2 cannot pair", bookOf(10, { 2 }, true, false, false), 3, 2, true, 2, false, 0 },
        { "previous from 4 pairs 2 and 3", bookOf(10, none, true, false, true), 4, 2, true, 2, true, 0 },
        { "landscape page never pairs", bookOf(10, { 5 }, true, false, false), 5, 0, true, 5, false, 0 },
        { "landscape partner never pairs", bookOf(10, { 6 }, true, false, false), 5, 0, true, 5, false, 0 },
        { "shift forward on the last spread", bookOf(10, none, true, false, true), 8, 5, false, 8, true, 2 },
        { "shift back on page 0", bookOf(10, none, true, false, false), 0, 4, false, 0, true, 1 },
        { "shift back pairs in spread mode", bookOf(10, none, true, false, true), 5, 4, true, 4, true, 0 },
        { "shift forward single page", bookOf(10, none, false, false, false), 3, 5, true, 4, false, 0 },
        { "shift forward past the end", bookOf(10, none, false, false, false), 9, 5, false, 9, true, 2 },
        { "previous at page 0", bookOf(10, none, false, false, false), 0, 2, false, 0, true, 1 },
        { "next single page", bookOf(10, none, false, false, false), 4, 3, true, 5, false, 0 },
        { "next at the last page", bookOf(10, none, false, false, false), 9, 3, false, 9, true, 2 },
        { "go to in single-page mode", bookOf(10, none, false, false, false), 4, 0, true, 4, false, 0 },
        { "skip forward uses the setting rule", bookOf(10, none, true, false, false), 6, 7, true, 6, true, 0 },
        { "skip back to the cover", bookOf(10, none, true, true, true), 0, 6, true, 0, false, 0 },
        { "reload pairs by the setting rule", bookOf(10, none, true, false, false), 9, 1, true, 9, false, 0 },
        { "strip next is single", bookOf(10, none, true, false, false, false), 4, 3, true, 5, false, 0 },
        { "strip zoom keeps index, spread yes", bookOf(10, none, false, false, false, false), 4, 12, true, 4, true, 0 },
        { "swipe preload keeps index", bookOf(10, none, false, false, false), 4, 8, true, 4, true, 0 },
        { "one-page book next", bookOf(1, none, true, false, false), 0, 3, false, 0, false, 2 },
    };
    for (const ruleCase& c : cases) {
        const pageOutcome outcome = readItemSourceGroup::determineStatus(c.index, c.event, false, c.book);
        EXPECT_EQ(outcome.proceed, c.proceed) << c.name;
        EXPECT_EQ(outcome.index, c.expectedIndex) << c.name;
        if (c.proceed) {
            EXPECT_EQ(outcome.spread, c.spread) << c.name;
        }
        EXPECT_EQ(outcome.loopPosition, c.loop) << c.name;
        EXPECT_TRUE(outcome.callsViewer) << c.name;
    }
    for (int event : { 10, 11 })
        EXPECT_FALSE(
            readItemSourceGroup::determineStatus(3, event, false, bookOf(10, {}, true, false, false)).callsViewer);
    EXPECT_TRUE(readItemSourceGroup::determineStatus(3, 9, true, bookOf(10, {}, false, false, false)).spread);
}

TEST(PageModel, TurnsPagesOfARealBookAsTheEventTableSays)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    f.viewer.spreadMode = true;
    f.viewer.coverFirst = true;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/book40") }));
    ASSERT_EQ(f.group->numberOfItems(), 40);

    struct step {
        int event;
        qint64 index; // the requested index; -1 sends the current index, as the viewer's moves do
        qint64 expectedIndex;
        bool spread;
        int loop; // non-zero: the move is refused with this loop position
    };
    const QList<step> steps = {
        { 0, 0, 0, false, 0 }, { 3, -1, 1, true, 0 }, { 3, -1, 3, true, 0 }, { 3, -1, 5, true, 0 },
        { 3, -1, 7, false, 0 }, // page 7 is landscape
        { 3, -1, 8, true, 0 }, { 2, -1, 7, false, 0 }, { 2, -1, 5, true, 0 }, { 4, -1, 4, true, 0 },
        { 5, -1, 5, true, 0 }, { 7, 37, 37, true, 0 }, { 3, -1, 39, false, 0 }, { 3, -1, 39, false, 2 },
        { 5, -1, 39, false, 2 }, { 6, 0, 0, false, 0 }, { 2, -1, 0, false, 1 }, { 4, -1, 0, false, 1 },
        { 0, 20, 20, false, 0 }, // page 20 is landscape
        { 1, 19, 19, false, 0 }, // and cannot be page 19's partner
    };
    for (const step& s : steps) {
        const qint64 requested = s.index < 0 ? f.group->currentIndex() : s.index;
        const qsizetype updates = f.viewer.updates.size();
        const qsizetype loops = f.viewer.loopPositions.size();
        f.group->prepareViewer(requested, s.event, 0, 0);
        if (s.loop) {
            ASSERT_TRUE(f.viewer.waitForLoopPositions(int(loops) + 1)) << "event " << s.event;
            EXPECT_EQ(f.viewer.loopPositions.last(), s.loop) << "event " << s.event << " at " << requested;
            EXPECT_EQ(f.viewer.updates.size(), updates);
        } else {
            ASSERT_TRUE(f.viewer.waitForUpdates(int(updates) + 1)) << "event " << s.event;
            const recordedViewerUpdate expected { s.expectedIndex, s.spread, s.event, 0, 0, false, false };
            EXPECT_EQ(f.viewer.updates.last(), expected) << "event " << s.event << " at " << requested;
            EXPECT_EQ(f.viewer.loopPositions.size(), loops);
        }
        EXPECT_EQ(f.group->currentIndex(), s.expectedIndex);
        EXPECT_FALSE(f.group->isProgressSetViewer());
        ASSERT_TRUE(f.waitForIdle());
        const QList<qint64> allowed = f.pagesAllowedToHoldImages(10);
        for (qint64 page : f.pagesHoldingImages())
            EXPECT_TRUE(allowed.contains(page)) << "page " << page << " holds an image at " << s.expectedIndex;
    }

    // The strip's scroll events record the page and call nothing back.
    const qsizetype updates = f.viewer.updates.size();
    f.group->prepareViewer(12, 10, 0, 0);
    f.group->prepareViewer(14, 0, 0, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(int(updates) + 1));
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    EXPECT_EQ(f.viewer.updates.size(), updates + 1);
    EXPECT_EQ(f.viewer.updates.last().index, 14);
    EXPECT_EQ(f.group->saveCurrentIndex(), 12);
}

TEST(PageModel, OnlyTheLatestOfTwoHeldRequestsReachesTheViewer)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/gated.cbz") }));
    std::shared_ptr<pageGate> first = f.hold({ 6, 7 });
    std::shared_ptr<pageGate> second = f.hold({ 9, 10 });
    f.group->prepareViewer(6, 0, 0, 0);
    f.group->prepareViewer(9, 0, 2, 0);
    EXPECT_TRUE(f.group->isProgressSetViewer());
    first->open();
    // The first request's work drains (stopped) and the second still waits for its pages.
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        const QList<std::shared_ptr<makeImageDataWork>> works
            = f.group->requestImageData()->worksHasCategory(makeImageDataInitial);
        return works.size() == 1 && !works.first()->wasAborted();
    }));
    tavrintest::processEvents();
    EXPECT_TRUE(f.viewer.updates.isEmpty());
    EXPECT_TRUE(f.group->isProgressSetViewer());
    second->open();
    ASSERT_TRUE(f.viewer.waitForUpdates(1));
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    ASSERT_EQ(f.viewer.updates.size(), 1);
    EXPECT_EQ(f.viewer.updates.first(), (recordedViewerUpdate { 9, false, 0, 2, 0, false, false }));
    EXPECT_FALSE(f.group->isProgressSetViewer());
}

TEST(PageModel, AbortMidRequestGivesNoCallbackAndClearsTheFlag)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/gated.cbz") }));
    std::shared_ptr<pageGate> gate = f.hold({ 3, 4 });
    f.group->prepareViewer(3, 0, 0, 0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return gate->requests() >= 1; }));
    f.group->setAbort(true);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !f.group->isProgressSetViewer(); }));
    gate->open();
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    EXPECT_TRUE(f.viewer.updates.isEmpty());
    EXPECT_TRUE(f.viewer.loopPositions.isEmpty());
}

TEST(PageModel, QuickLoadShowsPreviewsThenTheFullPages)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    scopedSetting quick(QStringLiteral("isUsingQuickLoad"), true);
    // The thumbnails are the test's own: a count the thumbnail maker makes nothing for keeps it out.
    scopedSetting count(QStringLiteral("quickLoadImageCount"), 2);
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/gated.cbz") }));
    QImage thumb(4, 6, QImage::Format_RGB32);
    thumb.fill(Qt::gray);
    for (qint64 i : { 2, 3, 5, 6 })
        f.group->itemAtIndex(i)->setThumbCompressedImage(thumb);

    // Thumbnails present: a quick update with the request's transition, then the full one as event 9.
    f.group->prepareViewer(2, 0, 1, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(2));
    EXPECT_EQ(f.viewer.updates.at(0), (recordedViewerUpdate { 2, false, 0, 1, 0, true, false }));
    EXPECT_EQ(f.viewer.updates.at(1), (recordedViewerUpdate { 2, false, 9, 0, 0, false, false }));
    ASSERT_TRUE(f.waitForIdle());

    // A newer request while the quick-loaded pages still decode drops the follow-up.
    f.group->itemAtIndex(5)->removeImages();
    f.group->itemAtIndex(6)->removeImages();
    std::shared_ptr<pageGate> gate = f.hold({ 5, 6 });
    f.group->prepareViewer(5, 0, 1, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(3));
    EXPECT_EQ(f.viewer.updates.at(2), (recordedViewerUpdate { 5, false, 0, 1, 0, true, false }));
    f.group->prepareViewer(9, 0, 0, 0); // no thumbnails there: decoded first
    ASSERT_TRUE(f.viewer.waitForUpdates(4));
    gate->open();
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    ASSERT_EQ(f.viewer.updates.size(), 4);
    EXPECT_EQ(f.viewer.updates.at(3), (recordedViewerUpdate { 9, false, 0, 0, 0, false, false }));
    EXPECT_FALSE(f.group->isProgressSetViewer());
}

TEST(PageModel, BrokenAndVanishedPagesStillCompleteTheirRequests)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    tavrintest::BuildTreeTempDir temp;
    const QString folder = temp.path() + QStringLiteral("/bad");
    QDir().mkpath(folder);
    for (const QString& name : QDir(root + QStringLiteral("/bad")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(root + QStringLiteral("/bad/") + name, folder + u'/' + name));
    pageModelFixture f;
    ASSERT_TRUE(f.open({ folder }));
    ASSERT_EQ(f.group->numberOfItems(), 6);
    // A page whose file goes without the document hearing of it (as on a share that reports
    // nothing): its request still completes.
    f.group->removeFilePresenters();
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/p005.png")));
    for (qint64 i = 0; i < 6; ++i) {
        f.group->prepareViewer(i, 0, 0, 0);
        ASSERT_TRUE(f.viewer.waitForUpdates(int(i) + 1)) << "page " << i;
        EXPECT_EQ(f.viewer.updates.last().index, i);
    }
    for (qint64 broken : { 2, 4, 5 })
        EXPECT_EQ(f.group->itemAtIndex(broken)->imageType(), readItemBrokenPlaceholder) << "page " << broken;
    EXPECT_FALSE(f.group->isProgressSetViewer());
}

TEST(PageModel, DroppedGroupWhileDecodingCallsNothingBack)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/gated.cbz") }));
    std::shared_ptr<pageGate> gate = f.hold({ 4, 5 });
    f.group->prepareViewer(4, 0, 0, 0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return gate->requests() >= 1; }));
    std::weak_ptr<readItemSourceGroup> weak = f.group;
    std::shared_ptr<ReadItem> held = f.group->itemAtIndex(4);
    f.group.reset();
    // A worker may hold the group for the moment it takes to finish a step.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return weak.expired(); }));
    gate->open();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !held->isMakingImageData(); }));
    tavrintest::processEvents();
    EXPECT_TRUE(f.viewer.updates.isEmpty());
}

TEST(PageModel, TeardownWithRequestsInFlightCallsNothingBack)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/gated.cbz") }));
    std::shared_ptr<pageGate> gate = f.hold({ 7, 8 });
    f.group->prepareViewer(7, 0, 0, 0);
    f.group->makeImageDataAtItem(f.group->itemAtIndex(1));
    f.group->prepareRemove();
    EXPECT_FALSE(f.group->isProgressSetViewer());
    gate->open();
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    EXPECT_TRUE(f.viewer.updates.isEmpty());
    EXPECT_TRUE(f.viewer.flowItemUpdates.isEmpty());
}

TEST(PageModel, StripPagesAreDecodedReportedAndNeverReleased)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/book40") }));
    f.group->makeImageDataAtItem(nullptr);
    std::shared_ptr<ReadItem> far = f.group->itemAtIndex(30);
    f.group->makeImageDataAtItem(far);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.viewer.flowItemUpdates.size() == 1; }));
    EXPECT_EQ(f.viewer.flowItemUpdates.first(), far);
    for (qint64 index : { 0, 3, 6, 9 }) {
        const qsizetype updates = f.viewer.updates.size();
        f.group->prepareViewer(index, 0, 0, 0);
        ASSERT_TRUE(f.viewer.waitForUpdates(int(updates) + 1));
        ASSERT_TRUE(f.waitForIdle());
    }
    EXPECT_TRUE(far->hasImageData());
    EXPECT_FALSE(f.group->itemAtIndex(20)->hasImageData());
}

TEST(PageModel, EffectedDataIsRemadeAndTheViewerToldOnce)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/gated.cbz") }));
    f.group->prepareViewer(0, 0, 0, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(1));
    ASSERT_TRUE(f.waitForIdle());
    // A held request keeps the first effected work waiting, so the second one replaces it.
    std::shared_ptr<pageGate> gate = f.hold({ 3, 4 });
    f.group->itemAtIndex(3)->removeImages();
    f.group->prepareViewer(3, 0, 0, 0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return gate->requests() >= 1; }));
    f.group->UpdateEffectedData();
    f.group->UpdateEffectedData();
    EXPECT_EQ(f.group->requestImageData()->numberOfEffectedDataWorks(), 1);
    EXPECT_TRUE(f.group->isProgressUpdateEffectedData());
    gate->open();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.viewer.preloadDataFinishes >= 1; }));
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    EXPECT_EQ(f.viewer.preloadDataFinishes, 1);
    EXPECT_FALSE(f.group->isProgressUpdateEffectedData());
}

TEST(PageModel, RefreshAfterAListChange)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    f.viewer.spreadMode = true;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/book40") }));
    f.group->prepareViewer(4, 0, 0, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(1));
    ASSERT_TRUE(f.waitForIdle());
    std::shared_ptr<ReadItem> page4 = f.group->itemAtIndex(4);
    std::shared_ptr<ReadItem> page5 = f.group->itemAtIndex(5);

    // The page moved: the viewer is sent to its new index.
    EXPECT_EQ(f.group->resetPageViewWithLastItem(page4, {}, 9, false), 4);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.viewer.moveToIndexes.size() == 1; }));
    EXPECT_EQ(f.viewer.moveToIndexes.first(), 4);
    // Forced: the current page is requested again with event 1.
    EXPECT_EQ(f.group->resetPageViewWithLastItem(page4, {}, 4, true), 4);
    ASSERT_TRUE(f.viewer.waitForUpdates(2));
    EXPECT_EQ(f.viewer.updates.last().event, 1);
    ASSERT_TRUE(f.waitForIdle());
    // The partner is still next to it: only the information is refreshed.
    const int informationUpdates = f.viewer.informationUpdates;
    EXPECT_EQ(f.group->resetPageViewWithLastItem(page4, { page5 }, 4, false), 4);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.viewer.informationUpdates == informationUpdates + 1; }));
    EXPECT_EQ(f.viewer.updates.size(), 2);
    // A page that is gone answers no index.
    EXPECT_EQ(f.group->resetPageViewWithLastItem(nullptr, {}, 4, false), readItemNotFound);
}

TEST(PageModel, ReleasedStripPagesLeaveTheQueueAndTheNextCleanUp)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/book40") }));
    f.group->prepareViewer(0, 0, 0, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(1));
    ASSERT_TRUE(f.waitForIdle());

    // A fling: the strip asks for pages 20…35 while the first decode is held, then their cells leave
    // but page 20's. The pages that left must not keep the strip waiting behind their decodes.
    std::shared_ptr<pageGate> gate = f.hold({ 20 });
    for (qint64 i = 20; i <= 35; ++i)
        f.group->makeImageDataAtItem(f.group->itemAtIndex(i));
    for (qint64 i = 21; i <= 35; ++i)
        f.group->releaseFlowImageDataAtItem(f.group->itemAtIndex(i));
    // A decode a worker had already started when its cell left runs to its end; every waiting one goes.
    for (const auto& work : f.group->requestImageData()->worksHasCategory(makeImageDataFlow)) {
        if (!work->isExecuting())
            EXPECT_EQ(work->targetItem(), f.group->itemAtIndex(20));
    }
    gate->open();
    ASSERT_TRUE(f.waitForIdle());
    const std::shared_ptr<ReadItem> kept = f.group->itemAtIndex(20);
    EXPECT_TRUE(kept->hasImageData());

    // Held while its cell shows it: a clean-up away from it keeps it. Released, it is no longer held.
    const qsizetype updates = f.viewer.updates.size();
    f.group->prepareViewer(3, 0, 0, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(int(updates) + 1));
    ASSERT_TRUE(f.waitForIdle());
    EXPECT_TRUE(kept->hasImageData());
    f.group->releaseFlowImageDataAtItem(kept);
    EXPECT_FALSE(kept->isCached());
}

TEST(PageModel, StripPagesLetGoAreReleasedAtOnceAndTheCleanUpOutlivesLaterRequests)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    const scopedSetting preload(QStringLiteral("preloadDataCount"), 10);
    pageModelFixture f;
    f.viewer.pageView = false;
    f.viewer.flowView = true;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/stress.cbz") }));
    f.group->prepareViewer(0, 0, 0, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(1));
    ASSERT_TRUE(f.waitForIdle());
    const auto holds = [&](qint64 index) { return f.group->itemAtIndex(index)->hasImageData(); };
    const auto askAndLetGo = [&](qint64 index) {
        f.group->makeImageDataAtItem(f.group->itemAtIndex(index));
        EXPECT_TRUE(f.waitForIdle());
        EXPECT_TRUE(holds(index)) << "page " << index;
        f.group->releaseFlowImageDataAtItem(f.group->itemAtIndex(index));
    };

    // A cell lets its page go: released at once unless the preload window around the current page
    // (ten pages each side of page 0: 290…299 and 0…10) or the current page's neighbours keep it.
    askAndLetGo(25);
    EXPECT_FALSE(holds(25));
    askAndLetGo(2);
    EXPECT_TRUE(holds(2));

    // A cell that leaves while its page is being decoded: the page is released once it is made.
    std::shared_ptr<pageGate> gate = f.hold({ 20 });
    f.group->makeImageDataAtItem(f.group->itemAtIndex(20));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return gate->requests() == 1; }));
    f.group->releaseFlowImageDataAtItem(f.group->itemAtIndex(20));
    gate->open();
    ASSERT_TRUE(f.waitForIdle());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !holds(20); }));

    // The reader moves to page 30 while a strip decode is held: the preload request waits behind it,
    // and a cell asking for its page then stops the waiting preload. The pages the new window left
    // are released all the same, without waiting for the held decode.
    std::shared_ptr<pageGate> held = f.hold({ 50 });
    f.group->makeImageDataAtItem(f.group->itemAtIndex(50));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return held->requests() == 1; }));
    f.group->setCurrentIndex(30);
    f.group->makePreloadData(30, 0);
    f.group->makeImageDataAtItem(f.group->itemAtIndex(31));
    EXPECT_EQ(f.group->requestImageData()->numberOfWorksHasCategory(makeImageDataPreload), 0);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !holds(2) && !holds(5) && !holds(9); }));
    held->open();
    ASSERT_TRUE(f.waitForIdle());
    const QList<qint64> allowed = f.pagesAllowedToHoldImages(10);
    EXPECT_TRUE(tavrintest::waitUntil([&] {
        const QList<qint64> holding = f.pagesHoldingImages();
        return std::all_of(holding.cbegin(), holding.cend(), [&](qint64 page) { return allowed.contains(page); });
    })) << "holding "
        << testing::PrintToString(f.pagesHoldingImages()) << " allowed " << testing::PrintToString(allowed);
}

TEST(PageModel, APageAskedForItselfInASinglePageViewIsShownBeforeItsNeighbourIsMade)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    struct requestCase {
        const char* name;
        bool pageView;
        bool spreadMode;
        qint64 index;
        int event;
        qint64 held;
        bool shownWhileHeld;
        qint64 shownIndex;
    };
    const requestCase cases[] = {
        { "single page view, opening", true, false, 4, 0, 5, true, 4 },
        { "single page view, reload", true, false, 4, 1, 5, true, 4 },
        { "spread needs the partner's shape", true, true, 4, 0, 5, false, 4 },
        { "a turn needs its whole range", true, false, 4, 3, 6, false, 5 },
        { "strip", false, false, 4, 0, 5, false, 4 },
    };
    for (const requestCase& c : cases) {
        SCOPED_TRACE(c.name);
        pageModelFixture f;
        f.viewer.pageView = c.pageView;
        f.viewer.spreadMode = c.spreadMode;
        ASSERT_TRUE(f.open({ root + QStringLiteral("/gated.cbz") }));
        std::shared_ptr<pageGate> gate = f.hold({ c.held });
        f.group->prepareViewer(c.index, c.event, 0, 0);
        // The held page is being made: every page before it in the request is done.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return gate->requests() >= 1; }));
        if (c.shownWhileHeld) {
            ASSERT_TRUE(f.viewer.waitForUpdates(1));
            EXPECT_TRUE(f.group->itemAtIndex(c.index)->hasImageData());
            EXPECT_FALSE(f.group->itemAtIndex(c.held)->hasImageData());
        } else {
            tavrintest::processEvents();
            EXPECT_TRUE(f.viewer.updates.isEmpty());
        }
        gate->open();
        ASSERT_TRUE(f.viewer.waitForUpdates(1));
        ASSERT_TRUE(f.waitForIdle());
        tavrintest::processEvents();
        // One report per request, early or not, and the neighbour is made either way.
        ASSERT_EQ(f.viewer.updates.size(), 1);
        EXPECT_EQ(f.viewer.updates.first().index, c.shownIndex);
        EXPECT_FALSE(f.group->isProgressSetViewer());
        EXPECT_TRUE(f.group->itemAtIndex(c.held)->hasImageData());
    }
}

// The viewer may say so before the listing starts, or only once its window knows the size pages are
// drawn at, which can be after the listing has ended: the page is made either way.
TEST(PageModel, TheFirstPageIsMadeWhenListedOnlyWhenTheViewerSaysItWillAskForIt)
{
    const QString root = fixtures();
    ASSERT_FALSE(root.isEmpty());
    enum class said { before, afterTheListing, never };
    const struct {
        const char* name;
        said when;
    } cases[] = { { "asked before", said::before }, { "asked after the listing", said::afterTheListing },
        { "not asked", said::never } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool asked = c.when != said::never;
        pageModelFixture f;
        f.group = readItemSourceGroup::initWithPaths({ root + QStringLiteral("/book40") }, &f.viewer);
        f.viewer.preloadGroup = f.group;
        f.group->setMakesFirstPageWhenListed(c.when == said::before);
        f.group->makeSourceGroupWithEvent(0);
        ASSERT_TRUE(f.viewer.waitForCompletion());
        if (c.when == said::afterTheListing)
            f.group->setMakesFirstPageWhenListed(true);
        ASSERT_TRUE(f.waitForIdle());
        tavrintest::processEvents();
        // Nothing was asked of the group: only the listing itself can have made a page.
        EXPECT_TRUE(f.viewer.updates.isEmpty());
        EXPECT_EQ(f.pagesHoldingImages(), asked ? QList<qint64> { 0 } : QList<qint64> {});
        if (!asked)
            continue;
        // The first request finds its page made and shows it.
        f.group->prepareViewer(0, 0, 0, 0);
        ASSERT_TRUE(f.viewer.waitForUpdates(1));
        EXPECT_EQ(f.viewer.updates.first().index, 0);
        ASSERT_TRUE(f.waitForIdle());
    }
}
