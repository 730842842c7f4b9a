#include "flowTestSupport.h"

#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

// Pages of the given heights at width 1000; in a 500-wide strip each cell is half as tall.
void setPageHeights(fakeFlowViewer& viewer, std::initializer_list<double> heights)
{
    viewer.group->pages.clear();
    for (double h : heights)
        viewer.group->pages.push_back(makeStripPage(QSizeF(1000, h)));
}

bool sendWheel(QWidget* target, int dy)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(
        pos, target->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Records the mouse presses and releases that reach a widget.
struct mouseRecorder : QObject {
    QList<QEvent::Type> seen;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            seen.append(event->type());
        return false;
    }
};

} // namespace

TEST(flowViewController, currentPageIsThePageFillingTheViewBest)
{
    struct row {
        const char* name;
        std::initializer_list<double> heights;
        double scroll; // negative: to the end
        qint64 expected;
    } rows[] = {
        // Two short pages lie wholly inside at the top: the first wins there.
        { "exact top", { 200, 200, 2000 }, 0, 0 },
        // The page above shows more of itself, yet at the very end the last page is current.
        { "exact end", { 1000, 1000, 200 }, -1, 2 },
        // Page 1 (500..600) lies wholly inside 300..700; page 0 shows 200 points of itself.
        { "wholly inside wins", { 1000, 200, 1000 }, 300, 1 },
        { "largest visible part", { 1000, 1000, 1000 }, 350, 1 },
        // Equal parts: the first of them.
        { "equal parts", { 1000, 1000, 1000 }, 300, 0 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s(QSize(500, 400), 0);
        setPageHeights(s.viewer, r.heights);
        s.controller->reload();
        s.scrollTo(r.scroll < 0 ? 1e9 : r.scroll);
        EXPECT_EQ(s.controller->getCurrentDisplayedIndex(), r.expected);
    }
}

TEST(flowViewController, emptyDocumentReportsNothing)
{
    flowStrip s(QSize(500, 400), 0);
    EXPECT_EQ(s.strip()->numberOfItems(), 0);
    EXPECT_EQ(s.controller->getCurrentDisplayedIndex(), -1);
    EXPECT_TRUE(s.controller->displayedIndexSet().isEmpty());
    s.controller->checkVisibleItemsWithEvent(0, true);
    EXPECT_TRUE(s.viewer.group->prepared.isEmpty());
    EXPECT_EQ(s.viewer.titleUpdates, 0);
}

TEST(flowViewController, followsOnlyInTheDirectionOfTravel)
{
    struct row {
        int event;
        qint64 index;
        bool follows;
    } rows[] = {
        { 10, 4, true },
        { 10, 5, false },
        { 10, 6, false }, // backward
        { 2, 4, true },
        { 2, 6, false },
        { 11, 4, false },
        { 11, 5, false },
        { 11, 6, true }, // forward
        { 3, 6, true },
        { 3, 4, false },
        { 0, 4, true },
        { 0, 5, true },
        { 0, 6, true }, // any other event
        { 12, 4, true },
    };
    flowStrip s;
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "event " << r.event << " index " << r.index);
        s.viewer.group->current = 5;
        s.viewer.group->prepared.clear();
        s.controller->updateViewerAtIndex(r.index, r.event, false);
        EXPECT_EQ(!s.viewer.group->prepared.isEmpty(), r.follows);
        EXPECT_EQ(s.viewer.group->current, r.follows ? r.index : 5);
    }
}

TEST(flowViewController, visibleCheckWaitsForTheScrollToRest)
{
    flowStrip s;
    s.advance(1000);
    s.viewer.group->prepared.clear();
    s.viewer.group->event = 11;

    // A move of 0.05 point starts no check.
    s.scrollTo(0.05);
    s.advance(500);
    EXPECT_TRUE(s.viewer.group->prepared.isEmpty());

    // Two moves 50 ms apart make one check, 0.1 s after the second.
    s.scrollTo(1100);
    s.advance(50);
    s.scrollTo(1500);
    s.advance(99);
    EXPECT_TRUE(s.viewer.group->prepared.isEmpty());
    s.advance(1);
    ASSERT_EQ(s.viewer.group->prepared.size(), 1);
    EXPECT_EQ(s.viewer.group->prepared.first(), qMakePair(qint64(3), 11));
    EXPECT_EQ(s.viewer.group->current, 3);
    EXPECT_EQ(s.viewer.titleUpdates, 1);
}

TEST(flowViewController, theCheckAfterAReloadWaitsForAScrollToRest)
{
    flowStrip s(QSize(500, 400), 40);
    s.advance(1000);
    s.viewer.group->prepared.clear();

    // A reload, then a fling that lasts past the reload's own check: the pages it passes are not
    // reported (each report decodes the page and its neighbours); the page where it rests is, once.
    s.controller->reload();
    for (int page = 1; page <= 20; ++page) {
        s.scrollTo(page * 500.0);
        s.advance(20);
    }
    EXPECT_TRUE(s.viewer.group->prepared.isEmpty());
    s.advance(100);
    s.advance(100);
    ASSERT_EQ(s.viewer.group->prepared.size(), 1);
    EXPECT_EQ(s.viewer.group->prepared.first().first, 20);
    EXPECT_EQ(s.viewer.group->current, 20);
}

TEST(flowViewController, scrollStepsAskNoMoreOfALongerDocument)
{
    // The same 40-point steps over the same stretch of pages, with the visible checks they start, in a
    // short strip and in a long one: the long one asks for no more pages and neither lays out again.
    QList<qint64> reads;
    for (qint64 pages : { qint64(10), qint64(10000) }) {
        SCOPED_TRACE(pages);
        flowStrip s(QSize(500, 400), pages);
        s.advance(1000);
        const double top = s.flow()->frameAtIndex(pages / 2 - 2).top();
        s.scrollTo(top);
        s.advance(1000);
        s.viewer.group->itemReads = 0;
        for (int step = 1; step <= 40; ++step) {
            s.scrollTo(top + 40.0 * step);
            if (step % 10 == 0)
                s.advance(200);
        }
        EXPECT_EQ(s.controller->getCurrentDisplayedIndex(), pages / 2 + 1);
        reads.append(s.viewer.group->itemReads);
    }
    EXPECT_EQ(reads.first(), reads.last());
}

TEST(flowViewController, setupEndsWhenTheSizesItNeedsAreKnown)
{
    flowStrip s;
    s.controller->setIsProgressInitialSetting(true);
    s.controller->turnOffIsProgressInitialSettingWithDelay();
    s.advance(30);
    s.controller->turnOffIsProgressInitialSettingWithDelay();
    s.advance(49);
    tavrintest::processEvents();
    EXPECT_TRUE(s.controller->isProgressInitialSetting());
    s.advance(1);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !s.controller->isProgressInitialSetting(); }));
}

TEST(flowViewController, savedPageWaitsForThePagesAboveItAndReachesTheTop)
{
    flowStrip s;
    for (size_t i = 6; i < s.viewer.group->pages.size(); ++i)
        s.viewer.group->pages[i] = makeBlankPage();
    std::shared_ptr<ReadItem> third = makeBlankPage();
    s.viewer.group->pages[3] = third;
    s.controller->setIsProgressInitialSetting(true);
    s.controller->setupInitialScrollIndex(5);
    s.controller->reload();
    s.controller->turnOffIsProgressInitialSettingWithDelay();
    s.advance(50);
    tavrintest::processEvents();
    // Page 3 is above the saved page and still unknown: the set-up goes on.
    EXPECT_FALSE(tavrintest::waitUntil([&] { return !s.controller->isProgressInitialSetting(); }, 200));

    // Its size arrives with its data; the set-up ends 0.05 s after the news.
    third->setOriginalImageSize(QSizeF(1000, 1000));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("completeMakingImageData"), third.get());
    tavrintest::processEvents();
    s.advance(50);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !s.controller->isProgressInitialSetting(); }));
    EXPECT_TRUE(s.controller->isProgressInitialScroll());

    // Page 5 reaches the top 0.1 s later.
    s.advance(99);
    EXPECT_EQ(s.strip()->documentVisibleRect().top(), 0);
    s.advance(1);
    EXPECT_EQ(s.strip()->documentVisibleRect().top(), s.flow()->frameAtIndex(5).top());
    s.advance(200);
    EXPECT_FALSE(s.controller->isProgressInitialScroll());
}

TEST(flowViewController, brokenAndMissingPagesCannotLockTheSetup)
{
    struct row {
        const char* name;
        bool broken;
        qint64 endsAfterMs;
    } rows[] = {
        { "a corrupt page counts with its placeholder size", true, 50 },
        { "a page that never decodes ends it at the time-out", false, 10000 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s;
        std::shared_ptr<ReadItem> page = makeBlankPage();
        s.viewer.group->pages[2] = page;
        page->setThumbnailWasBroken(r.broken);
        s.controller->setIsProgressInitialSetting(true);
        s.controller->turnOffIsProgressInitialSettingWithDelay();
        s.advance(r.endsAfterMs - 1);
        tavrintest::processEvents();
        EXPECT_FALSE(tavrintest::waitUntil([&] { return !s.controller->isProgressInitialSetting(); }, 100));
        s.advance(1);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !s.controller->isProgressInitialSetting(); }));
        if (r.broken)
            EXPECT_EQ(s.flow()->frameAtIndex(2).height(), 700);
    }
}

TEST(flowViewController, inputWaitsForTheSetup)
{
    flowStrip s;
    s.controller->setIsProgressInitialSetting(true);
    sendWheel(s.strip(), -120);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(s.scroll(), &down);
    EXPECT_EQ(s.strip()->documentVisibleRect().top(), 0);
    s.controller->setIsProgressInitialSetting(false);
    QApplication::sendEvent(s.scroll(), &down);
    EXPECT_EQ(s.strip()->documentVisibleRect().top(), tavoFlowViewController::verticalLineScroll);
    sendWheel(s.strip(), -120);
    EXPECT_GT(s.strip()->documentVisibleRect().top(), tavoFlowViewController::verticalLineScroll);
}

TEST(flowViewController, wheelPastTheEndsAsksTheViewerToLoop)
{
    struct row {
        const char* name;
        bool settingUp;
        bool effects;
        bool sheet;
        bool atEnd;
        int dy;
        QList<QPair<int, int>> loops;
    } rows[] = {
        { "pull at the top", false, false, false, false, 120, { { 1, 1 } } },
        { "pull at the end", false, false, false, true, -120, { { 2, 2 } } },
        { "during the set-up", true, false, false, false, 120, {} },
        { "while effects are applied", false, true, false, false, 120, {} },
        { "with a sheet open", false, false, true, false, 120, {} },
        { "no vertical delta", false, false, false, false, 0, {} },
        { "away from the top", false, false, false, false, -120, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s;
        if (r.atEnd)
            s.scrollTo(1e9);
        const double before = s.strip()->documentVisibleRect().top();
        s.controller->setIsProgressInitialSetting(r.settingUp);
        s.viewer.group->applyingEffects = r.effects;
        s.viewer.sheet = r.sheet;
        sendWheel(s.strip(), r.dy);
        EXPECT_EQ(s.viewer.loops, r.loops);
        if (r.settingUp || r.effects)
            EXPECT_EQ(s.strip()->documentVisibleRect().top(), before);
        // A repeat within a second asks nothing more; after it, once more.
        sendWheel(s.strip(), r.dy);
        EXPECT_EQ(s.viewer.loops.size(), r.loops.size());
        if (!r.loops.isEmpty()) {
            s.advance(1000);
            sendWheel(s.strip(), r.dy);
            EXPECT_EQ(s.viewer.loops.size(), 2);
        }
    }
}

TEST(flowViewController, pressHoldAndDrag)
{
    flowStrip s;
    QWidget* viewport = s.strip();
    mouseRecorder recorder;
    s.window->installEventFilter(&recorder);

    // Released within 0.2 s: nothing happens and the release passes on, the press does not.
    sendMouse(viewport, QEvent::MouseButtonPress, QPointF(250, 100), Qt::LeftButton);
    s.advance(150);
    sendMouse(viewport, QEvent::MouseButtonRelease, QPointF(250, 100), Qt::NoButton);
    s.advance(500);
    EXPECT_EQ(recorder.seen, QList<QEvent::Type>({ QEvent::MouseButtonRelease }));
    EXPECT_FALSE(s.strip()->isAutoscroll());
    EXPECT_TRUE(s.viewer.drags.isEmpty());

    // Held 0.3 s: the strip follows the hand, and moving cancels the drag-out.
    sendMouse(viewport, QEvent::MouseButtonPress, QPointF(250, 300), Qt::LeftButton);
    s.advance(300);
    EXPECT_TRUE(s.strip()->isAutoscroll());
    EXPECT_EQ(viewport->cursor().shape(), Qt::ClosedHandCursor);
    sendMouse(viewport, QEvent::MouseMove, QPointF(250, 200), Qt::LeftButton);
    EXPECT_EQ(s.strip()->documentVisibleRect().top(), 100);
    EXPECT_EQ(s.viewer.group->event, 11);
    s.advance(500);
    EXPECT_TRUE(s.viewer.drags.isEmpty());
    sendMouse(viewport, QEvent::MouseButtonRelease, QPointF(250, 200), Qt::NoButton);
    EXPECT_FALSE(s.strip()->isAutoscroll());

    // Held still for 0.35 s: the page under the press is dragged out.
    sendMouse(viewport, QEvent::MouseButtonPress, QPointF(250, 450 - 100), Qt::LeftButton);
    s.advance(350);
    EXPECT_EQ(s.viewer.drags, QList<qint64>({ 0 }));
    sendMouse(viewport, QEvent::MouseButtonRelease, QPointF(250, 350), Qt::NoButton);
}

TEST(flowViewController, selectionBoxFromTheMouse)
{
    struct row {
        QPointF start, end;
        QRectF expected;
    } rows[] = {
        { { 300, 400 }, { 100, 50 }, { 100, 50, 200, 350 } },
        { { 300, 400 }, { 700, 50 }, { 300, 50, 200, 350 } },
        { { -20, 10 }, { 40, 30 }, { 0, 10, 40, 20 } },
    };
    for (const row& r : rows)
        EXPECT_EQ(tavoCollectionView::selectionRectFromPoints(r.start, r.end, QRectF(0, 0, 500, 5000)), r.expected);

    flowStrip s(QSize(500, 600));
    s.viewer.sharing = true;
    s.strip()->setIsSelecting(true);
    sendMouse(s.strip(), QEvent::MouseButtonPress, QPointF(300, 400), Qt::LeftButton);
    sendMouse(s.strip(), QEvent::MouseMove, QPointF(100, 50), Qt::LeftButton);
    sendMouse(s.strip(), QEvent::MouseButtonRelease, QPointF(100, 50), Qt::NoButton);
    EXPECT_EQ(s.strip()->selectionBox(), QRectF(100, 50, 200, 350));
    ASSERT_TRUE(s.strip()->hasSelectionLayer());
    EXPECT_EQ(s.strip()->selectionLayer()->geometry(), QRect(100, 50, 200, 350));

    // Twice as wide: the pages, and the box with them, double.
    s.window->resize(1000, 600);
    s.controller->view()->resize(1000, 600);
    tavrintest::processEvents();
    EXPECT_EQ(s.strip()->selectionBox(), QRectF(200, 100, 400, 700));

    // A picture of the box leaves the box shown.
    const QImage picture = s.strip()->getImageFromSelectionBox();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(s.strip()->hasSelectionLayer());
}

TEST(flowViewController, cellsShowThePagesAndAskForMissingData)
{
    flowStrip s(QSize(500, 400), 5);
    s.viewer.group->pages[1]->setOriginalImageSize(QSizeF(1000, 1000));
    // Only the pages meeting the view have cells: page 0 (0..500) alone at the top.
    EXPECT_EQ(s.strip()->indexPathsForVisibleItems(), QList<qint64>({ 0 }));
    auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->item(), s.viewer.group->pages[0]);
    EXPECT_EQ(cell->view()->geometry(), QRect(0, 0, 500, 500));
    EXPECT_TRUE(cell->canDraw());

    // A page without data is asked of the document once its cell has stayed while no other cell was made.
    auto blank = ReadItem::initWithPath(QStringLiteral("/book/blank.png"), QStringLiteral("/book"), nullptr, {});
    blank->setOriginalImageSize(QSizeF(1000, 1000));
    s.viewer.group->pages[1] = blank;
    s.controller->reload();
    s.scrollTo(300);
    EXPECT_FALSE(s.viewer.group->dataRequests.contains(blank.get()));
    s.advance(qint64(tavoFlowViewController::pageRequestSettleSeconds * 1000));
    EXPECT_TRUE(s.viewer.group->dataRequests.contains(blank.get()));
    EXPECT_TRUE(s.controller->isDisplayedItem(blank));
    EXPECT_EQ(s.controller->displayedIndexSet(), QList<qint64>({ 0, 1 }));
}

TEST(flowViewController, flingAsksOnlyForThePagesWhereItStops)
{
    flowStrip s(QSize(500, 400), 40);
    // Pages of known size (500 points tall in the strip) and no data yet.
    for (std::shared_ptr<ReadItem>& page : s.viewer.group->pages) {
        page = makeBlankPage();
        page->setOriginalImageSize(QSizeF(1000, 1000));
    }
    s.controller->reload();
    s.advance(qint64(tavoFlowViewController::pageRequestSettleSeconds * 1000));
    s.viewer.group->dataRequests.clear();
    // Pages 5, 10, ... 30 pass on screen 10 ms apart, then the strip rests on page 30.
    for (int page = 5; page <= 30; page += 5) {
        s.scrollTo(page * 500.0);
        s.advance(10);
    }
    s.advance(qint64(tavoFlowViewController::pageRequestSettleSeconds * 1000));
    QList<ReadItem*> expected;
    for (qint64 index : s.controller->displayedIndexSet())
        expected.append(s.viewer.group->pages[size_t(index)].get());
    EXPECT_EQ(s.controller->displayedIndexSet(), QList<qint64>({ 30 }));
    EXPECT_EQ(s.viewer.group->dataRequests, expected);
}

// The strip has rested once it has gone twice the time between its last two new cells without a new one,
// no less than the shortest wait and no more than the longest: a step after a long rest waits the
// longest, steps at the pace of frames two frames, and steps faster than frames the shortest.
TEST(flowViewController, cellsAskOnceTheStripHasRestedTwiceItsOwnPace)
{
    const qint64 shortest = qint64(tavoFlowViewController::pageRequestShortestSettleSeconds * 1000);
    const qint64 longest = qint64(tavoFlowViewController::pageRequestSettleSeconds * 1000);
    struct paceCase {
        const char* name;
        int firstPage; // pages firstPage, firstPage + 5, ... 30 pass, stepMs apart
        qint64 stepMs;
        qint64 restMs;
    };
    const paceCase cases[] = {
        { "a lone step", 30, 0, longest },
        { "steps faster than frames", 5, 1, shortest },
        { "steps at the pace of frames", 5, 16, 32 },
        { "steps slower than half the longest wait", 5, 40, longest },
    };
    for (const paceCase& c : cases) {
        SCOPED_TRACE(c.name);
        flowStrip s(QSize(500, 400), 40);
        for (std::shared_ptr<ReadItem>& page : s.viewer.group->pages) {
            page = makeBlankPage();
            page->setOriginalImageSize(QSizeF(1000, 1000));
        }
        s.controller->reload();
        s.advance(longest);
        s.viewer.group->dataRequests.clear();
        for (int page = c.firstPage; page <= 30; page += 5) {
            if (page != c.firstPage)
                s.advance(c.stepMs);
            s.scrollTo(page * 500.0);
        }
        // A millisecond either side: the wait is rounded up to the clock's milliseconds.
        s.advance(c.restMs - 1);
        EXPECT_TRUE(s.viewer.group->dataRequests.isEmpty());
        s.advance(2);
        EXPECT_EQ(s.viewer.group->dataRequests, QList<ReadItem*>({ s.viewer.group->pages[30].get() }));
    }
}

TEST(flowViewController, closingStopsPendingWork)
{
    flowStrip s;
    s.controller->setIsProgressInitialSetting(true);
    s.controller->turnOffIsProgressInitialSettingWithDelay();
    s.controller->prepareClose();
    s.advance(20000);
    tavrintest::processEvents();
    EXPECT_TRUE(s.controller->willClose());
    EXPECT_TRUE(s.controller->isProgressInitialSetting());
}
