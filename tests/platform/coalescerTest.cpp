/*
 * Tests a delayed call that each restart postpones, so that a burst of requests ends in one
 * action. Most timing tests use a manual clock, which moves only when the test advances it and so
 * allows exact checks to the millisecond. The last two use the system clock, because they concern
 * threads and the lifetime of real Qt timers, and therefore wait on the event loop.
 */
#include "platform/Coalescer.h"

#include "platform/MainThread.h"
#include "testHelpers.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using platform::Coalescer;
using platform::ManualClock;

TEST(Coalescer, EachRestartWaitsTheWholeDelayAgainAndFiresOnce)
{
    // Shared with the coalescer, so the test can move the same time that the delay is measured
    // against.
    auto clock = std::make_shared<ManualClock>();
    int fired = 0;
    Coalescer coalescer([&] { ++fired; }, 0.5, clock);

    coalescer.restart();
    clock->advance(400);
    coalescer.restart();
    clock->advance(400);
    coalescer.restart();
    // The restarts fall at 0, 400 and 800 ms, so the call is due at 1300. This step reaches 1299,
    // and the one below completes the delay.
    clock->advance(499);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(coalescer.isPending());
    // Three restarts must leave one timer, so the earlier ones were withdrawn and not merely
    // ignored when they came due.
    EXPECT_EQ(clock->pendingTimers(), 1);

    clock->advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(coalescer.isPending());
    clock->advance(10000);
    EXPECT_EQ(fired, 1);
}

TEST(Coalescer, CancelAndDestructionStopTheWaitingCall)
{
    auto clock = std::make_shared<ManualClock>();
    int fired = 0;
    {
        Coalescer coalescer([&] { ++fired; }, 0.1, clock);
        coalescer.restart();
        coalescer.cancel();
        EXPECT_FALSE(coalescer.isPending());
        EXPECT_EQ(clock->pendingTimers(), 0);
        clock->advance(1000);
        EXPECT_EQ(fired, 0);

        // Left waiting on purpose: the end of this scope destroys the coalescer, which must take
        // its timer off the clock.
        coalescer.restart();
    }
    EXPECT_EQ(clock->pendingTimers(), 0);
    clock->advance(1000);
    EXPECT_EQ(fired, 0);
}

TEST(Coalescer, DelaysGivenPerRestart)
{
    struct Case {
        const char* name;
        double seconds;
        qint64 firesAtMs;
    };
    // 0.0101 s is 10.1 ms and must become 11, so that the call never comes early. Negative and NaN
    // delays are treated as zero.
    const Case cases[] = {
        { "explicit delay", 0.25, 250 },
        { "fraction of a millisecond rounds up", 0.0101, 11 },
        { "zero", 0, 0 },
        { "negative means at once", -3, 0 },
        { "NaN means at once", std::nan(""), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>();
        int fired = 0;
        // The default of 10 seconds is far longer than any case, so a restart that ignored its own
        // argument would fail the test.
        Coalescer coalescer([&] { ++fired; }, 10, clock);
        coalescer.restart(c.seconds);
        if (c.firesAtMs > 0) {
            clock->advance(c.firesAtMs - 1);
            EXPECT_EQ(fired, 0);
        }
        // With no delay there is no earlier moment to check; advancing by 0 just lets the clock
        // run what is already due.
        clock->advance(c.firesAtMs > 0 ? 1 : 0);
        EXPECT_EQ(fired, 1);
    }
}

TEST(Coalescer, TheActionMayRestartItself)
{
    auto clock = std::make_shared<ManualClock>();
    int fired = 0;
    Coalescer coalescer(nullptr, 0.1, clock);
    // The action uses the coalescer itself, so it is set once the object exists.
    coalescer.setAction([&] {
        if (++fired < 3)
            coalescer.restart();
    });
    coalescer.restart();
    // One advance covers all three rounds, at 100, 200 and 300 ms: timers started by the action
    // during the advance must run within it too.
    clock->advance(1000);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(clock->now(), 1000);
    EXPECT_FALSE(coalescer.isPending());
}

TEST(Coalescer, SystemClockFiresOnTheMainThreadAfterRestartsFromAWorker)
{
    std::atomic<int> fired { 0 };
    std::atomic<bool> onMain { false };
    Coalescer coalescer(
        [&] {
            // Stored before the counter is raised, so once the wait below sees a call, this value
            // is already set.
            onMain = platform::isMainThread();
            ++fired;
        },
        0.02);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            coalescer.restart();
    });
    // Joining first means that all 50 restarts have been made before the main thread begins to
    // wait for the call.
    worker.join();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return fired.load() > 0; }));
    EXPECT_TRUE(onMain.load());
    // Let every timer the worker started reach the loop: only one call came of them.
    EXPECT_FALSE(tavrintest::waitUntil([&] { return fired.load() > 1; }, 200));

    coalescer.restart();
    coalescer.cancel();
    // The limit is still one because the counter keeps the earlier call; the cancelled restart
    // must not add a second.
    EXPECT_FALSE(tavrintest::waitUntil([&] { return fired.load() > 1; }, 100));
}

TEST(Coalescer, SystemClockRestartsLeaveNoStoppedTimersBehindOutsideAnEventLoop)
{
    // A scroll restarts its coalesced check on every step while only events are processed (no loop
    // is running to carry out later deletions): the stopped timers must go at once, not pile up.
    Coalescer coalescer([] {}, 60);
    // The application object may own other timers, so the test compares with this starting number.
    // The 60 second delay keeps the action from firing during the loop.
    const qsizetype before = qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size();
    for (int i = 0; i < 200; ++i) {
        coalescer.restart();
        QCoreApplication::processEvents();
    }
    // One more than before is allowed for the timer of the latest restart, which is still waiting.
    EXPECT_LE(qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(), before + 1);

    // Stopped from a worker, the timer goes once the main thread hears of it.
    std::thread worker([&] { coalescer.cancel(); });
    worker.join();
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size() <= before; }));
}
