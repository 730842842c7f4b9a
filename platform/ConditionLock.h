#pragma once

#include <QDeadlineTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// A lock that carries an integer condition: a thread can wait until the lock is free AND the
// condition has a given value, and sets the next value as it unlocks. The hand-shakes that wait
// for the user (a password, an overwrite answer) are built on it. Not recursive.
//
// Misuse is reported, never a crash: unlocking a lock the thread does not hold is refused, and
// taking a lock the thread already holds is reported before it waits.
class ConditionLock {
public:
    explicit ConditionLock(int condition = 0);
    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    int condition() const;

    void lock();
    // Returns false when the lock is not free.
    bool tryLock();
    // Returns false when the deadline passed before the lock was free.
    bool lockBeforeDate(QDeadlineTimer deadline);
    void unlock();

    void lockWhenCondition(int condition);
    bool tryLockWhenCondition(int condition);
    bool lockWhenConditionBeforeDate(int condition, QDeadlineTimer deadline);
    // Sets the condition and unlocks, waking the threads that wait for it.
    void unlockWithCondition(int condition);

private:
    bool acquire(bool anyCondition, int condition, QDeadlineTimer deadline, const char* method);
    bool release(const int* newCondition, const char* method);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_locked = false;
    std::thread::id m_owner;
    int m_condition;
};

} // namespace platform
