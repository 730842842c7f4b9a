/*
 * Checks that each delayed call runs at its own deadline, and that a bound and keys limit how many
 * may wait. Delays are in seconds while the manual clock advances in milliseconds; due calls run
 * inside advance, so nothing waits in real time.
 */
#include "platform/DelayedCalls.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

TEST(delayedCallsTest, callsAddUpRunInDeadlineOrderAndCancelTogether)
{
    auto clock = std::make_shared<platform::ManualClock>();
    platform::DelayedCalls calls(clock);
    std::vector<int> ran;
    EXPECT_TRUE(calls.schedule(3, [&] { ran.push_back(1); }));
    clock->advance(1000);
    // Due at 1000 + 3000 = 4000, while the first call is due at 3000; the advance to 3000
    // therefore runs only the first.
    EXPECT_TRUE(calls.schedule(3, [&] { ran.push_back(2); }));
    EXPECT_EQ(calls.pendingCount(), 2);
    // Unlike a restartable delay, the first call is not pushed back by the second.
    clock->advance(2000);
    EXPECT_EQ(ran, std::vector<int>({ 1 }));
    EXPECT_EQ(calls.pendingCount(), 1);
    clock->advance(1000);
    EXPECT_EQ(ran, std::vector<int>({ 1, 2 }));

    calls.schedule(1, [&] { ran.push_back(3); });
    calls.schedule(2, [&] { ran.push_back(4); });
    calls.cancelAll();
    EXPECT_EQ(calls.pendingCount(), 0);
    EXPECT_EQ(clock->pendingTimers(), 0);
    clock->advance(5000);
    EXPECT_EQ(ran, std::vector<int>({ 1, 2 }));
}

TEST(delayedCallsTest, boundAndKeysLimitWaitingCalls)
{
    auto clock = std::make_shared<platform::ManualClock>();
    platform::DelayedCalls calls(clock, 3);
    int ran = 0;
    EXPECT_TRUE(calls.schedule(
        0.3, [&] { ++ran; }, 7));
    // The same key waits once.
    EXPECT_FALSE(calls.schedule(
        0.3, [&] { ++ran; }, 7));
    EXPECT_TRUE(calls.schedule(
        0.3, [&] { ++ran; }, 8));
    EXPECT_TRUE(calls.schedule(0.3, [&] { ++ran; }));
    // Keys 7 and 8 and one call without a key fill the three places, so the bound refuses this
    // one.
    EXPECT_FALSE(calls.schedule(0.3, [&] { ++ran; }));
    EXPECT_EQ(calls.pendingCount(), 3);
    clock->advance(300);
    EXPECT_EQ(ran, 3);
    // Fired calls free their places and keys.
    EXPECT_TRUE(calls.schedule(
        0.3, [&] { ++ran; }, 7));
}

TEST(delayedCallsTest, oddDelaysAndDestructionAreSafe)
{
    auto clock = std::make_shared<platform::ManualClock>();
    int ran = 0;
    {
        platform::DelayedCalls calls(clock);
        // NaN and negative delays count as zero: both calls run at advance(0).
        calls.schedule(std::numeric_limits<double>::quiet_NaN(), [&] { ++ran; });
        calls.schedule(-5, [&] { ++ran; });
        clock->advance(0);
        EXPECT_EQ(ran, 2);
        calls.schedule(1e300, [&] { ++ran; });
        // Due after 1000 ms, well within the later advance, so only the destruction can stop it.
        calls.schedule(1, [&] { ++ran; });
    }
    // Calls of a destroyed object never run.
    clock->advance(10'000);
    EXPECT_EQ(ran, 2);
}

} // namespace
