/*
 * Checks which part of a page is visible after paging, resizing, showing a page or preparing one.
 * Document y grows upwards, so the top of a page is at its height minus the window's, and paging
 * down lowers y. The paging and view point functions are called directly with rectangles, while
 * the other tests show real pages and read documentVisibleRect. The viewer's option and reading
 * direction are set before a page is shown, because its layout and starting corner follow from
 * them.
 */
#include "displayTestSupport.h"

#include "ui/viewPointReset.h"

#include <gtest/gtest.h>

#include <optional>

using namespace displaytest;

namespace {

// An empty target means that there is nothing left to scroll to and the page has to be turned.
std::optional<QPointF> turn()
{
    return std::nullopt;
}

} // namespace

TEST(pageViewController, pagingTargets)
{
    struct row {
        const char* name;
        bool down;
        bool rtl;
        QRectF visible;
        QRectF bounds;
        std::optional<QPointF> target;
    };
    // One column of two and a half screens; the wide page below has two such columns.
    const QRectF tall(0, 0, 800, 2000);
    const QRectF wide(0, 0, 1600, 2000);
    // Paging down subtracts a screen from y and stops at 0: 1200 gives 400, and 300 gives 0. From
    // the bottom it goes to the top of the next column, at 2000 − 800 = 1200. Paging up mirrors
    // this: it stops at 1200 and goes on at the bottom of the previous column, y 0. Right-to-left
    // reading only swaps the side of the next column. One point of slack counts as the edge, so
    // 1199 is already the top.
    const row rows[] = {
        { "down: page left below", true, false, QRectF(0, 1200, 800, 800), tall, QPointF(0, 400) },
        { "down: clamps at the bottom", true, false, QRectF(0, 300, 800, 800), tall, QPointF(0, 0) },
        { "down: one-column page turns at once", true, false, QRectF(0, 0, 800, 800), tall, turn() },
        { "down: within one point of the width turns", true, false, QRectF(0.5, 0, 800, 800), tall, turn() },
        { "down: next column to the right", true, false, QRectF(0, 0, 800, 800), wide, QPointF(800, 1200) },
        { "down rtl: next column to the left", true, true, QRectF(800, 0, 800, 800), wide, QPointF(0, 1200) },
        { "down rtl: leftmost column turns", true, true, QRectF(0, 0, 800, 800), wide, turn() },
        { "up: page above", false, false, QRectF(0, 0, 800, 800), tall, QPointF(0, 800) },
        { "up: clamps at the top", false, false, QRectF(0, 1000, 800, 800), tall, QPointF(0, 1200) },
        { "up: exactly one point below the top is the top", false, false, QRectF(0, 1199, 800, 800), tall, turn() },
        { "up: previous column to the left", false, false, QRectF(800, 1200, 800, 800), wide, QPointF(0, 0) },
        { "up rtl: previous column to the right", false, true, QRectF(0, 1200, 800, 800), wide, QPointF(800, 0) },
        { "up rtl: rightmost column turns", false, true, QRectF(800, 1200, 800, 800), wide, turn() },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::optional<QPointF> got = r.down ? pageViewController::pageDownTarget(r.visible, r.bounds, r.rtl)
                                                  : pageViewController::pageUpTarget(r.visible, r.bounds, r.rtl);
        EXPECT_EQ(got.has_value(), r.target.has_value());
        if (got && r.target) {
            EXPECT_EQ(*got, *r.target);
        }
    }
}

TEST(pageViewController, pagingDownInFitToWidthReachesTheBottomThenTurns)
{
    for (bool rtl : { false, true }) {
        SCOPED_TRACE(rtl);
        pageArea area;
        area.viewer.option = 1;
        area.viewer.rtl = rtl;
        // Fitted to a width of 1280 the page is scaled by 1.28 and becomes 3840 high, so its top
        // is at 3040.
        area.showSingle(makePage(QSize(1000, 3000), Qt::red));
        // Reading start: the top of the page.
        EXPECT_EQ(area.scroll()->documentVisibleRect().y(), 3840 - 800);
        int steps = 0;
        // The limit of ten steps ends the loop if the turn is never asked for.
        while (!area.viewer.calls.contains(QStringLiteral("next")) && steps < 10) {
            area.controller->scrollDownWithAnimation(false);
            ++steps;
        }
        // Four screens down from the top, then the turn.
        EXPECT_EQ(steps, 5);
        EXPECT_EQ(area.scroll()->documentVisibleRect().y(), 0);
        // This scroll is animated, so its end position has to be waited for.
        area.controller->scrollUpWithAnimation(true);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return area.scroll()->documentVisibleRect().y() == 800; }));
    }
}

TEST(pageViewController, windowResizeRefitsOnlyOnASizeChange)
{
    for (int option : { 0, 1 }) {
        SCOPED_TRACE(option);
        pageArea area;
        area.viewer.option = option;
        area.showSingle(makePage(QSize(1000, 1500), Qt::red));
        tavrintest::processEvents();
        const QSizeF before = area.page()->frameSize();
        area.window->resize(1000, 600);
        area.controller->view()->resize(1000, 600);
        tavrintest::processEvents();
        EXPECT_EQ(area.controller->lastScrollViewSize(), QSizeF(1000, 600));
        // Option 0 fits the whole page: 600 / 1500 = 0.4 gives 400 × 600. Option 1 fits the width
        // alone: 1000 / 1000 = 1 keeps 1000 × 1500.
        EXPECT_EQ(area.page()->frameSize(), option == 0 ? QSizeF(400, 600) : QSizeF(1000, 1500));
        EXPECT_NE(area.page()->frameSize(), before);
        // The frame from before the resize is kept, not the new one.
        EXPECT_EQ(area.controller->lastPageViewFrame().size(), before);

        // A notification with the size unchanged does nothing.
        area.page()->setFrameSize(QSizeF(10, 10));
        // The odd 10 × 10 frame serves as a marker: any refit would overwrite it.
        area.controller->resizePageView();
        EXPECT_EQ(area.page()->frameSize(), QSizeF(10, 10));
    }
}

TEST(pageViewController, afterResizesThePageLiesWhereAFreshTurnPutsIt)
{
    const QSize final(1300, 850);
    // Growing, shrinking, and growing again, as a user drags the window's corner.
    pageArea area(QSize(800, 600));
    area.showSingle(makePage(QSize(300, 450), Qt::red));
    // The sizes cross in both directions, and 1500 × 300 squeezes the page hard, so an offset left
    // over from one step would show in the end. The last size equals that of the fresh area.
    for (const QSize size : { QSize(500, 400), QSize(1500, 950), QSize(1500, 300), final }) {
        area.window->resize(size);
        area.controller->view()->resize(size);
        tavrintest::processEvents();
    }
    const QImage resized = area.grab();
    const QRect resizedPage = area.inWindow(area.controller->centerImageRect());

    pageArea fresh(final);
    fresh.showSingle(makePage(QSize(300, 450), Qt::red));
    const QImage turned = fresh.grab();
    const QRect freshPage = fresh.inWindow(fresh.controller->centerImageRect());

    EXPECT_EQ(area.scroll()->documentVisibleRect(), fresh.scroll()->documentVisibleRect());
    EXPECT_EQ(resizedPage, freshPage);
    // The whole page shows, from its marker at the top-left to its bottom edge.
    EXPECT_EQ(freshPage.top(), 0);
    EXPECT_EQ(freshPage.height(), final.height());
    ASSERT_EQ(resized.size(), turned.size());
    // The points cover the marker, the middle and the bottom edge of the page, and the last one
    // lies in the background: the page is about 567 wide and centred, so x = 20 is left of it.
    for (const QPoint p : { QPoint(freshPage.left() + 5, freshPage.top() + 5), freshPage.center(),
             QPoint(freshPage.center().x(), freshPage.bottom() - 5), QPoint(20, final.height() / 2) })
        EXPECT_TRUE(near(resized.pixelColor(p), turned.pixelColor(p))) << p.x() << "," << p.y();
}

TEST(pageViewController, readingStartAndSpreadOrderFollowTheDirection)
{
    for (bool rtl : { false, true }) {
        SCOPED_TRACE(rtl);
        pageArea area;
        area.viewer.option = 2;
        area.viewer.rtl = rtl;
        area.showSingle(makePage(QSize(2000, 1500), Qt::red));
        const QRectF v = area.scroll()->documentVisibleRect();
        // Under option 2 the page keeps its 2000 × 1500, so the right-hand start is at 720 and the
        // top at 700. Reading from right to left starts at the right.
        EXPECT_EQ(v.x(), rtl ? 2000 - 1280 : 0);
        EXPECT_EQ(v.y(), 1500 - 800);
        // Backward: the other top corner.
        area.showSingle(makePage(QSize(2000, 1500), Qt::red), false);
        EXPECT_EQ(area.scroll()->documentVisibleRect().x(), rtl ? 0 : 2000 - 1280);
    }
}

TEST(pageViewController, keepsTheRelativeViewPointWhenAsked)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // With 1 the view point is carried over from page to page; without it a page opens at its
    // reading corner.
    defaults.setInteger(1, QStringLiteral("initialScrollPosition"));
    {
        pageArea area;
        area.viewer.option = 2;
        area.showSingle(makePage(QSize(2000, 3000), Qt::red));
        // First page: its reading corner.
        EXPECT_EQ(area.scroll()->documentVisibleRect().topLeft(), QPointF(0, 2200));
        // Half of the possible way on both axes, 360 of 720 and 1100 of 2200. The next page has
        // the same size, so the same relative place is the same point.
        area.scroll()->scrollToPoint(QPointF(360, 1100));
        area.showSingle(makePage(QSize(2000, 3000), Qt::green));
        EXPECT_EQ(area.scroll()->documentVisibleRect().topLeft(), QPointF(360, 1100));
    }
    // Other tests expect pages to open at their reading corner, so the value can't stay in the
    // shared defaults.
    defaults.removeObjectForKey(QStringLiteral("initialScrollPosition"));
}

TEST(pageViewController, forwardsAndDefaultsWithoutPages)
{
    pageArea area;
    // Before any page is shown the questions must get plain answers: no spread, no displayed item
    // and an empty rectangle.
    EXPECT_FALSE(area.controller->isDisplaySpread());
    EXPECT_FALSE(area.controller->isDisplayedItem(makePage(QSize(10, 10), Qt::red)));
    EXPECT_TRUE(area.controller->centerImageRect().isEmpty());
    const auto a = makePage(QSize(100, 100), Qt::red, QStringLiteral("a.png"));
    const auto b = makePage(QSize(100, 100), Qt::red, QStringLiteral("b.png"));
    area.showSpread(a, b);
    EXPECT_TRUE(area.controller->isDisplaySpread());
    EXPECT_TRUE(area.controller->isDisplayedItem(b));
    area.controller->setIsQualityDown(true);
    EXPECT_TRUE(area.page()->isQualityDown());
    area.controller->movePrevious();
    area.controller->moveNext();
    // Only the last two entries are compared, so earlier calls in the list don't matter.
    EXPECT_EQ(area.viewer.calls.mid(area.viewer.calls.size() - 2), (QStringList { "previous", "next" }));

    // The order counts: 3 comes right after 4 because it leaves the scrollers alone, and both
    // being on shows that. Option 0 has none, 1 only the vertical one, 2 and 4 have both.
    for (int option : { 0, 1, 2, 4, 3 }) {
        area.controller->setScrollViewWithOption(option);
        const bool v = area.scroll()->hasVerticalScroller();
        const bool h = area.scroll()->hasHorizontalScroller();
        if (option == 3) {
            // Unchanged from option 4.
            EXPECT_TRUE(v && h);
        } else {
            EXPECT_EQ(v, option != 0);
            EXPECT_EQ(h, option == 2 || option == 4);
            EXPECT_EQ(area.scroll()->verticalElasticity(), option != 0);
        }
    }
}

TEST(pageViewController, preparedPagesGoToTheIncomingViewAtTheirReadingStart)
{
    pageArea area;
    area.viewer.option = 2;
    area.showSingle(makePage(QSize(1280, 800), Qt::green));
    const QRectF before = area.scroll()->documentVisibleRect();
    area.controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(makePage(QSize(2000, 1500), Qt::red), 4, false);
    ASSERT_TRUE(area.controller->newScrollView());
    EXPECT_FALSE(area.controller->isTransition());
    EXPECT_EQ(area.controller->initialDireciton(), 4);
    // The top-left corner of the incoming page: 1500 − 800 = 700.
    EXPECT_EQ(area.controller->newScrollView()->documentVisibleRect().topLeft(), QPointF(0, 700));
    // The current page is left as it was, and off its scrollers while the turn runs.
    EXPECT_EQ(area.scroll()->documentVisibleRect(), before);
    EXPECT_FALSE(area.scroll()->hasVerticalScroller());
    // A second preparation reuses the incoming view. Direction 3 in left-to-right reading is
    // backward: the other top corner.
    tavoScrollView* incoming = area.controller->newScrollView();
    area.controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(makePage(QSize(2000, 1500), Qt::red), 3, false);
    // The same object is filled again, so repeated preparation doesn't pile up views.
    EXPECT_EQ(area.controller->newScrollView(), incoming);
    // The top-right corner, 2000 − 1280 = 720 from the left.
    EXPECT_EQ(incoming->documentVisibleRect().topLeft(), QPointF(720, 700));
    // Outside free zoom the back scroll point keeps its last value.
    EXPECT_EQ(area.controller->backScrollPoint(), QPointF(0, 0));
}

TEST(viewPointReset, startAndRecentringPoints)
{
    // The reading corner at the top: y is 1500 − 600 = 900, and x is 0 or, from right to left,
    // 2000 − 800 = 1200. A page smaller than the window has nothing to scroll and gives 0 on both
    // axes.
    EXPECT_EQ(getResetViewPointWithRtl(QSizeF(2000, 1500), QRectF(0, 0, 800, 600), false), QPointF(0, 900));
    EXPECT_EQ(getResetViewPointWithRtl(QSizeF(2000, 1500), QRectF(0, 0, 800, 600), true), QPointF(1200, 900));
    EXPECT_EQ(getResetViewPointWithRtl(QSizeF(400, 500), QRectF(0, 0, 800, 600), true), QPointF(0, 0));
    // The fractions name the page point to bring to the middle of the window: 0.5 × 2000 − 400 =
    // 600 and 0.5 × 1500 − 300 = 450.
    EXPECT_EQ(getRecenterPointWithPercentageCenterPoint(QSizeF(2000, 1500), QRectF(0, 0, 800, 600), { 0.5f, 0.5f }),
        QPointF(600, 450));
    // A page narrower than the window is centred whatever the fraction: (400 − 800) / 2 = −200.
    // Vertically 0 − 300 would lie below the page, so it is held at 0.
    EXPECT_EQ(getRecenterPointWithPercentageCenterPoint(QSizeF(400, 1500), QRectF(0, 0, 800, 600), { 0.0f, 0.0f }),
        QPointF(-200, 0));
}
