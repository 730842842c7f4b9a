// The decoding scheduler against a small book of real PNG pages, some of them held back by a gate
// so that the test decides when their decode ends.
#include "document/ReadItem.h"
#include "document/requestMakeImageData.h"
#include "documentFolderMaker.h"
#include "pageGate.h"
#include "platform/OperationQueue.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <mutex>

namespace {

QByteArray pngBytes(QSize size = QSize(8, 12))
{
    return documentFolderMaker::pngBytes(size, QColor(30, 120, 200));
}

// A book of archive-entry pages whose bytes come from gates; it records what the pipeline reports.
class fakeBook : public makeImageDataReadGroup {
public:
    // Each page is first put behind a gate that is already open, so its bytes are available at
    // once. A test that wants to delay a page puts it behind a closed gate of its own afterwards.
    // The names are padded to three digits, such as p007.png.
    explicit fakeBook(int count)
        : openGate(pageGate::create(nullptr, pngBytes()))
    {
        openGate->open();
        for (int i = 0; i < count; ++i) {
            pages.append(ReadItem::initWithPath(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), i, 100,
                QDateTime::currentDateTimeUtc(), QStringLiteral("/book.cbz"), nullptr, QString()));
            openGate->hold(pages.last());
        }
    }

    qint64 numberOfItems() const override { return pages.size(); }
    // An index outside the book gives null and not an error, so callers may probe beyond either
    // end.
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override
    {
        return index >= 0 && index < pages.size() ? pages.at(index) : nullptr;
    }
    qint64 currentIndex() const override { return current.load(); }
    qint64 workingIndex() const override { return working.load(); }
    // The stop flag is not recorded, but the report is, so a stopped work that wrongly reported to
    // the group would show up as an extra entry in reports().
    void didFinishInitialData(const imageDataRequest& request, bool wasStop) override
    {
        std::lock_guard lock(mutex);
        initialReports.append(request);
        Q_UNUSED(wasStop);
    }
    void didFinishFlowViewImageAtItem(const std::shared_ptr<ReadItem>& item) override
    {
        std::lock_guard lock(mutex);
        flowReports.append(item);
    }
    void didFinishEffectedData() override
    {
        std::lock_guard lock(mutex);
        ++effectedReports;
    }
    // The book has the last word on what is released. It spares the pages from one before to one
    // after the span of the current and working indexes, as well as cached pages and pages being
    // decoded. With both indexes at 20, pages 19 to 21 stay whatever the scheduler asks.
    void removePreloadData(qint64 index) override
    {
        const qint64 low = std::min(current.load(), working.load()) - 1;
        const qint64 high = std::max(current.load(), working.load()) + 1;
        std::shared_ptr<ReadItem> page = itemAtIndex(index);
        if (page && (index < low || index > high) && !page->isCached() && !page->isMakingImageData())
            page->removeImages();
    }

    // Returns a copy taken under the lock, so a test can go through it while works may still be
    // adding reports.
    QList<imageDataRequest> reports() const
    {
        std::lock_guard lock(mutex);
        return initialReports;
    }
    int flows() const
    {
        std::lock_guard lock(mutex);
        return flowReports.size();
    }

    std::shared_ptr<pageGate> openGate;
    QList<std::shared_ptr<ReadItem>> pages;
    // Atomic because tests set these indexes while works may be reading them; the mutex below
    // guards only the recorded reports.
    std::atomic<qint64> current { 0 };
    std::atomic<qint64> working { 0 };
    mutable std::mutex mutex;
    QList<imageDataRequest> initialReports;
    QList<std::shared_ptr<ReadItem>> flowReports;
    int effectedReports = 0;
};

// Every work report the scheduler handled, in order.
struct workLog {
    mutable std::mutex mutex;
    QList<std::pair<int, int>> entries; // category, status
    void add(int category, int status)
    {
        std::lock_guard lock(mutex);
        entries.append({ category, status });
    }
    QList<std::pair<int, int>> all() const
    {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// A page view showing single pages, with no strip. A snapshot left at its defaults has no viewer,
// and the range rules turn it down.
pageViewerSnapshot singlePageView()
{
    pageViewerSnapshot viewer;
    viewer.hasViewer = true;
    viewer.hasPageView = true;
    return viewer;
}

// Event 0 asks for the page itself with no direction of turning. The generation is what lets a
// test tell two otherwise equal requests apart.
imageDataRequest requestAt(qint64 index, quint64 generation, int event = 0)
{
    imageDataRequest request;
    request.index = index;
    request.event = event;
    request.generation = generation;
    request.viewer = singlePageView();
    return request;
}

struct schedulerFixture {
    explicit schedulerFixture(int pages = 12)
        : book(std::make_shared<fakeBook>(pages))
        , scheduler(requestMakeImageData::initWithReadGroup(book))
    {
        // The callback writes to the log through this fixture, so the fixture must not go away
        // while works can still finish.
        scheduler->setWorkFinishedObserver([this](int category, int status) { log.add(category, status); });
    }
    // Runs even when an ASSERT leaves the test early. The gates must open first, since a work
    // blocked on a closed gate would keep the count above zero until the time limit. The wait must
    // come before the members go, because log and gates are destroyed ahead of the scheduler whose
    // works use them.
    ~schedulerFixture()
    {
        for (const std::shared_ptr<pageGate>& gate : std::as_const(gates))
            gate->open();
        tavrintest::waitUntil([this] { return scheduler->numberOfWorks() == 0; }, 20000);
    }
    // Holds the pages at indexes behind a new closed gate.
    std::shared_ptr<pageGate> gate(const QList<int>& indexes)
    {
        std::shared_ptr<pageGate> g = pageGate::create(nullptr, pngBytes());
        for (int i : indexes)
            g->hold(book->pages.at(i));
        gates.append(g);
        return g;
    }
    // False means that works were still left after 20 seconds, so a caller should assert on it
    // before looking at results.
    bool idle()
    {
        return tavrintest::waitUntil([this] { return scheduler->numberOfWorks() == 0; }, 20000);
    }

    // The book is declared before the scheduler because members are initialised in this order and
    // the scheduler is built from the book.
    std::shared_ptr<fakeBook> book;
    std::shared_ptr<requestMakeImageData> scheduler;
    workLog log;
    QList<std::shared_ptr<pageGate>> gates;
};

} // namespace

TEST(PipelineRules, PreloadWindowWrapsAndClamps)
{
    struct windowCase {
        qint64 pages;
        qint64 centre;
        int preloadCount;
        int stripPages; // pages the strip shows; 0 for the page view
        QList<qint64> expected;
    };
    // The window is centre - n to centre + n, with n at least 3: counts of 0 and 1 both give 7 to
    // 13 around 10. In 20 pages with centre 1 and n = 3 it runs from -2 to 4, and -2 and -1 wrap
    // to 18 and 19. Six pages can't hold a window of 7, so there it is cut off at the ends, while
    // 21 pages with n = 10 just fit and still wrap. The result is sorted and has no duplicates.
    const QList<windowCase> cases = {
        { 20, 1, 3, 0, { 0, 1, 2, 3, 4, 18, 19 } },
        { 20, 18, 3, 0, { 0, 1, 15, 16, 17, 18, 19 } },
        { 20, 0, 3, 0, { 0, 1, 2, 3, 17, 18, 19 } },
        { 20, 19, 3, 0, { 0, 1, 2, 16, 17, 18, 19 } },
        { 6, 2, 3, 0, { 0, 1, 2, 3, 4, 5 } },
        { 6, 0, 3, 0, { 0, 1, 2, 3 } },
        { 6, 5, 3, 0, { 2, 3, 4, 5 } },
        { 20, 10, 0, 0, { 7, 8, 9, 10, 11, 12, 13 } },
        { 20, 10, 1, 0, { 7, 8, 9, 10, 11, 12, 13 } },
        { 40, 0, 10, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39 } },
        { 40, 39, 10, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39 } },
        { 21, 5, 10, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 } },
        // A strip showing 9 pages (more than 2n = 6) widens n to 9 / 2 + 1 = 5.
        { 40, 20, 3, 9, { 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25 } },
        { 1, 0, 10, 0, { 0 } },
        { 0, 0, 10, 0, {} },
    };
    for (const windowCase& c : cases) {
        pageViewerSnapshot viewer;
        viewer.hasViewer = true;
        // Page view and strip exclude each other here, so each row tests either the plain preload
        // count or the widening by the strip.
        viewer.hasPageView = c.stripPages == 0;
        viewer.hasFlowView = c.stripPages > 0;
        for (int i = 0; i < c.stripPages; ++i)
            viewer.displayedIndexSetInFlowView.append(c.centre + i);
        viewer.preloadDataCount = c.preloadCount;
        EXPECT_EQ(requestMakeImageData::getPreloadIndexes(c.centre, c.pages, viewer), c.expected)
            << "pages " << c.pages << " centre " << c.centre << " n " << c.preloadCount;
    }
}

TEST(PipelineRules, InitialRangeFollowsEventAndDisplay)
{
    struct rangeCase {
        qint64 index;
        int event;
        int display; // 0 page view, 1 page view showing a spread, 2 strip of 3 pages, 3 no view
        bool found;
        qint64 start;
        qint64 end;
    };
    // The requested index always lies within the range. Event 3 reaches forward and event 2
    // backward, and a spread adds one page on that side: 4 to 6 becomes 4 to 7, and 2 to 4 becomes
    // 1 to 4. Ranges stop at the ends of the 10 pages, so going forward from 9 gives 9, 9 and
    // going back from 0 gives 0, 0.
    const QList<rangeCase> cases = {
        { 4, 0, 0, true, 4, 5 },
        { 4, 0, 1, true, 4, 6 },
        { 4, 3, 0, true, 4, 6 },
        { 4, 3, 1, true, 4, 7 },
        { 4, 2, 0, true, 2, 4 },
        { 4, 2, 1, true, 1, 4 },
        { 4, 4, 0, true, 3, 4 },
        { 4, 5, 1, true, 4, 6 },
        { 4, 8, 0, true, 4, 4 },
        { 0, 2, 1, true, 0, 0 },
        { 9, 3, 1, true, 9, 9 },
        { 4, 0, 2, true, 4, 8 },
        { 4, 0, 3, true, 4, 5 },
    };
    for (const rangeCase& c : cases) {
        pageViewerSnapshot viewer;
        viewer.hasViewer = true;
        // Display 3 leaves both views off while a viewer is still present, which must give the
        // same range as a plain page view.
        viewer.hasPageView = c.display <= 1;
        viewer.isDisplaySpreadAtView = c.display == 1;
        viewer.hasFlowView = c.display == 2;
        if (c.display == 2)
            viewer.displayedIndexSetInFlowView = { c.index, c.index + 1, c.index + 2 };
        // No row expects -1, so a call that answered true without filling in both bounds would
        // fail.
        qint64 start = -1;
        qint64 end = -1;
        EXPECT_EQ(requestMakeImageData::getInitialIndexesAtIndex(c.index, c.event, &start, &end, 10, viewer), c.found)
            << c.index << " event " << c.event;
        EXPECT_EQ(start, c.start) << c.index << " event " << c.event << " display " << c.display;
        EXPECT_EQ(end, c.end) << c.index << " event " << c.event << " display " << c.display;
    }
    qint64 start = -1;
    // A missing end pointer together with a snapshot that has no viewer must be answered with
    // false, not with a write through the null pointer.
    EXPECT_FALSE(requestMakeImageData::getInitialIndexesAtIndex(0, 0, &start, nullptr, 10, pageViewerSnapshot()));
}

TEST(PipelineScheduler, IdenticalRequestsQueueOneWorkThatReportsTheLatestGeneration)
{
    schedulerFixture f;
    // Holding page 0 keeps the first work from finishing, so the second request is certain to find
    // it still there.
    std::shared_ptr<pageGate> gate = f.gate({ 0 });
    f.scheduler->makeInitialDataAtIndex(requestAt(0, 1));
    f.scheduler->makeInitialDataAtIndex(requestAt(0, 2));
    EXPECT_EQ(f.scheduler->numberOfWorksHasCategory(makeImageDataInitial), 1);
    EXPECT_TRUE(f.scheduler->wasExistedsInitialDataWorkAtIndex(0, 0, 0, 0));
    gate->open();
    ASSERT_TRUE(f.idle());
    const QList<imageDataRequest> reports = f.book->reports();
    ASSERT_EQ(reports.size(), 1);
    // The second request started no work of its own, but the existing one took over its
    // generation. Reporting 1 would make the result look out of date to whoever asked last.
    EXPECT_EQ(reports.first().generation, 2u);
    EXPECT_TRUE(f.book->pages.at(0)->hasImageData());
    // Page 1 was not asked for by name: for event 0 in a page view the initial range runs from the
    // index to the one after it.
    EXPECT_TRUE(f.book->pages.at(1)->hasImageData());
}

TEST(PipelineScheduler, NewerRequestStopsTheRunningOneWhichReportsOnceAndNothingToTheGroup)
{
    schedulerFixture f;
    std::shared_ptr<pageGate> gate = f.gate({ 0 });
    f.scheduler->makeInitialDataAtIndex(requestAt(0, 1));
    // Waits until the decode has asked the gate for its bytes. Before that the work might only be
    // queued, and the test would cover replacing a waiting work instead of stopping a running one.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return gate->requests() == 1; }));
    f.scheduler->makeInitialDataAtIndex(requestAt(5, 2));
    // The stopped work does not hold the new one back.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.book->reports().size() == 1; }));
    EXPECT_EQ(f.book->reports().first().index, 5);
    // Only now can the stopped work come to its end, which gives it the chance to report wrongly a
    // second time or to the group.
    gate->open();
    ASSERT_TRUE(f.idle());
    const QList<std::pair<int, int>> log = f.log.all();
    // The scheduler hears of both works, one stopped and one finished, while the group's list
    // below holds only the newer request.
    EXPECT_EQ(log.count({ makeImageDataInitial, makeImageDataWorkStopped }), 1);
    EXPECT_EQ(log.count({ makeImageDataInitial, makeImageDataWorkFinished }), 1);
    ASSERT_EQ(f.book->reports().size(), 1);
    EXPECT_EQ(f.book->reports().first().generation, 2u);
}

TEST(PipelineScheduler, WaitingWorksAreReplacedByCategory)
{
    struct replaceCase {
        const char* name;
        std::function<void(requestMakeImageData&)> request;
        qint64 preloads;
        qint64 effected;
        qint64 flows;
    };
    // Before each request one preload, one effected and one flow work are waiting, so the numbers
    // show which of them survive. A new preload takes the place of the old one and the count stays
    // 1; an effected request also clears the preload; abort clears both.
    const QList<replaceCase> cases = {
        { "preload replaces preload", [](requestMakeImageData& s) { s.makePreloadDataFromIndex(3, singlePageView()); },
            1, 1, 1 },
        { "effected replaces preload and effected", [](requestMakeImageData& s) { s.makeEffectedImageData(); }, 0, 1,
            1 },
        { "abort keeps only flow works", [](requestMakeImageData& s) { s.abort(); }, 0, 0, 1 },
    };
    for (const replaceCase& c : cases) {
        schedulerFixture f;
        std::shared_ptr<pageGate> gate = f.gate({ 0 });
        f.scheduler->makeInitialDataAtIndex(requestAt(0, 1));
        // With the initial work held at the gate, everything requested after this stays waiting,
        // and the counts below can't change through works finishing.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return gate->requests() == 1; })) << c.name;
        // The effected request has to come before the preload, because it removes waiting
        // preloads; in the other order the starting state would lack one.
        f.scheduler->makeEffectedImageData();
        f.scheduler->makeFlowViewImageWithItem(f.book->pages.at(9));
        f.scheduler->makePreloadDataFromIndex(2, singlePageView());
        c.request(*f.scheduler);
        EXPECT_EQ(f.scheduler->numberOfWorksHasCategory(makeImageDataPreload), c.preloads) << c.name;
        EXPECT_EQ(f.scheduler->numberOfEffectedDataWorks(), c.effected) << c.name;
        EXPECT_EQ(f.scheduler->numberOfWorksHasCategory(makeImageDataFlow), c.flows) << c.name;
        gate->open();
        ASSERT_TRUE(f.idle()) << c.name;
        EXPECT_EQ(f.book->flows(), 1) << c.name;
        // The initial work still runs when the waiting ones are replaced, so it reports; only abort stops it.
        const bool aborted = c.preloads == 0 && c.effected == 0;
        EXPECT_EQ(f.book->reports().size(), aborted ? 0 : 1) << c.name;
        EXPECT_EQ(f.log.all().count({ makeImageDataInitial, makeImageDataWorkStopped }), aborted ? 1 : 0) << c.name;
    }
}

TEST(PipelineScheduler, WorkWhoseOperationsAreCancelledBeforeStartingFinishesOnce)
{
    // Takes the scheduler's place as the work's delegate, so the test can drive a single work by
    // hand and see each status it reports.
    struct recordingScheduler : makeImageDataWorkDelegate {
        std::shared_ptr<makeImageDataReadGroup> group;
        std::mutex mutex;
        QList<int> statuses;
        std::shared_ptr<makeImageDataReadGroup> readGroup() const override { return group; }
        void didFinishWork(const std::shared_ptr<makeImageDataWork>&, int status) override
        {
            std::lock_guard lock(mutex);
            statuses.append(status);
        }
        int count()
        {
            std::lock_guard lock(mutex);
            return statuses.size();
        }
    };
    auto book = std::make_shared<fakeBook>(8);
    auto delegate = std::make_shared<recordingScheduler>();
    delegate->group = book;
    std::shared_ptr<makeImageDataWork> work
        = makeImageDataWork::initPreloadDataFromIndex(2, singlePageView(), delegate);
    work->registerImageDataWorksAtIndexes({ 0, 1, 2, 3, 4 });
    EXPECT_EQ(work->queuedOperations(), 5);
    // Stopping comes before the queue is set going, so all five operations end without having
    // decoded a page. The work must still report, or a scheduler would wait for it forever.
    work->stop();
    work->checkMakingQueue();
    // Accepts one report or more, so a surplus report fails at the comparison below and does not
    // hide in the wait.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->count() >= 1; }));
    // Every operation has to be over before the statuses are compared, since each one that ends
    // late would be another occasion to report twice.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return work->endedOperations() == 5; }));
    EXPECT_EQ(delegate->statuses, QList<int> { makeImageDataWorkStopped });
    for (const std::shared_ptr<ReadItem>& page : std::as_const(book->pages))
        EXPECT_FALSE(page->hasImageData());
}

TEST(PipelineScheduler, PreloadReleasesPagesOutsideTheWindowButKeepsCachedOnes)
{
    schedulerFixture f(60);
    // Decodes all 60 pages beforehand through the open gate, so a page without data at the end
    // must have been released by the preload work.
    for (const std::shared_ptr<ReadItem>& page : std::as_const(f.book->pages))
        page->makeImageDataWithReplace(false);
    f.book->pages.at(50)->setIsCached(true);
    // Both indexes match the centre of the preload, so the book itself protects only pages 19 to
    // 21.
    f.book->current.store(20);
    f.book->working.store(20);
    pageViewerSnapshot viewer = singlePageView();
    viewer.preloadDataCount = 3;
    f.scheduler->makePreloadDataFromIndex(20, viewer);
    ASSERT_TRUE(f.idle());
    QList<qint64> holding;
    for (qint64 i = 0; i < f.book->pages.size(); ++i) {
        if (f.book->pages.at(i)->hasImageData())
            holding.append(i);
    }
    // With n = 3 around 20 the window is 17 to 23. Pages 17, 18, 22 and 23 lack the book's own
    // protection, so they remain only if the scheduler does not ask for their release. Page 50
    // lies far outside and stays because it is cached.
    EXPECT_EQ(holding, (QList<qint64> { 17, 18, 19, 20, 21, 22, 23, 50 }));
    EXPECT_EQ(f.log.all(), (QList<std::pair<int, int>> { { makeImageDataPreload, makeImageDataWorkFinished } }));
}

TEST(PipelineScheduler, EffectWorksRemakeSeveralPagesAtOnceOtherWorksOnePage)
{
    // Without a group no pages can be looked up, which is enough here because only the set-up of
    // each work's queue is examined.
    struct silentScheduler : makeImageDataWorkDelegate {
        std::shared_ptr<makeImageDataReadGroup> readGroup() const override { return nullptr; }
        void didFinishWork(const std::shared_ptr<makeImageDataWork>&, int) override { }
    };
    auto book = std::make_shared<fakeBook>(2);
    auto delegate = std::make_shared<silentScheduler>();
    struct queueCase {
        const char* name;
        std::shared_ptr<makeImageDataWork> work;
        bool severalAtOnce;
    };
    const QList<queueCase> cases = {
        { "initial", makeImageDataWork::initInitialData(requestAt(0, 1), delegate), false },
        { "preload", makeImageDataWork::initPreloadDataFromIndex(0, singlePageView(), delegate), false },
        { "flow", makeImageDataWork::initFlowViewImageWithItem(book->pages.at(1), delegate), false },
        { "effected", makeImageDataWork::initEffectedImageDataWithDelegate(delegate), true },
    };
    for (const queueCase& c : cases) {
        ASSERT_TRUE(c.work) << c.name;
        // Creates the queue without asking for any pages, so its limit can be read before anything
        // is decoded.
        c.work->initializeMakingQueue();
        ASSERT_TRUE(c.work->makingQueue()) << c.name;
        const int pagesAtOnce = c.work->makingQueue()->maxConcurrentOperationCount();
        // Only the lower bound is checked for effected works, as the exact number is left open;
        // the other three kinds must take their pages strictly one after another.
        if (c.severalAtOnce)
            EXPECT_GT(pagesAtOnce, 1) << c.name;
        else
            EXPECT_EQ(pagesAtOnce, 1) << c.name;
        c.work->stop();
    }
}
