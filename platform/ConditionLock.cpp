/*
 * Builds an owned lock with a condition value out of a mutex and a condition variable. The mutex
 * is held only while the fields are read or changed; m_locked and m_owner represent the lock that
 * callers hold. Every locking method goes through acquire() and every unlocking one through
 * release().
 */
#include "platform/ConditionLock.h"

#include "platform/DispatchQueue.h"

#include <QtDebug>

#include <chrono>

namespace platform {

ConditionLock::ConditionLock(int condition)
    : m_condition(condition)
{ }

int ConditionLock::condition() const
{
    // A snapshot: unless the caller holds the lock, another thread may change the value right
    // after.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_condition;
}

void ConditionLock::lock()
{
    acquire(true, 0, QDeadlineTimer(QDeadlineTimer::Forever), "lock");
}

bool ConditionLock::tryLock()
{
    return acquire(true, 0, QDeadlineTimer(0), "tryLock");
}

bool ConditionLock::lockBeforeDate(QDeadlineTimer deadline)
{
    return acquire(true, 0, deadline, "lockBeforeDate");
}

void ConditionLock::unlock()
{
    release(nullptr, "unlock");
}

void ConditionLock::lockWhenCondition(int condition)
{
    acquire(false, condition, QDeadlineTimer(QDeadlineTimer::Forever), "lockWhenCondition");
}

bool ConditionLock::tryLockWhenCondition(int condition)
{
    return acquire(false, condition, QDeadlineTimer(0), "tryLockWhenCondition");
}

bool ConditionLock::lockWhenConditionBeforeDate(int condition, QDeadlineTimer deadline)
{
    return acquire(false, condition, deadline, "lockWhenConditionBeforeDate");
}

void ConditionLock::unlockWithCondition(int condition)
{
    release(&condition, "unlockWithCondition");
}

bool ConditionLock::acquire(bool anyCondition, int condition, QDeadlineTimer deadline, const char* method)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // Only a warning: a try then returns false, a timed call waits out its deadline, and lock()
    // waits for good, since release() accepts nobody but the owner.
    if (m_locked && m_owner == std::this_thread::get_id())
        qWarning("ConditionLock>%s: the calling thread already holds this lock, which is not recursive", method);
    const auto canTake = [&] { return !m_locked && (anyCondition || m_condition == condition); };
    if (canTake()) {
        m_locked = true;
        m_owner = std::this_thread::get_id();
        return true;
    }
    // The try methods pass a deadline of 0, which has already expired, so they end here without
    // waiting.
    if (deadline.hasExpired())
        return false;
    BlockedPoolThreadScope blocked;
    if (deadline.isForever()) {
        m_changed.wait(guard, canTake);
    } else {
        // A fixed end time keeps early wake-ups from lengthening the wait. The predicate is
        // checked once more at the end, so a lock freed just in time is still taken.
        const auto until
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime()));
        if (!m_changed.wait_until(guard, until, canTake))
            return false;
    }
    m_locked = true;
    m_owner = std::this_thread::get_id();
    return true;
}

bool ConditionLock::release(const int* newCondition, const char* method)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    if (!m_locked || m_owner != std::this_thread::get_id()) {
        qWarning("ConditionLock>%s: the calling thread does not hold the lock; refused", method);
        return false;
    }
    // Changed under the same mutex hold that frees the lock, so no waiter sees it free with the
    // old condition. Plain unlock() passes null and keeps the value.
    if (newCondition)
        m_condition = *newCondition;
    m_locked = false;
    m_owner = std::thread::id();
    guard.unlock();
    // Every waiter rechecks: only those waiting for this condition (or for any) may go on.
    m_changed.notify_all();
    return true;
}

} // namespace platform
