/*
 * Implements a recursive object lock and counts, per thread, the locks taken through it, so that
 * code about to wait can ask how many its thread holds.
 */
#include "platform/Lockable.h"

#include <QtDebug>

namespace platform {

namespace {
thread_local int heldLocks = 0;
}

Lockable::~Lockable() = default;

void Lockable::lock() const
{
    m_mutex.lock();
    ++heldLocks;
}

void Lockable::unlock() const
{
    --heldLocks;
    m_mutex.unlock();
}

bool Lockable::tryLock(int timeoutMs) const
{
    // An attempt that times out must leave the count alone.
    if (!m_mutex.tryLock(timeoutMs))
        return false;
    ++heldLocks;
    return true;
}

int heldObjectLocks()
{
    return heldLocks;
}

void reportUnguardedSection(const char* where)
{
    qWarning("%s: no object to lock; the section runs unguarded", where);
}

} // namespace platform
