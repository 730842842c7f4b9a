/*
 * Drives an operation queue through its public calls and checks the width limit, dependencies,
 * suspension, cancelling, waiting and teardown. Timing is under the tests' control: held
 * operations keep executing until finish() is called, and the count of started ones shows what the
 * queue has let through. A check that something did not start first waits for the pool to be idle,
 * because a start still on its way to a worker would be missed. The thread pool and the main queue
 * are shared by the whole process, so a test has to drain or restore what it changes there.
 */
#include "platform/OperationQueue.h"
#include "platform/MainThread.h"
#include "platform/Operation.h"

#include "testHelpers.h"

#include <QString>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using platform::Operation;
using platform::OperationQueue;

namespace {

// An asynchronous operation that stays executing until finish() is called, from any thread.
class HeldOperation : public Operation {
public:
    bool isAsynchronous() const override { return true; }
    // Replaces the base start(), so the state changes are made here. A cancelled operation goes
    // straight to finished without executing, and started stays false, which lets countStarted()
    // tell it from one that ran.
    void start() override
    {
        if (isCancelled()) {
            setFinished(true);
            return;
        }
        // Stored before started, so a test that has seen started become true can read this flag.
        onMainThread = platform::isMainThread();
        // Must come before started is set. A test calls finish() as soon as it sees started, and
        // if that overtook this line the operation would end up finished and executing at once.
        setExecuting(true);
        started = true;
    }
    // Ends what start() began. Until this call the operation counts against the width of its queue
    // and stays a member, although start() has long returned and no worker is occupied by it.
    void finish()
    {
        setExecuting(false);
        setFinished(true);
    }
    // Atomic because the thread that runs start() writes it while the test thread polls it.
    std::atomic<bool> started { false };
    std::atomic<bool> onMainThread { false };
};

// The caller keeps these pointers, so the operations can be finished and examined after the queue
// has let go of them.
std::vector<std::shared_ptr<HeldOperation>> makeHeld(int count)
{
    std::vector<std::shared_ptr<HeldOperation>> operations;
    for (int i = 0; i < count; ++i)
        operations.push_back(std::make_shared<HeldOperation>());
    return operations;
}

// The flag is not reset by finish(), so this is the number of operations started so far, not the
// number executing now. With two finished and two executing it gives 4.
int countStarted(const std::vector<std::shared_ptr<HeldOperation>>& operations)
{
    int count = 0;
    for (const auto& operation : operations)
        count += operation->started ? 1 : 0;
    return count;
}

// Work handed to the pool has been picked up and has returned.
bool poolIsIdle()
{
    // A held operation does not keep the pool busy, since its start() returns at once. The pool
    // can therefore be idle while operations are still executing. The result is false when the
    // wait gives up.
    return tavrintest::waitUntil([] { return platform::sharedThreadPool()->activeThreadCount() == 0; });
}

} // namespace

TEST(OperationQueueTest, DefaultsAndName)
{
    OperationQueue queue(QStringLiteral("reader"));
    EXPECT_EQ(queue.name(), QStringLiteral("reader"));
    queue.setName(QStringLiteral("writer"));
    EXPECT_EQ(queue.name(), QStringLiteral("writer"));
    EXPECT_EQ(queue.maxConcurrentOperationCount(), OperationQueue::defaultMaxConcurrentOperationCount);
    EXPECT_FALSE(queue.isSuspended());
    EXPECT_EQ(queue.operationCount(), 0);
    queue.setMaxConcurrentOperationCount(-7);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), OperationQueue::defaultMaxConcurrentOperationCount);
    EXPECT_EQ(OperationQueue::mainQueue().maxConcurrentOperationCount(), 1);
    // The main queue keeps its width of 1 whatever is asked for, so this call leaves nothing to
    // restore for later tests.
    OperationQueue::mainQueue().setMaxConcurrentOperationCount(4);
    EXPECT_EQ(OperationQueue::mainQueue().maxConcurrentOperationCount(), 1);
}

TEST(OperationQueueTest, WidthLimitIsRespectedAndAsynchronousOperationsStayMembersUntilFinished)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    auto operations = makeHeld(5);
    for (const auto& operation : operations)
        queue.addOperation(operation);

    // Finishes the operations in the order they were added. With width 2 and five operations, the
    // expected started totals of the rounds are 2, 3, 4, 5 and 5; in the last round only one is
    // left, so min(2, 1) adds just 1.
    for (int finished = 0; finished < 5; ++finished) {
        const int expected = std::min(2, 5 - finished);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return countStarted(operations) == finished + expected; }));
        // The wait above ends the moment the total is reached. Letting the pool run dry gives a
        // surplus start the chance to show before the total is compared again.
        ASSERT_TRUE(poolIsIdle());
        EXPECT_EQ(countStarted(operations), finished + expected) << "never more than two at once";
        // Executing operations are still counted, so the number falls only through finish(): 5, 4,
        // 3, 2, 1.
        EXPECT_EQ(queue.operationCount(), 5 - finished);
        EXPECT_EQ(queue.operations().front(), operations[size_t(finished)]);
        operations[size_t(finished)]->finish();
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, RaisingTheWidthStartsWaitingOperations)
{
    OperationQueue queue;
    // A width of 0 lets nothing start, yet the queue accepts operations and keeps them waiting.
    queue.setMaxConcurrentOperationCount(0);
    auto operations = makeHeld(3);
    for (const auto& operation : operations)
        queue.addOperation(operation);
    ASSERT_TRUE(poolIsIdle());
    EXPECT_EQ(countStarted(operations), 0);

    // No add and no finish follows, so the change of width must itself start the waiting
    // operations. The default width has to admit at least three at a time.
    queue.setMaxConcurrentOperationCount(OperationQueue::defaultMaxConcurrentOperationCount);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return countStarted(operations) == 3; }));
    for (const auto& operation : operations)
        operation->finish();
    queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueueTest, DependenciesOrderTheWorkAcrossQueues)
{
    OperationQueue queue;
    OperationQueue other;
    std::mutex mutex;
    QString order;
    auto step = [&](QChar letter) {
        // The letter is copied because the parameter of step is gone when the block runs. The
        // mutex and the string are taken by reference and must outlive the operations, which the
        // wait at the end ensures.
        return [&, letter] {
            std::lock_guard lock(mutex);
            order += letter;
        };
    };
    auto a = std::make_shared<HeldOperation>();
    auto b = std::make_shared<Operation>();
    auto c = std::make_shared<Operation>();
    b->setCompletionBlock(step(QLatin1Char('b')));
    c->setCompletionBlock(step(QLatin1Char('c')));
    c->addDependency(b);
    b->addDependency(a);

    // Added in the reverse of the order they must run in, so a queue that went by insertion order
    // alone would not give "abc".
    queue.addOperation(c);
    queue.addOperation(b);
    other.addOperation(a);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return a->started.load(); }));
    ASSERT_TRUE(poolIsIdle());
    EXPECT_EQ(queue.operationCount(), 2) << "b and c wait for a, which runs on the other queue";
    EXPECT_FALSE(b->isExecuting() || b->isFinished());

    {
        // Appended before a finishes, because finishing a releases b, whose block may append at
        // once from another thread. The lock is dropped at the closing brace; held any longer, it
        // would block the completion blocks and the wait below would not end.
        std::lock_guard lock(mutex);
        order += QLatin1Char('a');
    }
    a->finish();
    queue.waitUntilAllOperationsAreFinished();
    std::lock_guard lock(mutex);
    // The letters b and c come from completion blocks, so this also requires that the wait does
    // not return before those blocks have run.
    EXPECT_EQ(order, QStringLiteral("abc"));
}

TEST(OperationQueueTest, SuspendedQueueStartsNothingUntilResumed)
{
    OperationQueue queue;
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    std::atomic<int> ran { 0 };
    for (int i = 0; i < 4; ++i)
        queue.addOperationWithBlock([&] { ++ran; });
    ASSERT_TRUE(poolIsIdle());
    EXPECT_EQ(ran, 0);
    // Suspension holds operations back without dropping them: the four are still members.
    EXPECT_EQ(queue.operationCount(), 4);

    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 4);
}

TEST(OperationQueueTest, CancelAllFinishesPendingOperationsWithoutRunningThem)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    auto running = std::make_shared<HeldOperation>();
    queue.addOperation(running);
    // Cancelling has to meet this operation while it executes. Caught earlier, it would be
    // finished without ever starting, and the checks on an executing operation would fail.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return running->started.load(); }));
    std::atomic<int> ran { 0 };
    // Belongs to no queue and is never started, so it cannot finish. The operation depending on it
    // can therefore end only by being cancelled.
    auto blocked = std::make_shared<HeldOperation>();
    auto dependent = std::make_shared<Operation>();
    dependent->addDependency(blocked);
    queue.addOperationWithBlock([&] { ++ran; });
    queue.addOperation(dependent);

    queue.cancelAllOperations();
    EXPECT_TRUE(running->isCancelled());
    EXPECT_TRUE(running->isExecuting()) << "cancelling an executing operation only sets its flag";
    // Cancelling did not end the held operation, so without this call the wait below would not
    // return.
    running->finish();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(dependent->isFinished()) << "a cancelled operation does not wait for its dependencies";
}

TEST(OperationQueueTest, CancelledOperationsInASuspendedQueueStayUntilResumed)
{
    OperationQueue queue;
    queue.setSuspended(true);
    std::atomic<int> ran { 0 };
    queue.addOperationWithBlock([&] { ++ran; });
    queue.cancelAllOperations();
    ASSERT_TRUE(poolIsIdle());
    // Cancelling alone does not take an operation out. It leaves by being finished, and a
    // suspended queue does not get that far.
    EXPECT_EQ(queue.operationCount(), 1);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 0);
}

TEST(OperationQueueTest, RefusesNullRepeatedAndFinishedOperations)
{
    OperationQueue queue;
    OperationQueue other;
    // Keeps the queued operation waiting. If it ran, it would be finished, and the other queue
    // would refuse it for that reason instead of for already having a queue.
    other.setSuspended(true);
    auto queued = std::make_shared<Operation>();
    other.addOperation(queued);
    auto finished = std::make_shared<Operation>();
    // Started by hand, without a queue. A plain operation is finished when start() returns.
    finished->start();

    queue.addOperation(nullptr);
    queue.addOperation(queued);
    queue.addOperation(finished);
    queue.addOperationWithBlock(nullptr);
    EXPECT_EQ(queue.operationCount(), 0);
    // A second add to the same queue is refused too, so the count stays at 1 instead of becoming
    // 2.
    other.addOperation(queued);
    EXPECT_EQ(other.operationCount(), 1);
    other.setSuspended(false);
    other.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueueTest, WaitOnAWorkerThreadWhileOperationsFinishOnOthers)
{
    OperationQueue queue;
    auto operations = makeHeld(8);
    for (const auto& operation : operations)
        queue.addOperation(operation);
    // Relies on the default width admitting eight operations at once. They need no eight workers,
    // because a held operation gives its thread back.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return countStarted(operations) == 8; }));

    std::atomic<bool> waited { false };
    // The waiter may begin before, during or after the finishes below, and has to return in each
    // case.
    std::thread waiter([&] {
        queue.waitUntilAllOperationsAreFinished();
        waited = true;
    });
    std::vector<std::thread> finishers;
    for (const auto& operation : operations)
        finishers.emplace_back([operation] { operation->finish(); });
    for (std::thread& finisher : finishers)
        finisher.join();
    // A missed wake-up would show here as a test that hangs, not as a failed check.
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, WaitOnTheMainThreadWhileOperationsFinishOnTheMainThread)
{
    OperationQueue queue;
    auto operation = std::make_shared<HeldOperation>();
    queue.addOperation(operation);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return operation->started.load(); }));
    // The finish is handed to the main thread, which is the one waiting.
    platform::postToMainThread([operation] { operation->finish(); });
    // The posted call can run only if this wait handles the events of the main thread. A wait that
    // merely blocked would be waiting for itself.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(operation->isFinished());
}

// The bounded wait gives up at its limit on either thread, with the loop of the main thread kept
// running; an operation that finishes meanwhile ends it early.
TEST(OperationQueueTest, BoundedWaitGivesUpAtItsLimitOrEndsWithTheQueue)
{
    OperationQueue queue;
    // An empty queue counts as finished, even with a limit of 0.
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinishedWithin(0));
    auto held = std::make_shared<HeldOperation>();
    queue.addOperation(held);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return held->started.load(); }));
    EXPECT_FALSE(queue.waitUntilAllOperationsAreFinishedWithin(50));
    // Starts as true so that the false checked below can come only from the worker's wait. It
    // needs no atomic, as join() orders the write before the read.
    bool onWorker = true;
    std::thread waiter([&] { onWorker = queue.waitUntilAllOperationsAreFinishedWithin(50); });
    waiter.join();
    EXPECT_FALSE(onWorker);
    // The finish is handed to the main thread, which is the one waiting; the limit is generous.
    platform::postToMainThread([held] { held->finish(); });
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinishedWithin(60000));
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, NoWorkIsLostUnderManyAddsFromManyThreads)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    std::atomic<int> ran { 0 };
    std::atomic<int> maxRunning { 0 };
    std::atomic<int> running { 0 };
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t) {
        adders.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // The block refers to counters in the frame of the test, so the queue must be
                // drained before that frame ends.
                queue.addOperationWithBlock([&] {
                    const int now = ++running;
                    int seen = maxRunning.load();
                    // Raises the recorded maximum without a lock. A failed exchange reloads seen,
                    // so the loop ends once this value is stored or another thread has stored one
                    // as high: with now 3 and seen 2, if another thread stores 4 first, seen
                    // becomes 4 and 3 is dropped.
                    while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) { }
                    ++ran;
                    --running;
                });
            }
        });
    }
    for (std::thread& adder : adders)
        adder.join();
    // Waits only after the adders are joined, because the queue can be empty for a moment between
    // two adds. Four threads with 500 blocks apiece make the 2000 expected below.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 2000);
    EXPECT_LE(maxRunning, 4);
}

TEST(OperationQueueTest, DestroyedQueueLetsItsOperationsFinish)
{
    auto operation = std::make_shared<HeldOperation>();
    std::atomic<int> ran { 0 };
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        queue.addOperation(operation);
        queue.addOperationWithBlock([&] { ++ran; });
        // Makes sure the queue goes away with one operation executing and, at width 1, the block
        // still waiting behind it.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return operation->started.load(); }));
    }
    // The queue object is gone by now, yet this finish must still start the waiting block. The
    // counter is declared outside the inner scope because the block runs after it.
    operation->finish();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return ran == 1; }));
}

// A queue keeps itself while it holds operations. An operation that can never start any more must not
// keep it: a held-back queue that goes, and a start the shared pool throws away unrun (its waiting work
// cleared as the program ends), let their operations go.
TEST(OperationQueueTest, OperationsThatCanNoLongerStartAreLetGo)
{
    auto held = std::make_shared<HeldOperation>();
    {
        OperationQueue queue;
        queue.setSuspended(true);
        queue.addOperation(held);
    }
    EXPECT_FALSE(held->started);
    // One owner means that only the pointer of this test is left.
    EXPECT_EQ(held.use_count(), 1) << "a suspended queue gone still holds its operation";

    // Earlier work has to be gone before the pool is narrowed, so that the task below gets the
    // only thread.
    ASSERT_TRUE(poolIsIdle());
    QThreadPool* pool = platform::sharedThreadPool();
    const int threads = pool->maxThreadCount();
    // With one thread, kept busy by the task below, the starts handed over by the queue stay in
    // the pool's waiting work, where clear() can drop them. Up to the restore below the checks are
    // EXPECT, not ASSERT, because an early return would leave the shared pool at one thread and
    // the task spinning.
    pool->setMaxThreadCount(1);
    std::atomic<bool> release { false };
    pool->start([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // One at a time: the start thrown away hands the next operation to the pool while it is cleared.
    const std::vector<std::shared_ptr<HeldOperation>> thrownAway = makeHeld(2);
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        for (const auto& operation : thrownAway)
            queue.addOperation(operation);
        pool->clear();
    }
    release = true;
    // Also keeps the release flag alive until the spinning task, which refers to it, has ended.
    EXPECT_TRUE(poolIsIdle());
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(countStarted(thrownAway), 0);
    for (const auto& operation : thrownAway)
        EXPECT_EQ(operation.use_count(), 1) << "a start thrown away unrun left its operation in the queue";
}

TEST(OperationQueueTest, MainQueueRunsOneAtATimeOnTheMainThread)
{
    OperationQueue& queue = OperationQueue::mainQueue();
    auto first = std::make_shared<HeldOperation>();
    std::atomic<bool> secondOnMainThread { false };
    std::atomic<bool> secondRan { false };
    std::atomic<bool> firstFinishedBeforeSecond { false };
    auto second = std::make_shared<Operation>();
    second->setCompletionBlock([&] {
        secondRan = true;
        secondOnMainThread = platform::isMainThread();
        firstFinishedBeforeSecond = first->isFinished();
    });
    // Adding from another thread shows that the place of execution comes from the queue and not
    // from the caller.
    std::thread([&] {
        queue.addOperation(first);
        queue.addOperation(second);
    }).join();

    ASSERT_TRUE(tavrintest::waitUntil([&] { return first->started.load(); }));
    // Gives a second operation that was wrongly let through the chance to run on this thread
    // before the checks.
    tavrintest::processEvents();
    EXPECT_TRUE(first->onMainThread);
    EXPECT_FALSE(secondRan) << "the main queue waits for its asynchronous operation to finish";
    EXPECT_EQ(queue.operationCount(), 2);

    // The finish comes from another thread, yet the second operation must still run on the main
    // thread. The wait that follows has to let it do so, and must end before the locals used by
    // its block go.
    std::thread([&] { first->finish(); }).join();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(secondRan);
    EXPECT_TRUE(secondOnMainThread);
    EXPECT_TRUE(firstFinishedBeforeSecond);
}
