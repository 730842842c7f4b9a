#pragma once

#include <QRecursiveMutex>

#include <mutex>
#include <type_traits>
#include <utility>

namespace platform {

// The lock every object of a class carries, taken with `synchronized`: a recursive mutex, so a
// thread that holds it may take it again. Derive from it (or hold one as a member) to make an
// object lockable. A copy gets a lock of its own: the lock guards an object, not its value.
class Lockable {
public:
    Lockable() = default;
    Lockable(const Lockable&) { }
    Lockable& operator=(const Lockable&) { return *this; }
    virtual ~Lockable();

    void lock() const;
    void unlock() const;
    bool tryLock(int timeoutMs = 0) const;

    // The mutex itself, for Qt lockers; locks taken through it are not counted by heldObjectLocks().
    QRecursiveMutex& objectMutex() const { return m_mutex; }

private:
    mutable QRecursiveMutex m_mutex;
};

// Reports a synchronized section asked for with no object: it then runs unguarded.
void reportUnguardedSection(const char* where);

// How many object locks the calling thread holds (a lock taken again counts again). Waits for
// the main thread check it: waiting for the main thread while holding one breaks the thread rule.
int heldObjectLocks();

// Runs fn holding obj's lock and returns what fn returns; the lock is released also when fn
// ends by an exception. With a null object fn runs without a lock, and that is reported.
template <class F> decltype(auto) synchronized(const Lockable* obj, F&& fn)
{
    if (!obj) {
        reportUnguardedSection("synchronized");
        return std::forward<F>(fn)();
    }
    std::lock_guard<const Lockable> guard(*obj);
    return std::forward<F>(fn)();
}

template <class F> decltype(auto) synchronized(const Lockable& obj, F&& fn)
{
    return synchronized(&obj, std::forward<F>(fn));
}

} // namespace platform
