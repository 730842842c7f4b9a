/*
 * Drives a viewer window with synthetic wheel, mouse, key and drop events and checks what reaches
 * the recording fakes behind it. A fixture opens viewers on a scripted environment, keeps a
 * pointer to the read groups that environment makes, and runs time on a manual clock, so turns and
 * animations progress when a test advances it. The usual path is: open a viewer, put the fake
 * group on a middle page, clear its records, send input, then compare the recorded turns, swipe
 * requests or opened items. Table-driven tests drop their viewers, or let them settle, between
 * cases, because a move still in progress changes how the next input is treated. The static
 * geometry, cursor and address checks need no viewer and call the functions directly.
 */
#include "viewerOpening.h"

#include "document/ReadItemArchive.h"
#include "items/FileListItem.h"
#include "items/strictFtpAddress.h"
#include "platform/KeyedArchiver.h"
#include "platform/Pasteboard.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/desktop/SwipeTracker.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Shared state for the viewer tests. The clock and settings apply to the viewers opened in one
// test, so a case that changes a setting also changes it for the cases after it unless it is set
// again.
class viewerMainViewInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings table is registered before any value is set, and the clock exists before
        // openViewer hands it to an environment. The values below are the baseline that the tests
        // start from: Escape does not hide windows, and a wheel notch down means the next page.
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        settings.set(plainReading);
        settings.set(QStringLiteral("escToHide"), false);
        settings.set(QStringLiteral("scrollWheelDownToMoveDirection"), 1);
    }

    void TearDown() override
    {
        // Viewers go first, and pending events are run while the clock, settings and group list
        // still exist. The swipe preference and the named pasteboard are not fixture members and
        // would outlive the test, so they are put back by hand.
        viewers.clear();
        tavrintest::processEvents();
        platform::setSwipeBetweenPagesEnabled(true);
        platform::Pasteboard::named().clearContents();
    }

    // makesStrips: the display maker can make the continuous strip, else the page view shows every
    // scaling.
    viewerController& openViewer(bool makesStrips = false)
    {
        auto maker = std::make_shared<fakeDisplayMaker>();
        maker->makesFlowView = makesStrips;
        // The callback runs on the fake read groups the environment makes, including those made
        // later when a drop opens something. That is why a test can detect an opening by the
        // growth of the group list. Nine pages leave room on both sides of page 4, where most turn
        // tests start.
        auto env
            = scriptedEnvironment(std::move(maker), std::make_shared<fakeHistory>(), clock, [this](fakeReadGroup& g) {
                  g.pageCount = 9;
                  g.source->m_fullPath = QStringLiteral("/books/input");
                  groups.append(&g);
              });
        // The fixture owns the controller through a unique_ptr, so the returned reference stays
        // valid when more viewers are added, but not after viewers.clear().
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, env));
        viewerController& v = *viewers.back();
        // EXPECT is used in this helper because the ASSERT macros return without a value and so
        // cannot be used in a function that returns a reference.
        EXPECT_TRUE(openAndLoad(v, QStringLiteral("/books/input"), *clock));
        v.window()->resize(800, 600);
        v.window()->show();
        QApplication::setActiveWindow(v.window());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v.window()));
        return v;
    }

    // Both accessors cast without a check, so they are valid just for viewers that come from
    // openViewer, whose environment supplies the fakes.
    fakeReadGroup& group(const viewerController& v) { return static_cast<fakeReadGroup&>(*v.readGroup()); }
    fakePageView& page(const viewerController& v) { return static_cast<fakePageView&>(*v.pageViewInterface()); }

    // Lets a started move or animation run out. Events and clock steps alternate because a timer
    // that fires may queue an event, whose handling may start another timer. Five steps of 60 move
    // the clock by 300, and the last round of events delivers what the final step queued.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            tavrintest::processEvents();
            clock->advance(60);
        }
        tavrintest::processEvents();
    }

    // Sends a wheel event to the main view; answers whether it was accepted there.
    static bool wheel(viewerController& v, QPoint angle, QPoint pixel = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase,
        bool inverted = false)
    {
        tavoMainView* main = v.mainView();
        const QPointF at(main->width() / 2.0, main->height() / 2.0);
        // The constructor takes the pixel delta before the angle delta, the reverse of this
        // helper's own parameter order. sendEvent delivers synchronously, so a caller may read the
        // recorded turns straight after the call.
        QWheelEvent event(at, main->mapToGlobal(at), pixel, angle, Qt::NoButton, Qt::NoModifier, phase, inverted);
        QApplication::sendEvent(main, &event);
        return event.isAccepted();
    }

    std::shared_ptr<platform::ManualClock> clock;
    settingsScope settings;
    // Non-owning pointers, appended as groups are made. viewers.clear() does not empty this list,
    // so entries of closed viewers remain; compare its size before and after an action, and look
    // into the newest entry only while its viewer is open.
    QList<fakeReadGroup*> groups;
    std::vector<std::unique_ptr<viewerController>> viewers;
};

// ---- Wheel ----

TEST_F(viewerMainViewInputTest, wheelTurnsBySettingAndDelta)
{
    // Setting 1 makes a downward notch (negative delta) turn to the next page, 0 reverses that,
    // and 2 turns nothing in either direction. For example, -120 gives event 3 under setting 1 and
    // event 2 under setting 0. A zero delta turns nothing.
    const struct {
        int setting;
        int deltaY;
        QList<int> events; // 3 next, 2 previous
    } cases[] = {
        { 1, -120, { 3 } },
        { 1, 0, {} },
        { 1, 120, { 2 } },
        { 0, -120, { 2 } },
        { 0, 120, { 3 } },
        { 2, -120, {} },
        { 2, 120, {} },
    };
    viewerController& v = openViewer();
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("setting %1 delta %2").arg(c.setting).arg(c.deltaY).toStdString());
        settings.set(QStringLiteral("scrollWheelDownToMoveDirection"), c.setting);
        // A turn may move the group's position, so it is put back to the middle for each case; at
        // the first or last page a turn could be missing for a reason other than the setting.
        group(v).current = 4;
        group(v).events.clear();
        wheel(v, QPoint(0, c.deltaY));
        // Compared by element: two empty lists of ints may hold different null data.
        const QList<int>& events = group(v).events;
        EXPECT_TRUE(events.size() == c.events.size() && std::equal(events.begin(), events.end(), c.events.begin()))
            << events.size();
        // Lets the turn finish. A notch sent during a move is swallowed, as the next test shows,
        // so without this the following case could record no event.
        settle();
    }
}

TEST_F(viewerMainViewInputTest, wheelByScalingOptionStripAndState)
{
    // Three outcomes are told apart: accepted with a turn, accepted without one, and not accepted,
    // which leaves the event to whatever scrolls the page. Fit to window takes the wheel for
    // itself, while width, actual size and free zoom pass it on. In the horizontal case the delta
    // is -120 across and 10 down, and the small vertical part must not turn a page.
    const struct {
        const char* name;
        int option;
        bool strip;
        bool updating;
        Qt::ScrollPhase phase;
        QPoint pixel;
        QPoint angle;
        bool turns;
        bool accepted; // NO: passed up to be scrolled
    } cases[] = {
        { "fit: a notch turns", 0, false, false, Qt::NoScrollPhase, {}, { 0, -120 }, true, true },
        { "fit: unphased pixels turn", 0, false, false, Qt::NoScrollPhase, { 0, -30 }, { 0, -120 }, true, true },
        { "fit: momentum does nothing", 0, false, false, Qt::ScrollMomentum, { 0, -30 }, { 0, -120 }, false, true },
        { "fit: horizontal notch does nothing", 0, false, false, Qt::NoScrollPhase, {}, { -120, 10 }, false, true },
        { "fit: previous move in progress", 0, false, true, Qt::NoScrollPhase, {}, { 0, -120 }, false, true },
        { "width: passed on", 1, false, false, Qt::NoScrollPhase, {}, { 0, -120 }, false, false },
        { "actual size: passed on", 2, false, false, Qt::NoScrollPhase, {}, { 0, -120 }, false, false },
        { "strip option: nothing", 3, false, false, Qt::NoScrollPhase, {}, { 0, -120 }, false, true },
        { "free zoom: passed on", 4, false, false, Qt::NoScrollPhase, {}, { 0, -120 }, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewerController& v = openViewer();
        v.setScalingOption(c.option);
        if (c.updating)
            v.moveNextAtViewer(nullptr);
        // Confirms the starting state in both directions: a move is running in the one case that
        // asks for it, and in no other. The records are cleared after that move, so that its own
        // turn is not counted as the wheel's.
        ASSERT_EQ(v.isUpdateProgress(), c.updating);
        group(v).events.clear();
        EXPECT_EQ(wheel(v, c.angle, c.pixel, c.phase), c.accepted);
        EXPECT_EQ(!group(v).events.isEmpty(), c.turns);
        settle();
        viewers.clear();
    }
}

// ---- Swipes ----

// Sends a whole two-finger gesture: begin, the finger steps (pixels, right or up positive) and end.
void swipe(viewerController& v, const QList<QPointF>& fingerSteps)
{
    // Steps are given as finger movement and turned into scroll deltas here: a finger step of
    // (-200, 0) is sent as (200, 0), while y keeps its sign. The same value serves as pixel and
    // angle delta. Begin and end carry zero deltas, so the distance of a gesture is the sum of its
    // update steps.
    auto send = [&](Qt::ScrollPhase phase, QPointF finger) {
        // Traditional scrolling: a finger moving right scrolls left, which Qt reports as negative x.
        const QPoint pixel(int(-finger.x()), int(finger.y()));
        tavoMainView* main = v.mainView();
        const QPointF at(main->width() / 2.0, main->height() / 2.0);
        QWheelEvent event(at, main->mapToGlobal(at), pixel, pixel, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(main, &event);
    };
    send(Qt::ScrollBegin, {});
    for (const QPointF& step : fingerSteps)
        send(Qt::ScrollUpdate, step);
    send(Qt::ScrollEnd, {});
}

// The strip scrolls by itself: a notch or a swipe over it neither turns a page nor starts a swipe.
TEST_F(viewerMainViewInputTest, theStripIgnoresTheWheel)
{
    // The strip needs a display maker that can build it, hence the true argument. The two ASSERTs
    // below make sure it is really showing, since the page view would react to this same input.
    viewerController& v = openViewer(true);
    v.continuousScroll(nullptr);
    settle();
    ASSERT_EQ(v.currentDisplayViewCategory(), 1);
    ASSERT_TRUE(v.hasFlowView());
    group(v).current = 4;
    group(v).events.clear();
    wheel(v, QPoint(0, -120));
    swipe(v, { { -200, 0 }, { -200, 0 } });
    settle();
    EXPECT_TRUE(group(v).events.isEmpty());
    EXPECT_TRUE(group(v).swipeRequests.isEmpty());
    EXPECT_FALSE(v.mainView()->isSwipeAnimated());
}

TEST_F(viewerMainViewInputTest, horizontalSwipesStartAndEndTurns)
{
    // Direction follows the finger (4 for left, 3 for right) whatever the reading order, while the
    // event follows the reading order: a left swipe is next (3) left to right and previous (2)
    // right to left. Two steps of 200 are enough to keep the turn, and a single 100 is rolled
    // back. In the reversed case -300 then 500 ends 200 to the other side of the start, yet the
    // turn begun stays a next turn and is rolled back.
    const struct {
        const char* name;
        bool rtl;
        QList<QPointF> steps;
        int event; // the turn started
        int direction;
        QList<int> finishes; // 1 kept, 0 rolled back
    } cases[] = {
        { "left finishes next", false, { { -200, 0 }, { -200, 0 } }, 3, 4, { 1 } },
        { "right finishes previous", false, { { 200, 0 }, { 200, 0 } }, 2, 3, { 1 } },
        { "right to left: left is previous", true, { { -200, 0 }, { -200, 0 } }, 2, 4, { 1 } },
        { "right to left: right is next", true, { { 200, 0 }, { 200, 0 } }, 3, 3, { 1 } },
        { "too short is cancelled", false, { { -100, 0 } }, 3, 4, { 0 } },
        { "reversed half-way rolls back", false, { { -300, 0 }, { 500, 0 } }, 3, 4, { 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewerController& v = openViewer();
        v.setIsRtl(c.rtl);
        group(v).current = 4;
        page(v).incoming = true; // the incoming page is ready to be dragged in
        swipe(v, c.steps);
        // Must be an ASSERT, since first() on an empty list is not allowed.
        ASSERT_FALSE(group(v).swipeRequests.isEmpty());
        EXPECT_EQ(group(v).swipeRequests.first().event, c.event);
        EXPECT_EQ(group(v).swipeRequests.first().direction, c.direction);
        // The predicate itself moves the manual clock by 16 on every poll. Without that the swipe
        // animation would stand still and the wait would run out.
        EXPECT_TRUE(tavrintest::waitUntil([&] {
            clock->advance(16);
            return !page(v).swipeFinishes.isEmpty();
        }));
        EXPECT_EQ(page(v).swipeFinishes, c.finishes);
        // A rolled-back turn ends when the page display has animated back.
        if (page(v).swipeFinishes == QList<int>({ 0 }))
            v.processCompletionGestureSwipe();
        // Reporting the finish does not end the gesture at once: the main view still counts as
        // animated until some more clock time has passed, so this second wait keeps the clock
        // moving.
        EXPECT_TRUE(tavrintest::waitUntil([&] {
            clock->advance(16);
            return !v.mainView()->isSwipeAnimated();
        }));
        EXPECT_TRUE(v.mainView()->gestureAnimationIsCompleted());
        viewers.clear();
    }
}

TEST_F(viewerMainViewInputTest, swipesThatStartNothing)
{
    const struct {
        const char* name;
        std::function<void(viewerController&)> setUp;
        QList<QPointF> steps;
    } cases[] = {
        { "swipe preference off", [](viewerController&) { platform::setSwipeBetweenPagesEnabled(false); },
            { { -300, 0 } } },
        { "vertical swipe in fit to width", [](viewerController& v) { v.setScalingOption(1); }, { { 0, 300 } } },
        { "vertical swipe toward thumbnails already as asked", [](viewerController&) {}, { { 0, -300 } } },
        { "while the previous move runs", [](viewerController& v) { v.moveNextAtViewer(nullptr); }, { { -300, 0 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewerController& v = openViewer();
        c.setUp(v);
        // Cleared after the case's set-up, so that only a request made by the swipe itself can
        // fail the test. The swipe amounts are checked as well, because a page that was dragged a
        // little and put back would also be wrong.
        group(v).swipeRequests.clear();
        swipe(v, c.steps);
        settle();
        EXPECT_TRUE(group(v).swipeRequests.isEmpty());
        EXPECT_TRUE(page(v).swipeAmounts.isEmpty());
        EXPECT_FALSE(v.mainView()->isSwipeAnimated());
        viewers.clear();
    }
}

TEST_F(viewerMainViewInputTest, aSwipeStartsNothingWhileTheLastOneCompletes)
{
    viewerController& v = openViewer();
    group(v).current = 4;
    page(v).incoming = true;
    // Two steps of 300 are well past the distance that keeps a turn, so this swipe runs to its
    // finish.
    swipe(v, { { -300, 0 }, { -300, 0 } });
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        clock->advance(16);
        return !page(v).swipeFinishes.isEmpty();
    }));
    // Completed, but the view takes new swipes only a moment later.
    ASSERT_TRUE(v.mainView()->isSwipeAnimated());
    // The first swipe has left its own request in the list, so the second is judged by the count
    // staying the same and not by an empty list. The clock is not moved in between, which keeps
    // the view inside its short blocked period; advancing by 60 then ends it.
    const qsizetype started = group(v).swipeRequests.size();
    swipe(v, { { -300, 0 } });
    EXPECT_EQ(group(v).swipeRequests.size(), started);
    clock->advance(60);
    EXPECT_FALSE(v.mainView()->isSwipeAnimated());
}

// ---- Handles, drags and clicks ----

TEST(tavoMainViewHandles, rectanglesFaceThePage)
{
    // The area runs from y 20 to y 120. At position 0 the handles lie around the top edge:
    // thumbnails from 15 to 25, bar from 15 to 21. At position 1 they lie around the bottom edge:
    // 115 to 125 and 119 to 125. The bar's handle thus reaches 5 outside the area but just 1 into
    // it. Position 2 has no handle.
    const QRectF area(10, 20, 300, 100);
    const struct {
        int position;
        QRectF thumbnails;
        QRectF bar;
    } cases[] = {
        { 0, { 10, 15, 300, 10 }, { 10, 15, 300, 6 } },
        { 1, { 10, 115, 300, 10 }, { 10, 119, 300, 6 } },
        { 2, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(tavoMainView::thumbnailsHandle(area, c.position), c.thumbnails);
        EXPECT_EQ(tavoMainView::progressBarHandle(area, c.position), c.bar);
    }
    // Position 1 flips the sign of a vertical drag and position 0 keeps it, because the border
    // being dragged is on opposite sides of the area. At position 2 there is nothing to resize, so
    // the delta becomes 0.
    EXPECT_EQ(tavoMainView::convertDeltaYByPosition(7, 1), -7);
    EXPECT_EQ(tavoMainView::convertDeltaYByPosition(7, 0), 7);
    EXPECT_EQ(tavoMainView::convertDeltaYByPosition(7, 2), 0);
}

TEST(tavoMainViewHandles, resizeClampsAndHoldsAtTheLimits)
{
    // The result is current plus delta, kept between low and high: 500 + 40 gives 512, and 110 -
    // 40 gives 100. Once a value sits at a limit it moves again only while the pointer is in the
    // handle, so 512 - 30 stays 512 outside it and becomes 482 inside. This keeps the border from
    // running ahead of a pointer that went past the limit. Away from the limits the handle flag
    // does not matter, as 200 + 20 = 220 shows.
    const struct {
        const char* name;
        double current;
        double delta;
        double low;
        double high;
        bool inHandle;
        double expected;
    } cases[] = {
        { "grows", 200, 20, 100, 512, false, 220 },
        { "clamped at the top", 500, 40, 100, 512, true, 512 },
        { "at the top the pointer left the border", 512, -30, 100, 512, false, 512 },
        { "at the top, back over the border", 512, -30, 100, 512, true, 482 },
        { "clamped at the bottom", 110, -40, 100, 512, true, 100 },
        { "at the bottom the pointer left the border", 100, 30, 100, 512, false, 100 },
        { "bar at its top", 30, -2, 6, 30, false, 30 },
        { "bar at its bottom, back over the border", 6, 3, 6, 30, true, 9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tavoMainView::resizedValue(c.current, c.delta, c.low, c.high, c.inHandle), c.expected);
    }
}

TEST_F(viewerMainViewInputTest, verticalDragsOnThePageToggleTheThumbnailsAndTurnNoPage)
{
    const struct {
        int distance;
        bool toggles;
    } cases[] = { { 80, false }, { -80, false }, { -101, true }, { 101, true } };
    viewerController& v = openViewer();
    tavoMainView* main = v.mainView();
    // Makes the fake page cover the whole main view, so that the press point counts as lying on
    // the page.
    page(v).centerRect = QRectF(main->rect());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        group(v).current = 4;
        group(v).events.clear();
        const QPoint from(main->width() * 3 / 4, main->height() / 2);
        QTest::mousePress(main, Qt::LeftButton, Qt::NoModifier, from);
        // The drag is sent in ten parts with integer division. For 101 the offsets are 10, 20 and
        // so on to 90, then 101, so the full distance is reached just at the last move. The toggle
        // limit therefore lies above 80 and no higher than 101, in both directions.
        for (int step = 1; step <= 10; ++step) {
            // NoButton says that no button changed with this move, and LeftButton that it is still
            // held; the second is what makes it a drag and not a hover.
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, c.distance * step / 10)),
                main->mapToGlobal(QPointF(from + QPoint(0, c.distance * step / 10))), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QApplication::sendEvent(main, &move);
        }
        // Read before the release, because the release resets the flag, as the check further down
        // confirms. A flag left set would carry over into the next drag.
        EXPECT_EQ(main->previewPanelWasDisplayed(), c.toggles);
        QTest::mouseRelease(main, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, c.distance));
        // A drag that toggled the thumbnails is no click; a shorter one is.
        EXPECT_EQ(group(v).events.isEmpty(), c.toggles);
        EXPECT_FALSE(main->previewPanelWasDisplayed());
        settle();
        // The thumbnails slide in and out on the animation clock: a drag while they move toggles nothing.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.isThumbnailsAnimating(); }));
    }
}

TEST_F(viewerMainViewInputTest, aClickRightAfterAContextMenuTurnsNoPage)
{
    viewerController& v = openViewer();
    tavoMainView* main = v.mainView();
    page(v).centerRect = QRectF(main->rect());
    QMenu menu;
    // The menu is never really shown. Emitting its two signals by hand is enough to tell the view
    // that a menu opened and closed. The view then ignores clicks until the clock has moved by 50,
    // so the click that dismisses a menu does not also turn a page; the same click afterwards
    // gives event 3.
    main->watchContextMenu(&menu);
    Q_EMIT menu.aboutToShow();
    Q_EMIT menu.aboutToHide();
    group(v).current = 4;
    group(v).events.clear();
    const QPoint right(main->width() * 3 / 4, main->height() / 2);
    QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier, right);
    EXPECT_TRUE(group(v).events.isEmpty());
    clock->advance(50);
    EXPECT_FALSE(main->isDisplayContextualMenu());
    QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier, right);
    EXPECT_EQ(group(v).events, QList<int>({ 3 }));
}

// ---- Cursors ----

TEST(tavoMainViewCursors, firstMatchWins)
{
    using kind = tavoMainView::cursorKind;
    const QRectF handle(0, 100, 400, 10);
    const QPointF onHandle(50, 105);
    const QPointF elsewhere(50, 300);
    // Builds a state that has just the thumbnails handle set, then applies the case's own change
    // to it. A case with an empty change therefore still has a border to hit.
    auto state = [&](auto change) {
        tavoMainView::cursorState s;
        s.thumbnailsHandle = handle;
        change(s);
        return s;
    };
    // The first four cases each set two flags together, and the expected cursor shows which one
    // wins: loupe before resizing, resizing before sharing, sharing before the black point, black
    // before white. Loupe and sharing share the crosshair, so it is the losing flag that makes
    // those cases differ. The border, the closed hand and the arrow follow with no rival set.
    const struct {
        const char* name;
        tavoMainView::cursorState state;
        QPointF point;
        kind expected;
    } cases[] = {
        { "loupe over all", state([](auto& s) { s.loupe = s.resizing = true; }), onHandle, kind::crosshair },
        { "resizing over all", state([](auto& s) { s.resizing = s.sharingOrIcon = true; }), elsewhere,
            kind::resizeUpDown },
        { "sharing", state([](auto& s) { s.sharingOrIcon = s.blackPoint = true; }), onHandle, kind::crosshair },
        { "black point", state([](auto& s) { s.blackPoint = s.whitePoint = true; }), onHandle, kind::pipetteBlack },
        { "white point", state([](auto& s) { s.whitePoint = true; }), elsewhere, kind::pipetteWhite },
        { "thumbnails border", state([](auto&) {}), onHandle, kind::resizeUpDown },
        { "hand scrolling", state([](auto& s) { s.autoscroll = true; }), elsewhere, kind::closedHand },
        { "plain", state([](auto&) {}), elsewhere, kind::arrow },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tavoMainView::cursorKindAt(c.state, c.point), c.expected);
    }
    const QCursor pipette = tavoMainView::cursorOfKind(kind::pipetteBlack);
    // The hot spot is near the lower left corner of the 16 by 16 picture: column 1 and the last
    // row, 15.
    EXPECT_EQ(pipette.hotSpot(), QPoint(1, 15));
    EXPECT_EQ(pipette.pixmap().size(), QSize(16, 16));
}

TEST_F(viewerMainViewInputTest, pointerMovesRedrawNoPage)
{
    viewerController& v = openViewer();
    tavoMainView* main = v.mainView();
    // Both records are copied before the pointer moves. Twenty moves follow, from x 10 to 390, and
    // the pending events are run before comparing, so that a repaint queued by a move would be
    // seen.
    const int renders = page(v).renders;
    const QStringList calls = page(v).calls;
    for (int x = 10; x < 400; x += 20)
        QTest::mouseMove(main, QPoint(x, 200));
    tavrintest::processEvents();
    EXPECT_EQ(page(v).renders, renders);
    EXPECT_EQ(page(v).calls, calls);
    EXPECT_EQ(main->cursor().shape(), Qt::ArrowCursor);
}

// ---- Escape ----

TEST_F(viewerMainViewInputTest, escapeByPriority)
{
    {
        SCOPED_TRACE("sharing in full screen is cancelled and full screen stays");
        viewerController& v = openViewer();
        v.window()->showFullScreen();
        // With sharing and full screen both active, one Escape ends only the sharing. A second one
        // is needed to leave full screen, so a single key press undoes one state at a time.
        v.sharingCurrentItem(nullptr);
        ASSERT_TRUE(v.isSharing());
        QTest::keyClick(v.window(), Qt::Key_Escape);
        EXPECT_FALSE(v.isSharing());
        EXPECT_TRUE(v.window()->isFullScreen());
        QTest::keyClick(v.window(), Qt::Key_Escape);
        EXPECT_FALSE(v.window()->isFullScreen());
        viewers.clear();
    }
    {
        SCOPED_TRACE("nothing applies");
        viewerController& v = openViewer();
        QTest::keyClick(v.window(), Qt::Key_Escape);
        EXPECT_FALSE(v.window()->isMinimized());
        SCOPED_TRACE("escToHide minimises the windows");
        settings.set(QStringLiteral("escToHide"), true);
        QTest::keyClick(v.window(), Qt::Key_Escape);
        // A window system may report the minimised state later than the key press, hence the wait
        // instead of a direct check.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return v.window()->isMinimized(); }));
        viewers.clear();
    }
}

// ---- Drops ----

class viewerDropTest : public viewerMainViewInputTest {
protected:
    // Lays out the files the drop cases name. The FIFO and the link to /dev/null carry a comic
    // extension on purpose, so that a check by name alone would let them through; opening a FIFO
    // for reading can block until something writes to it. The in-memory credential store keeps the
    // tests away from the user's real one.
    void SetUp() override
    {
        viewerMainViewInputTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        QDir(root).mkpath(QStringLiteral("folder"));
        for (const char* name : { "book.cbz", "other.cbz", "notes.txt" }) {
            QFile file(root + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("PK");
        }
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/fifo.cbz")).constData(), 0600), 0);
        QFile::link(QStringLiteral("/dev/null"), root + QStringLiteral("/null.cbz"));
        platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    }
    void TearDown() override
    {
        // The viewers are closed by the base part first, so the shared credential store is still
        // there while they go down.
        viewerMainViewInputTest::TearDown();
        platform::CredentialStore::setShared(nullptr);
    }

    QString path(const QString& name) const { return root + QLatin1Char('/') + name; }

    static std::shared_ptr<FileListItem> localItem(const QString& fullPath, bool folder = false)
    {
        auto item = std::make_shared<FileListItem>();
        item->setFullPath(fullPath);
        item->setIsFolder(folder);
        return item;
    }

    // Drops data on the main view; answers the action taken (IgnoreAction when refused).
    static Qt::DropAction drop(
        viewerController& v, QMimeData* data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        tavoMainView* main = v.mainView();
        const QPointF at(main->width() / 2.0, main->height() / 2.0);
        // Follows the order of a real drag: the enter event must be accepted before a drop is
        // sent, and a refusal there is answered as IgnoreAction. The view has to choose copy even
        // though a move is offered too, since the dragged files must stay where they are.
        QDragEnterEvent enter(at.toPoint(), offered, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main, &enter);
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent dropped(at, offered, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main, &dropped);
        return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(viewerDropTest, whatADropOpens)
{
    // These helpers return a QMimeData that the caller owns; the loop below wraps it in a
    // unique_ptr. archived() adds to the object passed in and returns that same object, so it can
    // be combined with URIs.
    auto uris = [](const QStringList& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.append(QUrl::fromLocalFile(p));
        data->setUrls(urls);
        return data;
    };
    auto archived = [](QMimeData* data, const std::shared_ptr<FileListItem>& item) {
        data->setData(fileListItemPasteboardType, FileListItem::archivedData(item));
        return data;
    };
    // A page dragged out of another viewer.
    auto page = [](const QString& enclosing, qint32 type, const QString& server = QString()) {
        // A dragged page is stored under the same pasteboard type as a file list item, so the
        // receiver has to tell the two apart by what the archive decodes to. The server part is
        // filled in only when an address is given.
        auto dropped = std::make_shared<ReadItemArchive>();
        dropped->enclosingPath = enclosing;
        dropped->fullPath = enclosing + QStringLiteral("/p1.png");
        dropped->type = type;
        if (!server.isEmpty()) {
            dropped->sourceFtpServer = std::make_shared<ftpServer>();
            dropped->sourceFtpServer->setAddress(server);
            dropped->sourceFtpServer->setIdString(QStringLiteral("user"));
            dropped->sourceFtpServer->setPort(21);
        }
        auto* data = new QMimeData;
        data->setData(fileListItemPasteboardType,
            platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(dropped)));
        return data;
    };
    const struct {
        const char* name;
        std::function<QMimeData*()> make;
        QStringList opened; // local paths, in order; empty: nothing opens
    } cases[] = {
        { "a page of the book shown", [&] { return page(path("book.cbz"), 0); }, {} },
        { "a page of another book opens that book", [&] { return page(path("other.cbz"), 0); }, { path("other.cbz") } },
        { "a page of a folder", [&] { return page(path("folder"), 2); }, { path("folder") } },
        { "a page with no book", [&] { return page(QString(), 0); }, {} },
        { "a page whose book is a FIFO", [&] { return page(path("fifo.cbz"), 0); }, {} },
        { "a page of an unknown kind", [&] { return page(path("other.cbz"), 9); }, {} },
        { "a server page whose host reads two ways", [&] { return page(QString(), 5, "ftp://host%2F..evil/"); }, {} },
        { "a server page whose user reads two ways", [&] { return page(QString(), 5, "ftp://a%40b@host/"); }, {} },
        { "a server page without address", [&] { return page(QString(), 6, "ftp:"); }, {} },
        { "a folder URI", [&] { return uris({ path("folder") }); }, { path("folder") } },
        { "a comic file URI", [&] { return uris({ path("book.cbz") }); }, { path("book.cbz") } },
        { "a text file", [&] { return uris({ path("notes.txt") }); }, {} },
        { "a FIFO named like a comic", [&] { return uris({ path("fifo.cbz") }); }, {} },
        { "a link to a device", [&] { return uris({ path("null.cbz") }); }, {} },
        { "a missing path", [&] { return uris({ path("gone.cbz") }); }, {} },
        { "/dev/zero", [&] { return uris({ QStringLiteral("/dev/zero") }); }, {} },
        { "a browser item that is a folder", [&] { return archived(new QMimeData, localItem(path("folder"), true)); },
            { path("folder") } },
        { "a browser item with an empty path", [&] { return archived(new QMimeData, localItem(QString())); }, {} },
        { "a browser item whose path is a FIFO", [&] { return archived(new QMimeData, localItem(path("fifo.cbz"))); },
            {} },
        { "a wrong archive with a URI: the URI",
            [&] {
                // The archive starts like a property list but cannot be decoded. The drop must
                // then fall back to the URI and not fail as a whole.
                QMimeData* data = uris({ path("book.cbz") });
                data->setData(fileListItemPasteboardType, QByteArray("bplist00 truncated"));
                return data;
            },
            { path("book.cbz") } },
        { "two URIs and two archives, paired",
            [&] {
                // The two lists are matched by position. In the first pair the URI is a text file
                // and the archive a comic; in the second it is the other way round. Each pair
                // yields its one openable path, so the result is book.cbz, then other.cbz.
                QMimeData* data = uris({ path("notes.txt"), path("other.cbz") });
                QList<QVariant> both { platform::keyedObjectVariant(localItem(path("book.cbz"))),
                    platform::keyedObjectVariant(localItem(path("notes.txt"))) };
                data->setData(
                    fileListItemPasteboardType, platform::KeyedArchiver::archivedDataWithRootObject(QVariant(both)));
                return data;
            },
            { path("book.cbz"), path("other.cbz") } },
        { "a huge blob",
            [&] {
                auto* data = new QMimeData;
                // 100 MiB that decode to nothing: no group may be made and the slideshow must go
                // on.
                data->setData(fileListItemPasteboardType, QByteArray(100 * 1024 * 1024, 'x'));
                return data;
            },
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewerController& v = openViewer();
        // Replaces the default path so that book.cbz counts as the book on show. A page dragged
        // from that book then opens nothing, while a URI of the same file still does.
        group(v).source->m_fullPath = path("book.cbz");
        // The slideshow serves as a second witness: a drop that opens something stops it, and one
        // that opens nothing leaves it running.
        v.setIsSlideshow(true);
        const qsizetype before = groups.size();
        std::unique_ptr<QMimeData> data(c.make());
        // The view answers with copy even when nothing will open; whether something did is seen
        // only from the number of groups.
        EXPECT_EQ(drop(v, data.get()), Qt::CopyAction);
        if (c.opened.isEmpty()) {
            EXPECT_EQ(groups.size(), before);
            EXPECT_TRUE(v.isSlideshow());
        } else {
            ASSERT_EQ(groups.size(), before + 1);
            QStringList opened;
            for (const QVariant& element : groups.last()->items)
                opened.append(element.toUrl().toLocalFile());
            EXPECT_EQ(opened, c.opened);
            EXPECT_FALSE(v.isSlideshow());
        }
        viewers.clear();
    }
}

TEST_F(viewerDropTest, dropsAreRefusedFromThisViewerAndWhileLoading)
{
    viewerController& v = openViewer();
    auto data = std::make_unique<QMimeData>();
    data->setUrls({ QUrl::fromLocalFile(path("book.cbz")) });
    group(v).setLoading(true);
    const qsizetype before = groups.size();
    EXPECT_EQ(drop(v, data.get()), Qt::IgnoreAction);
    EXPECT_EQ(groups.size(), before);
    group(v).setLoading(false);
    // The view of the page on show counts as a source in this viewer. A null source, which Qt
    // gives for drags from other applications, does not.
    EXPECT_TRUE(v.mainView()->isDraggingFromCurrentViewer(page(v).view()));
    EXPECT_FALSE(v.mainView()->isDraggingFromCurrentViewer(nullptr));
    // A drop that offers only a move is refused because the view takes copies. The last drop sends
    // the same data with both actions and is accepted, which shows that the refusals came from the
    // loading state and the offered action, not from the data.
    EXPECT_EQ(drop(v, data.get(), Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_EQ(drop(v, data.get()), Qt::CopyAction);
}

TEST_F(viewerDropTest, theInProcessPasteboardIsReadAfterTheDrag)
{
    viewerController& v = openViewer();
    auto board = std::make_unique<QMimeData>();
    board->setUrls({ QUrl::fromLocalFile(path("other.cbz")) });
    // Pasteboard content is added after the dropped data and does not replace it, so the expected
    // list has the dropped book first. TearDown clears this pasteboard for the next test.
    platform::Pasteboard::named().setMimeData(std::move(board));
    auto data = std::make_unique<QMimeData>();
    data->setUrls({ QUrl::fromLocalFile(path("book.cbz")) });
    drop(v, data.get());
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.last()->items,
        QVariantList({ QUrl::fromLocalFile(path("book.cbz")), QUrl::fromLocalFile(path("other.cbz")) }));
}

// ---- Hostile server items ----

TEST(strictFtpAddress, refusesAddressesThatReadTwoWays)
{
    // A user in the address must be the same as the one given separately, or be absent.
    // Percent-encoding in the user or host is refused even where it would decode to a match: a%40b
    // decodes to a@b, the given user, and is still not strict. Another scheme or a missing host is
    // refused too.
    const struct {
        const char* address;
        const char* user;
        bool strict;
    } cases[] = {
        { "ftp://host/dir/", "user", true },
        { "ftp://host:2121/", "user", true },
        { "ftp://user@host/", "user", true },
        { "ftp://a%40b@host/", "a@b", false },
        { "ftp://host%2F..evil/", "user", false },
        { "ftp://user@host:2121/", "user", true }, // its port is the one used
        { "ftp://other@host/", "user", false },
        { "http://host/", "user", false },
        { "ftp:///nohost", "user", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isStrictFtpAddress(QLatin1String(c.address), QLatin1String(c.user)), c.strict);
    }
}

TEST(strictFtpAddress, droppedServerItemsGetNoPasswordOfAnotherServer)
{
    // There is no fixture here, so the test installs its own store and removes it at the end. It
    // holds one password, for port 21 of one host and one user.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    platform::CredentialStore::shared().store(
        { QStringLiteral("ftp"), QStringLiteral("host"), 21, QStringLiteral("user") }, QStringLiteral("secret"));
    // Only an item whose address, port and user all agree with the stored entry gets the password.
    // In the third case the item's port is 21, which would match, but its address says 2121, and
    // that contradiction is enough to withhold it.
    const struct {
        const char* address;
        int port;
        bool getsPassword;
    } cases[] = {
        { "ftp://host/", 21, true },
        { "ftp://host/", 2122, false },
        { "ftp://user@host:2121/", 21, false },
        { "ftp://a%40b@host/", 21, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto item = std::make_shared<FileListItem>();
        item->setFullPath(QLatin1String(c.address));
        item->setNetworkType(ftpNetworkType);
        item->setIdString(QStringLiteral("user"));
        item->setPortNumber(c.port);
        // The item goes through its archived bytes and back, as a dropped one does, so the
        // password seen afterwards is the one chosen while decoding.
        const QByteArray data = FileListItem::archivedData(item);
        const auto decoded = FileListItem::unarchivedItemFromUntrustedData(data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->passwordString() == QLatin1String("secret"), c.getsPassword);
    }
    platform::CredentialStore::setShared(nullptr);
}

} // namespace
