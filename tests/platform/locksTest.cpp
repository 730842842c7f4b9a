/*
 * Checks two locks: the recursive per-object lock taken through platform::synchronized, and a lock
 * that carries an integer condition. Whether a lock is free is probed from a second thread,
 * because a recursive lock lets its own holder in again and would prove nothing. The condition
 * lock is driven by naming the awaited value when locking and setting the next one when unlocking.
 * What a helper thread writes is read only after its join, or under the lock it has released.
 */
#include "platform/ConditionLock.h"
#include "platform/Lockable.h"

#include "testHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::ConditionLock;
using platform::Lockable;

namespace {

struct Counter : Lockable {
    // A plain int, not an atomic: increments that overlapped could be lost and leave the total
    // short.
    int value = 0;
};

} // namespace

TEST(Lockable, SynchronizedExcludesOtherThreadsAndIsRecursive)
{
    Counter counter;
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                // The outer call passes the object and the inner one its address, so both forms
                // must reach the same lock.
                platform::synchronized(counter, [&] {
                    // Taken again by the same thread: must not block.
                    platform::synchronized(&counter, [&] { ++counter.value; });
                });
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(counter.value, threads * rounds);
    // synchronized hands back what the section returns: 8 threads of 2000 rounds make 16000,
    // doubled to 32000.
    EXPECT_EQ(platform::synchronized(counter, [&] { return counter.value * 2; }), threads * rounds * 2);
}

TEST(Lockable, HeldLocksAreCountedPerThread)
{
    Counter a;
    Counter b;
    EXPECT_EQ(platform::heldObjectLocks(), 0);
    platform::synchronized(a, [&] {
        EXPECT_EQ(platform::heldObjectLocks(), 1);
        // Each acquisition counts, not each object: a, a again and b make 3.
        platform::synchronized(
            a, [&] { platform::synchronized(b, [&] { EXPECT_EQ(platform::heldObjectLocks(), 3); }); });
        int elsewhere = -1;
        // The new thread holds nothing, so it reads 0 while this one still holds a; the initial -1
        // shows that it ran.
        std::thread other([&] { elsewhere = platform::heldObjectLocks(); });
        other.join();
        EXPECT_EQ(elsewhere, 0);
    });
    EXPECT_EQ(platform::heldObjectLocks(), 0);
}

TEST(Lockable, AnExceptionReleasesTheLock)
{
    Counter counter;
    EXPECT_THROW(platform::synchronized(counter, [] { throw std::runtime_error("fails"); }), std::runtime_error);
    EXPECT_EQ(platform::heldObjectLocks(), 0);
    bool taken = false;
    std::thread other([&] {
        taken = counter.tryLock();
        if (taken)
            counter.unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(Lockable, ACopyHasALockOfItsOwn)
{
    Counter original;
    original.value = 7;
    original.lock();
    // Copied while the original is locked, so a copy that shared the lock or took over its held
    // state would fail the tryLock below.
    Counter copy = original;
    EXPECT_EQ(copy.value, 7);
    bool copyFree = false;
    bool originalFree = true;
    std::thread other([&] {
        copyFree = copy.tryLock();
        if (copyFree)
            copy.unlock();
        originalFree = original.tryLock();
    });
    other.join();
    original.unlock();
    EXPECT_TRUE(copyFree);
    EXPECT_FALSE(originalFree);
}

TEST(Lockable, ANullObjectRunsTheSectionUnguarded)
{
    int ran = 0;
    // The cast selects the pointer form; with no object there is no lock to take, yet the section
    // still runs once.
    platform::synchronized(static_cast<const Lockable*>(nullptr), [&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(ConditionLock, HandShakeWithTheUserAcrossThreads)
{
    // The worker asks a question and waits for the answer; the main thread plays the user.
    enum { idle = 0, asking = 1, answered = 2 };
    ConditionLock handShake(idle);
    QString question;
    QString answer;
    QString workerGot;
    std::thread worker([&] {
        handShake.lockWhenCondition(idle);
        question = QStringLiteral("password for archive.cbz?");
        handShake.unlockWithCondition(asking);

        handShake.lockWhenCondition(answered);
        workerGot = answer;
        handShake.unlockWithCondition(idle);
    });

    handShake.lockWhenCondition(asking);
    EXPECT_EQ(question, QStringLiteral("password for archive.cbz?"));
    answer = QStringLiteral("secret");
    handShake.unlockWithCondition(answered);

    // The condition is answered by now, so idle can only be the worker's second one, set after it
    // copied the answer.
    handShake.lockWhenCondition(idle);
    EXPECT_EQ(workerGot, QStringLiteral("secret"));
    EXPECT_EQ(handShake.condition(), idle);
    handShake.unlock();
    worker.join();
}

TEST(ConditionLock, TriesAndDeadlines)
{
    ConditionLock lock(3);
    EXPECT_FALSE(lock.tryLockWhenCondition(4));
    // Nothing sets the condition to 4, so the wait ends at its 20 ms deadline and returns false.
    EXPECT_FALSE(lock.lockWhenConditionBeforeDate(4, QDeadlineTimer(20)));
    EXPECT_TRUE(lock.tryLockWhenCondition(3));

    // Held: nobody else gets it, whatever the condition.
    bool otherGot = true;
    bool otherGotBeforeDate = true;
    std::thread other([&] {
        otherGot = lock.tryLock();
        otherGotBeforeDate = lock.lockBeforeDate(QDeadlineTimer(20));
    });
    other.join();
    EXPECT_FALSE(otherGot);
    EXPECT_FALSE(otherGotBeforeDate);

    lock.unlockWithCondition(9);
    EXPECT_EQ(lock.condition(), 9);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(ConditionLock, UnlockingALockTheThreadDoesNotHoldIsRefused)
{
    ConditionLock lock(1);
    lock.unlockWithCondition(5); // not held at all
    EXPECT_EQ(lock.condition(), 1);

    lock.lock();
    std::thread other([&] {
        lock.unlockWithCondition(6); // held by the test thread
        lock.unlock();
    });
    other.join();
    EXPECT_EQ(lock.condition(), 1);
    // Starts true, so only a refused tryLock turns it false; that shows neither foreign unlock
    // above released the lock.
    bool otherGot = true;
    std::thread probe([&] { otherGot = lock.tryLock(); });
    probe.join();
    EXPECT_FALSE(otherGot);
    lock.unlockWithCondition(2);
    EXPECT_EQ(lock.condition(), 2);
}
