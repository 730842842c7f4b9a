/*
 * Checks that an operation queue calls its idle callbacks once, off the main thread, when no
 * operation is left. Gates hold operations open so that a test decides when the queue empties, and
 * counters record the calls. The main thread then polls those counters with waitUntil.
 */
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include "testHelpers.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Holds the threads that wait on it until opened.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // The condition also covers a gate opened before the wait, which returns at once instead
        // of missing the wake-up.
        m_opened.wait(lock, [&] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

struct IdleCalls {
    std::atomic<int> count { 0 };
    std::atomic<bool> onMainThread { false };
    std::function<void()> callback()
    {
        // The callback points at this object, which must stay alive until the call has run. The
        // thread flag is set before the count, so whoever sees the new count also sees the flag.
        return [this] {
            if (platform::isMainThread())
                onMainThread = true;
            ++count;
        };
    }
};

} // namespace

TEST(operationQueueIdle, emptyQueueCallsAtOnceOnBackgroundThread)
{
    platform::OperationQueue queue(QStringLiteral("idle.empty"));
    IdleCalls calls;
    queue.whenIdle(calls.callback());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return calls.count == 1; }));
    EXPECT_FALSE(calls.onMainThread);
}

TEST(operationQueueIdle, busyQueueCallsOnceWhenTheLastOperationEnds)
{
    platform::OperationQueue queue(QStringLiteral("idle.busy"));
    // With one operation at a time the second gate is reached only after the first ends, so a
    // count of 1 means just the second is left.
    queue.setMaxConcurrentOperationCount(1);
    Gate first;
    Gate second;
    queue.addOperationWithBlock([&] { first.wait(); });
    IdleCalls calls;
    queue.whenIdle(calls.callback());
    queue.whenIdle(calls.callback());
    // Added after the hook: waited for too.
    queue.addOperationWithBlock([&] { second.wait(); });

    first.open();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return queue.operationCount() == 1; }));
    // The first operation has ended but the later one is still held, so neither callback may have
    // run.
    EXPECT_EQ(calls.count, 0);
    second.open();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return calls.count == 2; }));
    EXPECT_FALSE(calls.onMainThread);

    // Each callback ran once: a later emptying calls nothing more.
    queue.addOperationWithBlock([] {});
    queue.waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    EXPECT_EQ(calls.count, 2);
}

TEST(operationQueueIdle, manyWaitersHoldNoPoolThread)
{
    platform::OperationQueue queue(QStringLiteral("idle.many"));
    Gate gate;
    queue.addOperationWithBlock([&] { gate.wait(); });
    IdleCalls calls;
    // Twice as many waiters as the pool has threads, so they could not all be blocked in it at
    // once.
    const int waiters = platform::sharedThreadPool()->maxThreadCount() * 2;
    for (int i = 0; i < waiters; ++i)
        queue.whenIdle(calls.callback());
    // With every waiter holding a thread, this block could never run.
    std::atomic<bool> otherWorkRan { false };
    platform::OperationQueue other(QStringLiteral("idle.other"));
    other.addOperationWithBlock([&] { otherWorkRan = true; });
    EXPECT_TRUE(tavrintest::waitUntil([&] { return otherWorkRan.load(); }));
    gate.open();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return calls.count == waiters; }));
}
