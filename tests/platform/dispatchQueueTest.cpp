/*
 * Tests the order, overlap and re-entry rules of serial, concurrent, global and main dispatch
 * queues, and delayed submission through after. Many work items capture a test's locals by
 * reference, so a test has to wait for its items before it returns. Gates hold items back until a
 * queue is in the state under test, and atomics carry results between threads. Work on the main
 * queue runs only while the test thread processes events, which it does inside waitUntil.
 */
#include "platform/DispatchQueue.h"

#include "platform/ConditionLock.h"
#include "platform/Lockable.h"
#include "platform/MainThread.h"
#include "testHelpers.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <QtMessageHandler>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::DispatchQueue;

namespace {

// A one-shot gate that work items wait on until the test opens it.
class Gate {
public:
    // May be called once per gate: a second set_value on the same promise throws.
    void open() { m_promise.set_value(); }
    void wait() const { m_future.wait(); }

private:
    std::promise<void> m_promise;
    // Initialised from m_promise, so it must stay declared after it. A shared future lets many
    // items wait at once, and items arriving after open pass straight through.
    std::shared_future<void> m_future { m_promise.get_future().share() };
};

} // namespace

TEST(DispatchQueue, SerialQueueRunsItemsOneAtATimeInOrder)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.serial"));
    EXPECT_EQ(queue->name(), QStringLiteral("test.serial"));
    EXPECT_FALSE(queue->isConcurrent());

    // Needs no lock, because a serial queue runs one item at a time and the sync below waits for
    // them before the vector is read here.
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::atomic<int> overlaps { 0 };
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i) {
        queue->async([&, i] {
            // fetch_add returns the count before this item, so anything but 0 means another item
            // was still running.
            if (running.fetch_add(1) != 0)
                ++overlaps;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    int size = 0;
    // Queued behind all 2000 items, so it also serves as the wait for them.
    queue->sync([&] { size = int(order.size()); });
    EXPECT_EQ(size, count);
    EXPECT_EQ(overlaps.load(), 0);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(DispatchQueue, ConcurrentQueueRunsItemsAlongsideEachOther)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.concurrent"), true);
    EXPECT_TRUE(queue->isConcurrent());

    // Each item waits until all have started: that only ends when they really overlap.
    constexpr int width = 4;
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::atomic<int> sawAll { 0 };
    for (int i = 0; i < width; ++i) {
        queue->async([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            allStarted.notify_all();
            // The wait releases the mutex, which lets the other items in to count themselves. If
            // fewer than four could run together, started would stay below 4, the waits would time
            // out and sawAll would fall short.
            if (allStarted.wait_for(lock, std::chrono::seconds(30), [&] { return started == width; }))
                ++sawAll;
        });
    }
    ASSERT_TRUE(tavrintest::waitUntil([&] { return sawAll.load() == width; }, 30000));
}

// The parameter picks the barrier: false for barrierAsync, true for barrierSync.
class DispatchBarrier : public ::testing::TestWithParam<bool> { };

TEST_P(DispatchBarrier, NoReaderRunsDuringABarrier)
{
    const bool syncBarrier = GetParam();
    auto queue = DispatchQueue::create(QStringLiteral("test.barrier"), true);

    constexpr int readersBefore = 8;
    // Keeps the first eight readers unfinished while the barrier and the later readers are queued.
    Gate gate;
    std::atomic<int> active { 0 };
    std::atomic<int> finishedBefore { 0 };
    std::atomic<bool> inBarrier { false };
    std::atomic<bool> barrierDone { false };
    std::atomic<int> faults { 0 };
    std::atomic<int> finishedAfter { 0 };

    for (int i = 0; i < readersBefore; ++i) {
        queue->async([&] {
            ++active;
            gate.wait();
            // A reader released from the gate while the barrier runs would see the flag set.
            if (inBarrier)
                ++faults;
            --active;
            ++finishedBefore;
        });
    }
    const auto barrier = [&] {
        inBarrier = true;
        // By the time the barrier starts, all eight earlier readers must have finished and none
        // may be active.
        if (active.load() != 0 || finishedBefore.load() != readersBefore)
            ++faults;
        // Gives a reader let in by mistake a chance to start before the second look at active.
        std::this_thread::yield();
        if (active.load() != 0)
            ++faults;
        inBarrier = false;
        barrierDone = true;
    };

    std::thread submitter;
    int readersAfter = 8;
    if (syncBarrier) {
        // barrierSync blocks its caller until the readers before it are done: call it off the test
        // thread. When it is queued cannot be observed, so no readers are queued behind it here.
        readersAfter = 0;
        submitter = std::thread([&] { queue->barrierSync(barrier); });
    } else {
        queue->barrierAsync(barrier);
    }
    for (int i = 0; i < readersAfter; ++i) {
        queue->async([&] {
            // Readers queued behind the barrier may start only once it is over.
            if (!barrierDone || inBarrier)
                ++faults;
            ++finishedAfter;
        });
    }
    // Certain rather than a matter of timing: the readers are still held at the gate, and the
    // barrier has to wait for them.
    EXPECT_FALSE(barrierDone.load());
    gate.open();
    if (submitter.joinable())
        submitter.join();

    // Waits for the later readers too, since they use these locals and may still add to faults.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return barrierDone.load() && finishedAfter.load() == readersAfter; }));
    EXPECT_EQ(faults.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(AsyncAndSync, DispatchBarrier, ::testing::Values(false, true));

TEST(DispatchQueue, SyncOnASerialQueueFromAnotherQueueRunsAfterEarlierItems)
{
    auto serial = DispatchQueue::create(QStringLiteral("test.serial.target"));
    auto other = DispatchQueue::create(QStringLiteral("test.other"), true);

    Gate gate;
    std::vector<QString> order;
    // Occupies the serial queue, so the sync from the other queue has to wait behind it.
    serial->async([&] {
        gate.wait();
        order.push_back(QStringLiteral("first"));
    });
    std::atomic<bool> returned { false };
    std::atomic<bool> wasCurrent { false };
    other->async([&] {
        serial->sync([&] {
            wasCurrent = serial->isCurrent();
            order.push_back(QStringLiteral("sync"));
        });
        // Submitted only after the sync has returned, so it has to come third.
        serial->async([&] { order.push_back(QStringLiteral("after")); });
        returned = true;
    });
    EXPECT_FALSE(returned.load());
    gate.open();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return returned.load(); }));
    // returned says only that the last item was queued. This empty sync waits until it has run, so
    // order is complete when read below.
    serial->sync([] {});
    EXPECT_TRUE(wasCurrent.load());
    EXPECT_EQ(order, (std::vector<QString> { "first", "sync", "after" }));
    EXPECT_FALSE(serial->isCurrent());
}

TEST(DispatchQueue, SyncFromAnItemOfTheSameQueueRunsAtOnce)
{
    // The flags choose the kind of queue, how the outer item is submitted, and how the nested call
    // is made from inside it.
    struct Case {
        const char* name;
        bool concurrent;
        bool outerBarrier;
        bool innerBarrier;
    };
    const Case cases[] = {
        { "serial sync in serial item", false, false, false },
        { "sync in concurrent reader", true, false, false },
        { "barrierSync in barrier", true, true, true },
        { "sync in barrier", true, true, false },
        { "barrierSync in concurrent reader", true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = DispatchQueue::create(QStringLiteral("test.reentrant"), c.concurrent);
        auto other = DispatchQueue::create(QStringLiteral("test.reentrant.other"));
        std::atomic<int> ran { 0 };
        const auto outer = [&] {
            // Through another queue and back: the chain still belongs to this thread.
            other->sync([&] {
                // The outer item still occupies the queue here, so a nested call that queued up
                // behind it would wait for itself forever.
                const auto inner = [&] { ++ran; };
                if (c.innerBarrier)
                    queue->barrierSync(inner);
                else
                    queue->sync(inner);
            });
            // Reached only when the nested call has returned: inner adds one and this adds the
            // other, which makes the 2 awaited below.
            ++ran;
        };
        if (c.outerBarrier)
            queue->barrierAsync(outer);
        else
            queue->async(outer);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return ran.load() == 2; }));
    }
}

TEST(DispatchQueue, NoWorkIsLostUnderManyMixedCalls)
{
    for (const bool concurrent : { true, false }) {
        SCOPED_TRACE(concurrent ? "concurrent" : "serial");
        auto queue = DispatchQueue::create(QStringLiteral("test.mixed"), concurrent);
        constexpr int threads = 4;
        constexpr int callsPerThread = 2500;
        std::atomic<int> ran { 0 };
        std::vector<std::thread> submitters;
        for (int t = 0; t < threads; ++t) {
            submitters.emplace_back([&] {
                for (int i = 0; i < callsPerThread; ++i) {
                    // Refers only to ran, which outlives the submitting threads and is read after
                    // the final barrier.
                    const auto work = [&] { ran.fetch_add(1, std::memory_order_relaxed); };
                    switch (i % 4) {
                    case 0:
                        queue->async(work);
                        break;
                    case 1:
                        queue->sync(work);
                        break;
                    case 2:
                        queue->barrierAsync(work);
                        break;
                    default:
                        // True for i = 3, 43, 83 and so on up to 2483: 63 of the 625 calls per
                        // thread that get here. The rest use async.
                        if (i % 40 == 3)
                            queue->barrierSync(work);
                        else
                            queue->async(work);
                    }
                }
            });
        }
        for (std::thread& t : submitters)
            t.join();
        // All submitters have been joined, so the 10000 calls are queued ahead of this barrier,
        // and its return means they have run.
        queue->barrierSync([] {});
        EXPECT_EQ(ran.load(), threads * callsPerThread);
    }
}

TEST(DispatchQueue, AQueueLetGoStillRunsItsWork)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.released"));
    // Watches the queue's lifetime without prolonging it.
    std::weak_ptr<DispatchQueue> weak = queue;
    Gate gate;
    std::atomic<int> ran { 0 };
    // Holds the serial queue, so the ten items below are still waiting when the last reference
    // here is dropped.
    queue->async([&] { gate.wait(); });
    for (int i = 0; i < 10; ++i)
        queue->async([&] { ++ran; });
    queue.reset();
    // Unfinished work has to keep the queue alive by itself.
    EXPECT_FALSE(weak.expired());
    gate.open();
    // The queue must also go away once its work is done, not just finish the items.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return ran.load() == 10 && weak.expired(); }));
}

TEST(DispatchQueue, AnItemEndedByAnExceptionDoesNotStopTheQueue)
{
    auto queue = DispatchQueue::create(QStringLiteral("test.throwing"));
    // No caller waits for this item, so the exception has nowhere to go; the queue must absorb it
    // and carry on with the next item.
    queue->async([] { throw std::runtime_error("item failed"); });
    bool ran = false;
    queue->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    // A sync has a waiting caller, and the exception is passed on to it.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("sync failed"); }), std::runtime_error);
    // The queue has to stay usable after a failed sync as well.
    queue->sync([&] { ran = false; });
    EXPECT_FALSE(ran);
}

TEST(DispatchQueue, GlobalQueuesAreConcurrentPerPriority)
{
    using P = DispatchQueue::Priority;
    // Without an argument global means the default priority, and repeated calls return the same
    // queue.
    EXPECT_EQ(DispatchQueue::global(), DispatchQueue::global(P::Default));
    EXPECT_NE(DispatchQueue::global(P::High), DispatchQueue::global(P::Low));
    EXPECT_NE(DispatchQueue::global(P::Background), DispatchQueue::global(P::Default));
    for (const P p : { P::Background, P::Low, P::Default, P::High }) {
        auto queue = DispatchQueue::global(p);
        EXPECT_TRUE(queue->isConcurrent());
        std::atomic<bool> ran { false };
        // Starts as true, so the check below passes only if the item really ran and stored false.
        std::atomic<bool> onMain { true };
        queue->barrierAsync([&] {
            onMain = platform::isMainThread();
            // Set last: once the test sees ran, onMain already holds its result.
            ran = true;
        });
        EXPECT_TRUE(tavrintest::waitUntil([&] { return ran.load(); }));
        EXPECT_FALSE(onMain.load());
    }
}

TEST(DispatchQueue, MainQueuePostsToTheEventLoopInOrder)
{
    auto main = platform::mainQueue();
    EXPECT_TRUE(main->isCurrent());

    bool inline_ = false;
    // The caller is already on the main queue, so the work runs in place. Waiting for the event
    // loop would block the thread that has to run it.
    main->sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    // Touched only on the main thread, by the posted items and by the checks, so it needs no lock.
    std::vector<int> order;
    std::atomic<bool> allOnMain { true };
    std::thread worker([&] {
        EXPECT_FALSE(main->isCurrent());
        for (int i = 0; i < 100; ++i) {
            main->async([&, i] {
                allOnMain = allOnMain && platform::isMainThread();
                order.push_back(i);
            });
        }
    });
    // The worker only posts its items, so it can be joined before any of them runs; they run
    // during the waitUntil below.
    worker.join();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.size() == 100; }));
    EXPECT_TRUE(allOnMain.load());
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);

    // sync from a worker waits for the main thread.
    std::atomic<bool> returned { false };
    bool ranOnMain = false;
    std::thread syncer([&] {
        main->sync([&] { ranOnMain = platform::isMainThread(); });
        returned = true;
    });
    // Must come before join: the worker is waiting for this thread to run its item, and joining
    // first would leave both waiting for each other.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return returned.load(); }));
    syncer.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueue, PoolThreadsThatAllWaitDoNotStarveTheWorkTheyWaitFor)
{
    // More waiters than the pool has threads, and the one item that lets them through comes last.
    // The state is shared, not on the stack: if the waiters starve, they never touch freed memory.
    struct Shared {
        // Starts at condition 0, while the waiters ask for 1, so none can pass until the opener
        // sets it.
        platform::ConditionLock door { 0 };
        std::atomic<int> through { 0 };
        std::atomic<bool> syncReturned { false };
    };
    auto shared = std::make_shared<Shared>();
    auto waiters = DispatchQueue::create(QStringLiteral("test.waiters"), true);
    auto opener = DispatchQueue::create(QStringLiteral("test.opener"));
    auto serial = DispatchQueue::create(QStringLiteral("test.waiters.serial"));
    // A pool of 8 threads gets 12 waiters, so every pool thread can be blocked while the opener is
    // still queued.
    const int count = platform::sharedThreadPool()->maxThreadCount() + 4;
    for (int i = 0; i < count; ++i) {
        waiters->async([shared] {
            shared->door.lockWhenCondition(1);
            // A plain unlock leaves the condition at 1, so the next waiter can pass in turn.
            shared->door.unlock();
            ++shared->through;
        });
    }
    // Blocks in another way, by a sync on a second queue, which also needs a thread to make
    // progress.
    waiters->async([shared, serial] {
        serial->sync([] {});
        shared->syncReturned = true;
    });
    opener->async([shared] {
        shared->door.lock();
        // Changes the condition to the 1 that all the waiters ask for.
        shared->door.unlockWithCondition(1);
    });
    EXPECT_TRUE(
        tavrintest::waitUntil([&] { return shared->through.load() == count && shared->syncReturned.load(); }, 60000));
}

namespace {
// A message handler is a plain function without captures, so the count lives outside the test. It
// is atomic because Qt calls the handler on the thread that logs.
std::atomic<int> lockHeldWarnings { 0 };
void countLockHeldWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("while holding an object's lock")))
        ++lockHeldWarnings;
}
} // namespace

TEST(DispatchQueue, WaitingForTheMainThreadWhileHoldingALockIsReported)
{
    platform::Lockable object;
    lockHeldWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countLockHeldWarnings);
    std::atomic<bool> returned { false };
    std::thread worker([&] {
        // Waits for the main thread with no lock held and must not be reported. The same wait
        // inside synchronized must be, which makes exactly one warning.
        platform::mainQueue()->sync([] {});
        platform::synchronized(object, [] { platform::mainQueue()->sync([] {}); });
        returned = true;
    });
    // This wait runs the main thread's events, which the worker's two syncs depend on; joining
    // first would block them.
    const bool finished = tavrintest::waitUntil([&] { return returned.load(); });
    worker.join();
    // Put back after the join, when the worker can log nothing more.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(finished);
    EXPECT_EQ(lockHeldWarnings.load(), 1);
}

TEST(DispatchQueue, AfterSubmitsToTheQueueOnceTheDelayHasPassed)
{
    auto serial = DispatchQueue::create(QStringLiteral("test.after"));
    std::mutex mutex;
    std::vector<QString> order;
    const auto record = [&](const QString& what) {
        // Copies what, because the parameter is gone by the time the item runs. The suffix added
        // below shows whether it ran on the serial queue.
        return [&, what] {
            std::lock_guard<std::mutex> guard(mutex);
            order.push_back(what + (serial->isCurrent() ? QStringLiteral("@serial") : QStringLiteral("@elsewhere")));
        };
    };
    // Submitted in the reverse of the expected order, so the result must follow the delays and not
    // the calls. The negative delay counts as none.
    platform::after(0.3, serial, record(QStringLiteral("late")));
    platform::after(0.01, serial, record(QStringLiteral("soon")));
    platform::after(-1, serial, record(QStringLiteral("now")));

    // A plain bool is enough: the item that sets it and the check that reads it both run on the
    // main thread.
    bool onMain = false;
    platform::after(0.01, platform::mainQueue(), [&] { onMain = platform::isMainThread(); });

    ASSERT_TRUE(tavrintest::waitUntil([&] {
        // The serial queue's items append on another thread, so the size is read under the same
        // mutex.
        std::lock_guard<std::mutex> guard(mutex);
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<QString> { "now@serial", "soon@serial", "late@serial" }));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return onMain; }));

    // A missing queue is reported; the work still runs.
    std::atomic<bool> ran { false };
    platform::after(0, nullptr, [&] { ran = true; });
    EXPECT_TRUE(tavrintest::waitUntil([&] { return ran.load(); }));
}
