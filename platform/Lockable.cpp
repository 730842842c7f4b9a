#include "platform/Lockable.h"

#include <QtDebug>

namespace platform {

Lockable::~Lockable() = default;

void Lockable::lock() const
{
    m_mutex.lock();
}

void Lockable::unlock() const
{
    m_mutex.unlock();
}

bool Lockable::tryLock(int timeoutMs) const
{
    return m_mutex.tryLock(timeoutMs);
}

void reportUnguardedSection(const char* where)
{
    qWarning("%s: no object to lock; the section runs unguarded", where);
}

} // namespace platform
