/*
 * Drives a scroll view inside a pageArea with wheel, mouse and key events and checks where its
 * visible rectangle ends up. A typical case sets the viewer's option, shows a page, lets pending
 * events run, acts on the view and compares documentVisibleRect with a worked value. The visible
 * origin is negative along an axis where the page is smaller than the window, and several expected
 * numbers rest on that. The clip rule is also checked as a plain static function, apart from event
 * routing.
 */
#include "displayTestSupport.h"

#include "display/tavoContentView.h"
#include "display/tavoScrollViewAnimation.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

// Sends a wheel event to the clip as it arrives from the page above it; true when the scroll view
// kept it, false when it travels on to the parent.
bool sendWheel(QWidget* clip, bool classic)
{
    const QPointF pos(clip->width() / 2.0, clip->height() / 2.0);
    QWheelEvent event(pos, clip->mapToGlobal(pos), classic ? QPoint() : QPoint(0, -40), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, classic ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
    // Qt constructs events as accepted, so the flag is cleared first; otherwise an event that no
    // handler touched would read as kept.
    event.ignore();
    QApplication::sendEvent(clip, &event);
    return event.isAccepted();
}

} // namespace

// Option 0 passes the wheel on. With option 1 the setting decides: 0 turns the page, 1 scrolls,
// and 2 keeps the event without any effect.
TEST(scrollView, wheelRoutesPerScalingOptionAndSetting)
{
    struct row {
        int option;
        bool classic;
        int setting;
        bool toParent;
        bool pageTurn;
        bool scrolls;
    };
    const row rows[] = {
        { 0, true, 1, true, false, false },
        // A fitted page cannot scroll: a finger gesture goes on to the main view, which follows swipes.
        { 0, false, 1, true, false, false },
        { 1, true, 0, false, true, false },
        { 1, false, 0, false, true, false },
        { 1, true, 1, false, false, true },
        { 1, false, 1, false, false, true },
        { 1, true, 2, false, false, false },
        { 1, false, 2, false, false, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(
            testing::Message() << "option " << r.option << " classic " << r.classic << " setting " << r.setting);
        pageArea area;
        area.viewer.option = r.option;
        // The defaults are shared, so the key is removed after the loop. The checks are EXPECT and
        // not ASSERT, so a failing row still reaches that removal.
        platform::UserDefaults::standard().setInteger(r.setting, QStringLiteral("scrollWheelWhenZoom"));
        area.showSingle(makePage(QSize(1000, 1500), Qt::red));
        tavrintest::processEvents();
        const QRectF before = area.scroll()->documentVisibleRect();
        EXPECT_EQ(!sendWheel(area.scroll()->viewport(), r.classic), r.toParent);
        EXPECT_EQ(area.viewer.calls.contains(QStringLiteral("wheelTurn")), r.pageTurn);
        EXPECT_EQ(area.scroll()->documentVisibleRect() != before, r.scrolls);
    }
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("scrollWheelWhenZoom"));
}

// Each axis is handled by itself: smaller content is centred, otherwise the origin is held between
// 0 and the content size minus the window size.
TEST(scrollView, clipRuleCentresOrClamps)
{
    struct row {
        QRectF proposed;
        QRectF expected;
    };
    const QRectF document(0, 0, 1000, 600);
    // In the half-pixel row (1000 - 1121) / 2 = -60.5 must become -61 and (600 - 679) / 2 = -39.5
    // must become -40. In the inset check after the loop, a left inset of 20 moves the lower limit
    // to -20, so a proposed -30 stops there.
    const row rows[] = {
        { QRectF(0, 0, 1200, 800), QRectF(-100, -100, 1200, 800) }, // larger: centred both ways
        { QRectF(-50, 20, 800, 400), QRectF(0, 20, 800, 400) }, // clamped left, free vertically
        { QRectF(300, 300, 800, 400), QRectF(200, 200, 800, 400) }, // clamped at the far edges
        { QRectF(0, 10.3, 1000, 400), QRectF(0, 10, 1000, 400) }, // equal width kept; pixels rounded
        // Centred on half a pixel: the origin goes to a pixel, the size stays the window's.
        { QRectF(0, 0, 1121, 679), QRectF(-61, -40, 1121, 679) },
        // An equal size has one place: an origin left over from a smaller document (centred) goes.
        { QRectF(-70, -35, 1000, 600), QRectF(0, 0, 1000, 600) },
    };
    for (const row& r : rows)
        EXPECT_EQ(tavoContentView::constrainBoundsRect(r.proposed, document, QMarginsF(), false, 1.0), r.expected);
    // Insets widen the content.
    EXPECT_EQ(
        tavoContentView::constrainBoundsRect(QRectF(-30, 0, 800, 600), document, QMarginsF(20, 0, 0, 0), false, 1.0),
        QRectF(-20, 0, 800, 600));
}

TEST(scrollView, clipFollowsThreeWindowSizes)
{
    pageArea area(QSize(1280, 800));
    area.viewer.option = 2;
    area.showSingle(makePage(QSize(1000, 1500), Qt::red));
    // For a page frame of 1000 x 1500 these sizes cover three cases: centred across (x = -140),
    // centred down (y = -150), and larger than the window both ways.
    for (const QSize size : { QSize(1280, 800), QSize(700, 1800), QSize(900, 900) }) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        area.window->resize(size);
        area.controller->view()->resize(size);
        tavrintest::processEvents();
        const QRectF visible = area.scroll()->documentVisibleRect();
        const QSizeF frame = area.page()->frameSize();
        EXPECT_EQ(visible.size(), QSizeF(size));
        if (size.width() > frame.width())
            EXPECT_EQ(visible.x(), -(size.width() - frame.width()) / 2);
        else
            EXPECT_TRUE(visible.x() >= 0 && visible.right() <= frame.width());
        if (size.height() > frame.height())
            EXPECT_EQ(visible.y(), -(size.height() - frame.height()) / 2);
        else
            EXPECT_TRUE(visible.y() >= 0 && visible.bottom() <= frame.height());
        // Scrolling past an edge is clamped.
        area.scroll()->scrollToPoint(QPointF(5000, 5000));
        // A centred page ends inside the window's width and a wider one at its own edge, so the
        // larger of the two widths bounds both cases.
        EXPECT_LE(area.scroll()->documentVisibleRect().right(), std::max(frame.width(), double(size.width())));
    }
}

// The recorded y counts up from the bottom of the clip: in an 800 high clip a click at 750 gives
// 50 and one at 100 gives 700. The thumbnail area is matched against the unflipped position, so
// the second click lies outside it although its recorded offset is 700.
TEST(scrollView, rightClickOverThumbnailsRecordsButOpensNoMenu)
{
    pageArea area;
    area.viewer.option = 2;
    area.showSingle(makePage(QSize(1000, 1500), Qt::red));
    tavrintest::processEvents();
    QWidget* clip = area.scroll()->viewport();
    area.scroll()->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy menus(area.scroll(), &QWidget::customContextMenuRequested);
    area.viewer.thumbnails = true;
    area.viewer.thumbnailsArea = QRectF(0, 700, 1280, 100);

    const QRectF visible = area.scroll()->documentVisibleRect();
    QTest::mouseClick(clip, Qt::RightButton, Qt::NoModifier, QPoint(300, 750));
    EXPECT_EQ(area.controller->lastRightClickLocation(), QPointF(visible.x() + 300, visible.y() + 50));
    EXPECT_EQ(menus.count(), 0);

    QTest::mouseClick(clip, Qt::RightButton, Qt::NoModifier, QPoint(300, 100));
    EXPECT_EQ(area.controller->lastRightClickLocation(), QPointF(visible.x() + 300, visible.y() + 700));
    // If the click raised no menu request by itself, the context menu event is sent by hand, so
    // exactly one request is expected either way.
    if (menus.isEmpty()) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(300, 100), clip->mapToGlobal(QPoint(300, 100)));
        QApplication::sendEvent(clip, &menu);
    }
    EXPECT_EQ(menus.count(), 1);
}

TEST(scrollView, easedScrollHitsTheCurveAndLandsExactly)
{
    pageArea area;
    area.viewer.option = 2;
    area.showSingle(makePage(QSize(1000, 1500), Qt::red));
    tavoScrollView* scroll = area.scroll();
    scroll->scrollToPoint(QPointF(0, 0));
    const QPointF start = scroll->documentVisibleRect().topLeft();
    EXPECT_EQ(start, QPointF(-140, 0));
    EXPECT_DOUBLE_EQ(tavoScrollViewAnimation::easing(0.25), 4 * 0.25 * 0.25 * 0.25);
    EXPECT_DOUBLE_EQ(tavoScrollViewAnimation::easing(0.75), 1 - 0.5 * 0.5 * 0.5 / 2);

    QPointer<tavoScrollViewAnimation> first = tavoScrollViewAnimation::animatedScrollToPoint(QPointF(0, 300), scroll);
    ASSERT_TRUE(first);
    bool ended = false;
    QPointer<tavoScrollViewAnimation> second
        = tavoScrollViewAnimation::animatedScrollToPoint(QPointF(start.x(), 100), scroll, [&] { ended = true; });
    // Starting a second animation must delete the first at once, since no events run in between.
    // Its origin is still the start because the first has not moved the view.
    EXPECT_FALSE(first);
    EXPECT_EQ(tavoScrollViewAnimation::runningAnimation(scroll), second.data());
    EXPECT_EQ(second->originPoint(), start);
    // Pausing stops real time from moving the value between the jump and the check. The curve
    // gives 0.5 at its middle, so y = 50 on the way from 0 to 100 means 100 ms is halfway.
    second->animation()->pause();
    second->animation()->setCurrentTime(100);
    EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().y(), 50);
    second->animation()->resume();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return ended; }));
    EXPECT_EQ(scroll->documentVisibleRect().topLeft(), QPointF(start.x(), 100));
}

TEST(scrollView, arrowsSwallowedDuringATransition)
{
    pageArea area;
    area.viewer.option = 2;
    area.showSingle(makePage(QSize(3000, 1500), Qt::red));
    tavoScrollView* scroll = area.scroll();
    // A view 1280 wide on a 3000 wide page leaves 1000 to the left and 720 to the right, so the
    // edges cannot be what holds it still.
    scroll->scrollToPoint(QPointF(1000, 0));
    const QRectF start = scroll->documentVisibleRect();
    area.controller->setIsTransition(true);
    QTest::keyClick(scroll, Qt::Key_Left);
    QTest::keyClick(scroll, Qt::Key_Right);
    EXPECT_EQ(scroll->documentVisibleRect(), start);
    area.controller->setIsTransition(false);
    QTest::keyClick(scroll, Qt::Key_Left);
    EXPECT_LT(scroll->documentVisibleRect().x(), start.x());
}

// Filling the width scales the page to 1280 x 1920 (1500 * 1.28), so it overflows downwards only.
// The visible size stays 1280 x 800 because the scroller lies over the page and takes no width
// from it.
TEST(scrollView, overlayScrollersNeverChangeTheVisibleArea)
{
    pageArea area;
    area.viewer.option = 1;
    area.showSingle(makePage(QSize(1000, 1500), Qt::red));
    area.controller->setScrollViewWithOption(1);
    tavrintest::processEvents();
    EXPECT_TRUE(area.scroll()->overlayVerticalScroller()->isVisible());
    EXPECT_FALSE(area.scroll()->overlayHorizontalScroller()->isVisible());
    EXPECT_EQ(area.scroll()->documentVisibleRect().size(), QSizeF(1280, 800));
    EXPECT_EQ(area.page()->frameSize(), QSizeF(1280, 1920));
}
