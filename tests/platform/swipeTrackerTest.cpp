/*
 * Feeds scroll gestures to SwipeTracker and checks the amounts and phases it reports to its
 * callback. A gesture is a begin event, its updates and an end event. The amount is the distance
 * so far as a fraction of the view's width or height, signed by direction. After the end event the
 * tracker goes on by itself, settling to -1, 0 or 1 as the shared ManualClock is advanced, so no
 * test waits for real time. The last test covers the free functions that classify a single wheel
 * event.
 */
#include "platform/desktop/SwipeTracker.h"

#include <gtest/gtest.h>

#include <QWheelEvent>
#include <QWidget>

namespace {

using platform::SwipeTracker;

// The arguments of one callback, kept in the order they came.
struct report {
    double amount;
    SwipeTracker::phase phase;
    bool complete;
};

// A recorded gesture: its wheel events as a touchpad sends them, with the user's scrolling direction.
QList<QWheelEvent*> recorded(const QList<QPoint>& pixelSteps, bool inverted)
{
    // The events are allocated here and owned by whoever takes the list; track() deletes each one
    // after feeding it.
    QList<QWheelEvent*> events;
    auto add = [&](Qt::ScrollPhase phase, QPoint pixel) {
        events.append(new QWheelEvent(
            QPointF(10, 10), QPointF(10, 10), pixel, pixel * 4, Qt::NoButton, Qt::NoModifier, phase, inverted));
    };
    // Begin and end carry no movement, so the distance comes from the updates alone.
    add(Qt::ScrollBegin, {});
    for (const QPoint& step : pixelSteps)
        add(Qt::ScrollUpdate, step);
    add(Qt::ScrollEnd, {});
    return events;
}

class swipeTrackerTest : public ::testing::Test {
protected:
    // These sizes fix the expected amounts: 200 pixels are 0.5 of the width but 2/3 of the height.
    void SetUp() override { view.resize(400, 300); }

    // Feeds the events, then lets the settling animation run to its end.
    QList<report> track(const QList<QWheelEvent*>& events)
    {
        // The callback kept by the tracker refers to this local list, so the tracker must not be
        // fed again after track() has returned.
        QList<report> reports;
        tracker = std::make_unique<SwipeTracker>(
            &view,
            [&reports](double amount, SwipeTracker::phase phase, bool complete) {
                reports.append({ amount, phase, complete });
                // False lets tracking go on; true would stop it.
                return false;
            },
            clock);
        for (QWheelEvent* event : events) {
            tracker->feed(*event);
            delete event;
        }
        // The limit of 20 steps keeps a gesture that fails to settle from looping forever; the
        // caller's isTracking() check then reports it.
        for (int i = 0; i < 20 && tracker->isTracking(); ++i)
            clock->advance(SwipeTracker::settleStepMilliseconds);
        return reports;
    }

    // Members are destroyed in reverse order, so the view outlives the tracker that points to it.
    QWidget view;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<SwipeTracker> tracker;
};

TEST_F(swipeTrackerTest, recordedGesturesEndWhereTheirDistanceSays)
{
    // Horizontal pixels count negative unless the event is inverted. "slow to the left" starts at
    // -10 / 400 = -0.025 and sums to -130 / 400 = -0.325, enough to end at -1. "reversed half-way"
    // gets to -0.3 but comes back to -20 / 400 = -0.05 and is cancelled, as is "short" at -0.1.
    // The vertical row keeps the sign of y and divides by the height of 300.
    const struct {
        const char* name;
        QList<QPoint> steps; // pixel deltas as reported
        bool inverted;
        double firstAmount; // sign pins the fingers' direction: right positive
        SwipeTracker::phase end;
        double finalAmount;
        bool horizontal;
    } cases[] = {
        // Traditional scrolling: fingers right scroll left, reported as negative x.
        { "fast to the right", { { -200, 0 } }, false, 0.5, SwipeTracker::phase::ended, 1.0, true },
        { "fast to the right, natural scrolling", { { 200, 0 } }, true, 0.5, SwipeTracker::phase::ended, 1.0, true },
        { "slow to the left", { { 10, 1 }, { 20, 0 }, { 30, 0 }, { 40, 0 }, { 30, 0 } }, false, -0.025,
            SwipeTracker::phase::ended, -1.0, true },
        { "reversed half-way", { { 80, 0 }, { 40, 0 }, { -100, 0 } }, false, -0.2, SwipeTracker::phase::cancelled, 0.0,
            true },
        { "short", { { 40, 0 } }, false, -0.1, SwipeTracker::phase::cancelled, 0.0, true },
        { "vertical, fingers up", { { 0, 200 } }, false, 200.0 / 300.0, SwipeTracker::phase::ended, 1.0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<report> reports = track(recorded(c.steps, c.inverted));
        // Stops here on a short list, because first() and last() below need entries.
        ASSERT_GE(reports.size(), 3);
        EXPECT_EQ(reports.first().phase, SwipeTracker::phase::began);
        // The first report already carries the first update's movement; the begin event causes no
        // report of its own.
        EXPECT_DOUBLE_EQ(reports.first().amount, c.firstAmount);
        EXPECT_EQ(tracker->isHorizontal(), c.horizontal);
        EXPECT_EQ(reports.last().phase, c.end);
        EXPECT_TRUE(reports.last().complete);
        EXPECT_DOUBLE_EQ(reports.last().amount, c.finalAmount);
        // The complete flag marks the end of the whole gesture, so it may be set on the last
        // report and nowhere before.
        for (qsizetype i = 0; i + 1 < reports.size(); ++i)
            EXPECT_FALSE(reports.at(i).complete);
        for (const report& r : reports) {
            EXPECT_GE(r.amount, -1.0);
            EXPECT_LE(r.amount, 1.0);
        }
        EXPECT_FALSE(tracker->isTracking());
    }
}

TEST_F(swipeTrackerTest, settlingTakesItsTimeOnTheClock)
{
    QList<report> reports;
    SwipeTracker swipe(
        &view,
        [&](double amount, SwipeTracker::phase phase, bool complete) {
            reports.append({ amount, phase, complete });
            return false;
        },
        clock);
    swipe.feed(Qt::ScrollBegin, {});
    swipe.feed(Qt::ScrollUpdate, { 300, 0 });
    swipe.feed(Qt::ScrollEnd, {});
    ASSERT_TRUE(swipe.isTracking());
    // One step short of the full duration the animation must still run; the two steps that follow
    // carry the clock past its end.
    clock->advance(SwipeTracker::settleMilliseconds - SwipeTracker::settleStepMilliseconds);
    EXPECT_TRUE(swipe.isTracking());
    clock->advance(2 * SwipeTracker::settleStepMilliseconds);
    EXPECT_FALSE(swipe.isTracking());
    EXPECT_TRUE(reports.last().complete);
}

TEST_F(swipeTrackerTest, theStopFlagAndAGoneViewEndTracking)
{
    int calls = 0;
    // The callback asks to stop on its second call, so the third update below must be turned down
    // without another call.
    SwipeTracker stopping(
        &view, [&](double, SwipeTracker::phase, bool) { return ++calls == 2; }, clock);
    stopping.feed(Qt::ScrollBegin, {});
    stopping.feed(Qt::ScrollUpdate, { 50, 0 });
    stopping.feed(Qt::ScrollUpdate, { 50, 0 });
    EXPECT_FALSE(stopping.feed(Qt::ScrollUpdate, { 50, 0 }));
    EXPECT_EQ(calls, 2);

    auto gone = std::make_unique<QWidget>();
    gone->resize(400, 300);
    int goneCalls = 0;
    // This callback would not ask to stop before its 101st call, so the end of tracking can only
    // come from the view's destruction.
    SwipeTracker orphan(
        gone.get(), [&](double, SwipeTracker::phase, bool) { return ++goneCalls > 100; }, clock);
    orphan.feed(Qt::ScrollBegin, {});
    orphan.feed(Qt::ScrollUpdate, { 50, 0 });
    // The view goes in the middle of the gesture, while the tracker still has its address.
    gone.reset();
    EXPECT_FALSE(orphan.feed(Qt::ScrollUpdate, { 50, 0 }));
    EXPECT_FALSE(orphan.isTracking());
    EXPECT_EQ(goneCalls, 1);
}

TEST(wheelEventKind, classificationByPhaseAndPixels)
{
    // Without a phase, pixel deltas tell the two kinds apart; with a phase, the phase alone
    // decides, so a begin event without pixels is still a gesture.
    const struct {
        Qt::ScrollPhase phase;
        QPoint pixel;
        platform::wheelEventKind kind;
    } cases[] = {
        { Qt::NoScrollPhase, {}, platform::wheelEventKind::classic },
        { Qt::NoScrollPhase, { 0, 3 }, platform::wheelEventKind::unphased },
        { Qt::ScrollBegin, {}, platform::wheelEventKind::gesture },
        { Qt::ScrollUpdate, { 0, 3 }, platform::wheelEventKind::gesture },
        { Qt::ScrollEnd, {}, platform::wheelEventKind::gesture },
        { Qt::ScrollMomentum, { 0, 3 }, platform::wheelEventKind::momentum },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.phase));
        const QWheelEvent event(
            QPointF(), QPointF(), c.pixel, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, c.phase, false);
        EXPECT_EQ(platform::wheelEventKindOf(event), c.kind);
        // Each event also has an angle delta of -120, which is used only when there are no pixels:
        // { 0, 3 } gives 3.
        EXPECT_EQ(platform::wheelDeltaY(event), c.pixel.isNull() ? -120 : c.pixel.y());
    }
}

} // namespace
