/*
 * Checks a single operation without a queue: its start, cancel and finish steps, the changes it
 * announces, its dependencies and its observers. The tests call start() by hand, so readiness and
 * refusal can be seen step by step. One helper counts calls of main() on the synchronous path,
 * another stays executing until told to finish, and a log turns announcements into text whose
 * order can be compared. Most of it runs on one thread, where an announcement is expected to have
 * been delivered by the time the call that caused it returns.
 */
#include "platform/Operation.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using platform::Operation;

namespace {

// Records every announced change as "key=value" in order.
class ChangeLog {
public:
    // The observers hold a plain pointer to this log and are not removed again, so a watched
    // operation must announce nothing more once the log is gone.
    void watch(Operation& operation, const QStringList& keys)
    {
        for (const QString& key : keys)
            operation.observe(key, [this](Operation& changed, const QString& k) { record(changed, k); });
    }
    QStringList entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    // The value is not part of the announcement; it is read back from the operation during
    // delivery. The log therefore shows what an observer sees when it asks, and a change announced
    // before it took effect would appear with the old value.
    void record(Operation& operation, const QString& key)
    {
        bool value = false;
        if (key == QLatin1String("isFinished"))
            value = operation.isFinished();
        else if (key == QLatin1String("isExecuting"))
            value = operation.isExecuting();
        else if (key == QLatin1String("isCancelled"))
            value = operation.isCancelled();
        else if (key == QLatin1String("isReady"))
            value = operation.isReady();
        // Taken only after the getters have returned, so no call into the operation is made with
        // this lock held.
        std::lock_guard lock(m_mutex);
        m_entries << key + (value ? QStringLiteral("=YES") : QStringLiteral("=NO"));
    }

    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// Overrides main() only, which leaves the state changes to the base start().
class CountingOperation : public Operation {
public:
    void main() override { ++mainCalls; }
    std::atomic<int> mainCalls { 0 };
};

// Finishes only when told to, from whatever thread tells it.
class ManualAsyncOperation : public Operation {
public:
    bool isAsynchronous() const override { return true; }
    // Does not look at isReady(), unlike the base start(), so the tests use it for operations
    // without dependencies of their own.
    void start() override
    {
        if (isCancelled()) {
            setFinished(true);
            return;
        }
        setExecuting(true);
    }
    void finish()
    {
        // The same order as the synchronous path announces: executing ends first, then finished is
        // set. Observers of the finish thus find the operation no longer executing.
        setExecuting(false);
        setFinished(true);
    }
};

const QStringList allKeys = { QStringLiteral("isFinished"), QStringLiteral("isExecuting"),
    QStringLiteral("isCancelled"), QStringLiteral("isReady") };

} // namespace

TEST(OperationTest, SynchronousOperationRunsMainAndAnnouncesEachStep)
{
    auto operation = std::make_shared<CountingOperation>();
    ChangeLog log;
    log.watch(*operation, allKeys);
    EXPECT_TRUE(operation->isReady());
    EXPECT_FALSE(operation->isAsynchronous());

    operation->start();

    EXPECT_EQ(operation->mainCalls, 1);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    // No isReady entry appears, because the operation was ready from the beginning and that did
    // not change.
    EXPECT_EQ(log.entries(), QStringList({ "isExecuting=YES", "isExecuting=NO", "isFinished=YES" }));

    operation->start();
    EXPECT_EQ(operation->mainCalls, 1) << "a finished operation does not run again";
}

TEST(OperationTest, CancelledBeforeStartFinishesWithoutRunning)
{
    auto operation = std::make_shared<CountingOperation>();
    ChangeLog log;
    log.watch(*operation, allKeys);

    operation->cancel();
    // The repeat must be silent: the log below holds isCancelled once.
    operation->cancel();
    operation->start();

    EXPECT_EQ(operation->mainCalls, 0);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(operation->isFinished());
    // Cancelling announces isReady even though the operation was ready before. There is no
    // isExecuting entry, as the operation goes from waiting straight to finished.
    EXPECT_EQ(log.entries(), QStringList({ "isCancelled=YES", "isReady=YES", "isFinished=YES" }));
}

TEST(OperationTest, CancellingAFinishedOperationChangesNothing)
{
    auto operation = std::make_shared<CountingOperation>();
    operation->start();
    operation->cancel();
    EXPECT_FALSE(operation->isCancelled());
}

TEST(OperationTest, CompletionBlockRunsOnceOnTheFinishingThread)
{
    auto operation = std::make_shared<ManualAsyncOperation>();
    std::atomic<int> calls { 0 };
    std::thread::id completionThread;
    // The pointer is captured by reference. A copy would make the operation own itself through its
    // block until the block is released.
    operation->setCompletionBlock([&] {
        ++calls;
        completionThread = std::this_thread::get_id();
        EXPECT_TRUE(operation->isFinished());
    });
    operation->start();
    EXPECT_EQ(calls, 0);

    std::thread finisher([&] { operation->finish(); });
    // Read before join(), because a joined thread no longer has its id.
    const std::thread::id finisherId = finisher.get_id();
    finisher.join();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(completionThread, finisherId);
    EXPECT_FALSE(operation->completionBlock()) << "the block is released once it has run";
}

TEST(OperationTest, DependencyMakesReadyOnlyWhenItFinishes)
{
    auto first = std::make_shared<ManualAsyncOperation>();
    auto second = std::make_shared<CountingOperation>();
    second->addDependency(first);
    // Adding the same dependency twice keeps one entry, and the finish of that dependency must be
    // announced once, not twice.
    second->addDependency(first);
    ChangeLog log;
    log.watch(*second, { QStringLiteral("isReady") });

    EXPECT_EQ(second->dependencies().size(), 1);
    EXPECT_FALSE(second->isReady());
    // The refusal leaves no trace: the same operation is started again below, once it is ready,
    // and then runs.
    second->start();
    EXPECT_EQ(second->mainCalls, 0) << "an operation that is not ready refuses to start";

    first->start();
    EXPECT_FALSE(second->isReady());
    // The dependent hears of this finish directly, so it is ready when the call returns.
    first->finish();
    EXPECT_TRUE(second->isReady());
    EXPECT_EQ(log.entries(), QStringList({ "isReady=YES" }));
    second->start();
    EXPECT_EQ(second->mainCalls, 1);
}

TEST(OperationTest, RemovingTheLastDependencyMakesReady)
{
    auto first = std::make_shared<ManualAsyncOperation>();
    auto second = std::make_shared<CountingOperation>();
    second->addDependency(first);
    ChangeLog log;
    log.watch(*second, { QStringLiteral("isReady") });

    second->removeDependency(first);
    EXPECT_TRUE(second->dependencies().isEmpty());
    EXPECT_EQ(log.entries(), QStringList({ "isReady=YES" }));

    first->start();
    first->finish();
    // Finishing the former dependency must not announce readiness a second time, so the single
    // entry from the removal remains.
    EXPECT_EQ(log.entries().size(), 1) << "a removed dependency is no longer heard";
}

TEST(OperationTest, CancelledOperationIsReadyDespiteUnfinishedDependency)
{
    auto first = std::make_shared<ManualAsyncOperation>();
    auto second = std::make_shared<CountingOperation>();
    second->addDependency(first);
    second->cancel();
    EXPECT_TRUE(second->isReady());
    // The dependency is still unfinished, but cancelling has made the operation ready. The start
    // is therefore accepted, and finishes it without calling main().
    second->start();
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(second->mainCalls, 0);
}

TEST(OperationTest, RefusesNullSelfAndCyclicDependencies)
{
    auto a = std::make_shared<CountingOperation>();
    auto b = std::make_shared<CountingOperation>();
    auto c = std::make_shared<CountingOperation>();
    // Builds the chain c, b, a, in which a depends on nothing. Making a depend on b would close a
    // loop of two, and on c a loop of three, which is found only by following the chain.
    b->addDependency(a);
    c->addDependency(b);

    struct Case {
        const char* name;
        std::shared_ptr<Operation> target;
        std::shared_ptr<Operation> dependency;
    };
    const Case cases[] = {
        { "null", a, nullptr },
        { "self", a, a },
        { "direct cycle", a, b },
        { "indirect cycle", a, c },
    };
    for (const Case& item : cases) {
        item.target->addDependency(item.dependency);
        // Refusal leaves the list of a empty, so one case does not affect the next.
        EXPECT_TRUE(item.target->dependencies().isEmpty()) << item.name;
    }
    EXPECT_TRUE(a->isReady());
}

TEST(OperationTest, ObserversMayRemoveThemselvesAndOthersDuringDelivery)
{
    auto operation = std::make_shared<CountingOperation>();
    int firstCalls = 0;
    int secondCalls = 0;
    int thirdCalls = 0;
    Operation::ObserverToken first = 0;
    Operation::ObserverToken third = 0;
    // The token is captured by reference because observe() returns it only after the block has
    // been made. It is set by the time start() delivers the first change.
    first = operation->observe(QStringLiteral("isExecuting"), [&](Operation& o, const QString&) {
        ++firstCalls;
        o.removeObserver(first);
    });
    // Registered before the third observer, so it removes that one within the same delivery. On
    // the second change it removes the same token again, which must do no harm.
    operation->observe(QStringLiteral("isExecuting"), [&](Operation& o, const QString&) {
        ++secondCalls;
        o.removeObserver(third);
    });
    third = operation->observe(QStringLiteral("isExecuting"), [&](Operation&, const QString&) { ++thirdCalls; });

    // Announces isExecuting twice, on entering and on leaving. Hence one call for the observer
    // that removes itself, two for the one that stays and none for the third.
    operation->start();

    EXPECT_EQ(firstCalls, 1) << "removed itself after the first change";
    EXPECT_EQ(secondCalls, 2);
    EXPECT_EQ(thirdCalls, 0) << "removed by an earlier observer before its turn";
    // A null block is not registered. The token 0 says so, and it is also the starting value of
    // the variables above.
    EXPECT_EQ(operation->observe(QStringLiteral("isFinished"), nullptr), 0u);
}

TEST(OperationTest, DependentOutlivedByDependencyStopsListening)
{
    auto first = std::make_shared<ManualAsyncOperation>();
    {
        auto second = std::make_shared<CountingOperation>();
        second->addDependency(first);
    }
    first->start();
    // The dependent is already destroyed. Had its observer stayed on the dependency, this finish
    // would call into an object that is gone.
    first->finish();
    EXPECT_TRUE(first->isFinished());
}
