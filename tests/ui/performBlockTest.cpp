/*
 * Pins down where and when blocks run: main-thread blocks run at once on that thread and are
 * queued from a worker, background blocks leave the main thread but run inline on a worker, and
 * synchronized blocks hold the lock of the object they are given. Where work was queued or sent to
 * another thread, the tests wait with waitUntil before they look at the results. The later tests
 * combine the calls to check hand-over, contention and exceptions.
 */
#include "ui/performBlock.h"

#include "platform/MainThread.h"
#include "testHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Deriving from Lockable puts the lock in the same object as the items it guards, so &list is all
// a synchronized block needs.
struct SharedList : platform::Lockable {
    std::vector<int> items;
};

} // namespace

TEST(performBlock, MainThreadBlockRunsAtOnceOnTheMainThread)
{
    bool ran = false;
    performBlock::inMainThreadBlock([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(performBlock, MainThreadBlockFromAWorkerIsQueuedInOrder)
{
    std::vector<int> order;
    std::atomic<bool> ranBeforeReturn { false };
    // Starts true and is only ever combined with &&, so a single block on the wrong thread turns
    // it false for good.
    std::atomic<bool> allOnMain { true };
    std::thread worker([&] {
        for (int i = 0; i < 2; ++i) {
            // i is captured by value because the block runs after the loop has ended and its
            // variable is gone.
            performBlock::inMainThreadBlock([&, i] {
                allOnMain = allOnMain && platform::isMainThread();
                order.push_back(i);
            });
        }
        // The main thread is blocked in join() now, so nothing queued can have run yet.
        ranBeforeReturn = !order.empty();
    });
    worker.join();
    EXPECT_FALSE(ranBeforeReturn.load());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1 }));
    EXPECT_TRUE(allOnMain.load());
}

TEST(performBlock, BackgroundThreadBlockLeavesTheMainThreadAndRunsInlineElsewhere)
{
    std::atomic<bool> ran { false };
    std::atomic<bool> onMain { true };
    performBlock::inBackgroundThreadBlock([&] {
        // Stored before ran, so once the wait below sees ran, the value of onMain is final.
        onMain = platform::isMainThread();
        ran = true;
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return ran.load(); }));
    EXPECT_FALSE(onMain.load());

    bool ranBeforeReturn = false;
    std::thread::id ranOn;
    std::thread worker([&] {
        performBlock::inBackgroundThreadBlock([&] { ranOn = std::this_thread::get_id(); });
        // A default thread::id names no thread, so this holds only if the block has already run,
        // and on this very worker.
        ranBeforeReturn = ranOn == std::this_thread::get_id();
    });
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(performBlock, AWorkerHoldingTheLockMayTakeItAgain)
{
    SharedList list;
    std::atomic<bool> done { false };
    std::thread worker([&] {
        // The inner block asks for the lock its own thread already holds. With a lock that could
        // not be taken twice, the worker would wait for itself and join() would never return.
        platform::synchronized(
            list, [&] { performBlock::inSynchronizedThreadBlock([&] { list.items.push_back(1); }, &list); });
        done = true;
    });
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(list.items, std::vector<int> { 1 });
}

// The thread rule: a lock holder hands work to the main thread asynchronously and lets the lock
// go; the main thread's synchronised callback then runs, after the holder's whole section.
TEST(performBlock, MainThreadCallbackRunsUnderTheLockAfterAHolderHandsOver)
{
    SharedList list;
    std::atomic<bool> mainRan { false };
    size_t mainSaw = 0;
    std::thread worker([&] {
        performBlock::inSynchronizedThreadBlock(
            [&] {
                list.items.push_back(0);
                // This must return without waiting. If it blocked until the main thread had run
                // the callback, the worker would keep the lock the callback needs and both would
                // hang.
                performBlock::inMainThreadBlock([&] {
                    performBlock::inSynchronizedThreadBlock(
                        [&] {
                            mainSaw = list.items.size();
                            list.items.push_back(-1);
                        },
                        &list);
                    mainRan = true;
                });
                // Still holding the lock after the hand-over: the main callback must wait for the rest.
                for (int i = 1; i < 1000; ++i)
                    list.items.push_back(i);
            },
            &list);
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return mainRan.load(); }));
    worker.join();
    // One push before the hand-over and 999 in the loop make 1000 items; the callback's own -1 is
    // then number 1001 and the last.
    EXPECT_EQ(mainSaw, 1000u);
    ASSERT_EQ(list.items.size(), 1001u);
    EXPECT_EQ(list.items.back(), -1);
}

TEST(performBlock, MainThreadAndWorkersChangeSharedStateWithoutLosingAChange)
{
    SharedList list;
    constexpr int workers = 4;
    constexpr int rounds = 500;
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // w is captured by value, since the loop changes it while the threads are starting.
        threads.emplace_back([&, w] {
            for (int i = 0; i < rounds; ++i)
                performBlock::inSynchronizedThreadBlock([&] { list.items.push_back(w); }, &list);
            ++finished;
        });
    }
    for (int i = 0; i < rounds; ++i) {
        performBlock::inSynchronizedThreadBlock([&] { list.items.push_back(-1); }, &list);
        tavrintest::processEvents();
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(finished.load(), workers);
    // The main thread writes as well, hence workers + 1: (4 + 1) × 500 = 2500 items. A lost push
    // would leave fewer.
    EXPECT_EQ(list.items.size(), size_t((workers + 1) * rounds));
}

TEST(performBlock, SynchronizedBlockReleasesTheLockWhenItThrowsAndToleratesNoObject)
{
    SharedList list;
    std::thread worker([&] {
        // The exception is caught inside the worker, because one that leaves a thread's function
        // ends the whole program.
        EXPECT_THROW(performBlock::inSynchronizedThreadBlock([] { throw std::runtime_error("fails"); }, &list),
            std::runtime_error);
    });
    worker.join();
    // Tried from the main thread on purpose: the worker could retake its own lock even if it had
    // never been released.
    EXPECT_TRUE(list.tryLock());
    list.unlock();

    int ran = 0;
    // Without an object the block still runs, once and unlocked. The two null blocks after it just
    // have to return.
    performBlock::inSynchronizedThreadBlock([&] { ++ran; }, nullptr);
    performBlock::inMainThreadBlock(nullptr);
    performBlock::inBackgroundThreadBlock(nullptr);
    EXPECT_EQ(ran, 1);
}
