/*
 * Checks an operation whose work callback is handed a done callback and which stays executing
 * until done is called, from whatever thread. Starting runs the work callback, done leads to
 * completeJob(), and completing announces the new state and releases the work callback. The
 * helpers make that path visible: one logs the announcements in order, one holds done back so that
 * a test can pick the moment to call it, and a subclass counts completions. Some tests start the
 * operation directly, to see its state as start() returns; others go through a queue, to see when
 * the queue lets it go. Waits on a condition come before checks that depend on another thread's
 * progress.
 */
#include "defaultAsyncBlockOperation.h"

#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include "testHelpers.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
extern const double tavoDefaultOperationVersionNumber;
extern const unsigned char tavoDefaultOperationVersionString[];
}

using platform::Operation;
using platform::OperationQueue;

namespace {

// Records announced changes of "isFinished" and "isExecuting" as "key=value", in order. Shared with
// the observers, because an operation's last announcements may come after a queue has dropped it.
class ChangeLog {
public:
    // Registers one observer per key. Each holds its own reference to the log, so the log lives as
    // long as any observer does, even if the test drops its pointer.
    static std::shared_ptr<ChangeLog> watch(Operation& operation)
    {
        auto log = std::make_shared<ChangeLog>();
        for (const char* key : { "isFinished", "isExecuting" }) {
            operation.observe(QString::fromLatin1(key), [log](Operation& changed, const QString& k) {
                // The logged value is read back from the operation while the change is being
                // announced, so an entry shows what an observer would see at that moment.
                const bool value = k == QLatin1String("isFinished") ? changed.isFinished() : changed.isExecuting();
                std::lock_guard lock(log->m_mutex);
                log->m_entries << k + (value ? QStringLiteral("=YES") : QStringLiteral("=NO"));
            });
        }
        return log;
    }
    QStringList entries() const
    {
        // Announcements may arrive on another thread, so callers get a copy made under the lock.
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    int count(const QString& entry) const { return int(entries().count(entry)); }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// Keeps the done callback a work callback was given, so the test decides when (and how often) to call it.
struct HeldDone {
    // The returned callback captures this, so a HeldDone must outlive any run of it. The tests
    // declare it before the operation or queue that uses it, and it is therefore destroyed after
    // them.
    defaultAsyncBlockOperation::asyncBlock work()
    {
        return [this](defaultAsyncBlockOperation::doneBlock done) {
            std::lock_guard lock(mutex);
            held = std::move(done);
            // Counted under the same lock that stores the callback: once runCount() is 1, done()
            // gives a callback that can be called.
            ++runs;
        };
    }
    defaultAsyncBlockOperation::doneBlock done() const
    {
        std::lock_guard lock(mutex);
        // Returns a copy, so the caller invokes it with the lock released and whatever completing
        // sets off does not run under this mutex.
        return held;
    }
    int runCount() const
    {
        std::lock_guard lock(mutex);
        return runs;
    }

    mutable std::mutex mutex;
    defaultAsyncBlockOperation::doneBlock held;
    int runs = 0;
};

// With no active thread in the shared pool, any work callback that ran there has returned. What is
// still executing then is waiting for its done callback and occupies no thread.
bool poolIsIdle()
{
    return tavrintest::waitUntil([] { return platform::sharedThreadPool()->activeThreadCount() == 0; });
}

// A subclass that stops its own work when completed, as the program's operations do.
class CountingSubclass : public defaultAsyncBlockOperation {
public:
    explicit CountingSubclass(asyncBlock block)
        : defaultAsyncBlockOperation(std::move(block))
    { }
    void completeJob() override
    {
        // Counts every call, including repeated ones; that the inherited part acts only once has
        // to be read from the announcements.
        ++completeCalls;
        defaultAsyncBlockOperation::completeJob();
    }
    std::atomic<int> completeCalls { 0 };
};

} // namespace

TEST(defaultAsyncBlockOperationTest, ExportsItsVersionSymbols)
{
    EXPECT_EQ(tavoDefaultOperationVersionNumber, 1.0);
    EXPECT_STREQ(reinterpret_cast<const char*>(tavoDefaultOperationVersionString),
        "@(#)PROGRAM:tavoDefaultOperation  PROJECT:tavoDefaultOperation-1\n");
}

TEST(defaultAsyncBlockOperationTest, NewOperationIsReadyAndAsynchronous)
{
    auto operation = defaultAsyncBlockOperation::create([](auto done) { done(); });
    EXPECT_TRUE(operation->isReady());
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_FALSE(operation->isFinished());
    EXPECT_TRUE(operation->isAsynchronous());
    EXPECT_TRUE(operation->runBlock());
}

TEST(defaultAsyncBlockOperationTest, PrepareBlockIgnoresANullBlock)
{
    int which = 0;
    auto operation = std::make_shared<defaultAsyncBlockOperation>([&](auto done) {
        which = 1;
        done();
    });
    // Null must leave the first callback in place, where a real block replaces it. Only the
    // replacement runs, so which ends at 2.
    operation->prepareBlock(nullptr);
    EXPECT_TRUE(operation->runBlock());
    operation->prepareBlock([&](auto done) {
        which = 2;
        done();
    });
    operation->start();
    EXPECT_EQ(which, 2);
}

TEST(defaultAsyncBlockOperationTest, NilCallbackFinishesAtOnceWithoutExecuting)
{
    // With no callback there is nothing to wait for: the operation never announces
    // "isExecuting=YES", though "isExecuting=NO" still follows the finish.
    auto operation = defaultAsyncBlockOperation::create(nullptr);
    const auto log = ChangeLog::watch(*operation);
    OperationQueue queue;
    queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(operation->isFinished());
    // The queue lets go at "isFinished"; the last announcement follows on the finishing thread.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return log->entries().size() == 2; }));
    EXPECT_EQ(log->entries(), QStringList({ "isFinished=YES", "isExecuting=NO" }));
}

TEST(defaultAsyncBlockOperationTest, CancelledBeforeStartFinishesWithoutCallingItsCallback)
{
    std::atomic<bool> called { false };
    auto operation = defaultAsyncBlockOperation::create([&](auto done) {
        called = true;
        done();
    });
    const auto log = ChangeLog::watch(*operation);
    OperationQueue queue;
    // The suspended queue holds the operation back, so the cancel is sure to land before the
    // start.
    queue.setSuspended(true);
    queue.addOperation(operation);
    operation->cancel();
    queue.setSuspended(false);
    // A cancelled operation must still finish, or this wait would never end.
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_FALSE(called);
    EXPECT_TRUE(operation->isFinished());
    // Counts single entries and does not compare the whole log, because the closing
    // "isExecuting=NO" may still be on its way when the wait returns.
    EXPECT_EQ(log->count(QStringLiteral("isFinished=YES")), 1);
    EXPECT_EQ(log->count(QStringLiteral("isExecuting=YES")), 0);
    EXPECT_FALSE(operation->runBlock()) << "completing releases the callback";
}

TEST(defaultAsyncBlockOperationTest, SynchronousDoneLeavesTheOperationFinishedWhenStartReturns)
{
    auto operation = defaultAsyncBlockOperation::create([](auto done) { done(); });
    const auto log = ChangeLog::watch(*operation);
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    // The start announces both keys, "isFinished=NO" among them although that value was NO
    // already; completing then announces both again, finished first.
    EXPECT_EQ(log->entries(), QStringList({ "isFinished=NO", "isExecuting=YES", "isFinished=YES", "isExecuting=NO" }));

    std::atomic<int> runs { 0 };
    OperationQueue queue;
    for (int i = 0; i < 3; ++i)
        queue.addOperation(defaultAsyncBlockOperation::create([&](auto done) {
            ++runs;
            done();
        }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs, 3);
}

TEST(defaultAsyncBlockOperationTest, DoneFromAnotherThreadFinishesTheOperationOnTheQueue)
{
    std::vector<std::thread> workers;
    std::mutex mutex;
    OperationQueue queue;
    // Six operations on a width of two: later ones can start only when done calls from the worker
    // threads have freed a place.
    queue.setMaxConcurrentOperationCount(2);
    for (int i = 0; i < 6; ++i) {
        queue.addOperation(defaultAsyncBlockOperation::create([&](auto done) {
            // Two callbacks can run at once, and both append to workers.
            std::lock_guard lock(mutex);
            workers.emplace_back([done] { done(); });
        }));
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
    // A new thread can call done before emplace_back has returned, so the wait may end while the
    // last callback is still inside the vector. Taking the lock waits for that callback to let go.
    std::lock_guard lock(mutex);
    EXPECT_EQ(workers.size(), 6u);
    for (std::thread& worker : workers)
        worker.join();
}

TEST(defaultAsyncBlockOperationTest, NeverDoneOperationBlocksAWidthOneQueue)
{
    HeldDone held;
    auto stuck = defaultAsyncBlockOperation::create(held.work());
    std::atomic<bool> nextRan { false };
    auto next = defaultAsyncBlockOperation::create([&](auto done) {
        nextRan = true;
        done();
    });
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    queue.addOperation(stuck);
    queue.addOperation(next);

    ASSERT_TRUE(tavrintest::waitUntil([&] { return held.runCount() == 1; }));
    // Without this, next might simply not have had its turn yet. Now the callback of stuck has
    // returned and its thread is free, so only the width of one keeps next from running.
    ASSERT_TRUE(poolIsIdle());
    EXPECT_TRUE(stuck->isExecuting());
    EXPECT_FALSE(stuck->isFinished());
    EXPECT_FALSE(nextRan);
    EXPECT_EQ(queue.operationCount(), 2);

    held.done()();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(nextRan);
}

TEST(defaultAsyncBlockOperationTest, DoneAfterReleaseDoesNothing)
{
    HeldDone held;
    std::weak_ptr<defaultAsyncBlockOperation> weak;
    {
        // Started without a queue, so this local pointer is the only owner and the operation is
        // gone at the end of the scope.
        auto operation = defaultAsyncBlockOperation::create(held.work());
        weak = operation;
        operation->start();
        EXPECT_TRUE(operation->isExecuting());
    }
    EXPECT_TRUE(weak.expired()) << "the done callback does not keep its operation alive";
    held.done()();
    held.done()();
}

TEST(defaultAsyncBlockOperationTest, SecondDoneIsANoOp)
{
    HeldDone held;
    auto operation = std::make_shared<CountingSubclass>(held.work());
    const auto log = ChangeLog::watch(*operation);
    std::atomic<int> completions { 0 };
    operation->setCompletionBlock([&] { ++completions; });
    OperationQueue queue;
    queue.addOperation(operation);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return held.runCount() == 1; }));

    // Both calls race from two threads; exactly one completes the job.
    const defaultAsyncBlockOperation::doneBlock done = held.done();
    std::thread first(done);
    std::thread second(done);
    first.join();
    second.join();
    queue.waitUntilAllOperationsAreFinished();
    done();

    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    // The count stays at 1 because a second done does not even reach completeJob(); it is not
    // merely ignored by the inherited part.
    EXPECT_EQ(operation->completeCalls, 1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(log->count(QStringLiteral("isFinished=YES")), 1);
    // Both threads are joined by now, so every announcement has been made and this count is final.
    EXPECT_EQ(log->count(QStringLiteral("isExecuting=NO")), 1);
}

TEST(defaultAsyncBlockOperationTest, DoneAfterASubclassCompletedItselfIsANoOp)
{
    HeldDone held;
    auto operation = std::make_shared<CountingSubclass>(held.work());
    const auto log = ChangeLog::watch(*operation);
    operation->start();
    operation->completeJob();
    held.done()();
    operation->completeJob();
    EXPECT_TRUE(operation->isFinished());
    // The two are the direct calls; the done call between them adds none, or this would be 3.
    EXPECT_EQ(operation->completeCalls, 2) << "the override runs, the inherited part only once";
    EXPECT_EQ(log->count(QStringLiteral("isFinished=YES")), 1);
}

TEST(defaultAsyncBlockOperationTest, CancellingAnExecutingOperationOnlySetsTheFlag)
{
    HeldDone held;
    auto operation = defaultAsyncBlockOperation::create(held.work());
    OperationQueue queue;
    queue.addOperation(operation);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return held.runCount() == 1; }));
    queue.cancelAllOperations();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(operation->isExecuting());
    // The queue keeps a cancelled operation that is already executing, and lets it go only after
    // done has been called.
    EXPECT_EQ(queue.operationCount(), 1);
    held.done()();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(operation->isFinished());
}

TEST(defaultAsyncBlockOperationTest, CompletingReleasesTheCallbackAndWhatItHolds)
{
    auto payload = std::make_shared<int>(7);
    std::weak_ptr<int> weakPayload = payload;
    HeldDone held;
    // The callback owns a reference to the payload; once the test resets its own, this is the only
    // one left, so weakPayload shows whether the callback still exists.
    auto operation = defaultAsyncBlockOperation::create([payload, work = held.work()](auto done) { work(done); });
    payload.reset();
    operation->start();
    EXPECT_FALSE(weakPayload.expired());
    held.done()();
    // The operation itself is still alive here, so it was the completion that released the
    // callback, not the destructor.
    EXPECT_TRUE(weakPayload.expired());
    EXPECT_EQ(held.runCount(), 1);
}

TEST(defaultAsyncBlockOperationTest, StartsOnlyOnce)
{
    HeldDone held;
    auto operation = defaultAsyncBlockOperation::create(held.work());
    operation->start();
    // Comes while the operation is still executing, with done held back, and must not run the
    // callback again.
    operation->start();
    EXPECT_EQ(held.runCount(), 1);
    held.done()();
}

TEST(defaultAsyncBlockOperationTest, RunsOnTheMainQueue)
{
    std::atomic<bool> onMain { false };
    std::thread worker;
    auto operation = defaultAsyncBlockOperation::create([&](auto done) {
        onMain = platform::isMainThread();
        // Done is called off the main thread, so the operation starts on main and is finished from
        // elsewhere.
        worker = std::thread(done);
    });
    OperationQueue::mainQueue().addOperation(operation);
    // The test waits on the thread that must also run the operation, so this call has to carry out
    // main-queue work while it waits.
    OperationQueue::mainQueue().waitUntilAllOperationsAreFinished();
    // The thread object was assigned inside the callback on the main thread, so it is complete by
    // the time the wait returns and can be joined.
    worker.join();
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(operation->isFinished());
}
