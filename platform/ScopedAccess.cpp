/*
 * Holds the process's current ScopedAccess in a mutex-guarded slot, created on first use with the
 * system's form.
 */
#include "platform/ScopedAccess.h"

#include <QMutex>
#include <QMutexLocker>

namespace platform {
namespace {

QMutex& accessMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<ScopedAccess>& accessSlot()
{
    static std::shared_ptr<ScopedAccess> a = std::make_shared<SystemScopedAccess>();
    return a;
}

} // namespace

std::shared_ptr<ScopedAccess> ScopedAccess::shared()
{
    QMutexLocker lock(&accessMutex());
    // The copy is made under the lock and keeps the object alive if setShared replaces it.
    return accessSlot();
}

void ScopedAccess::setShared(std::shared_ptr<ScopedAccess> access)
{
    QMutexLocker lock(&accessMutex());
    accessSlot() = access ? std::move(access) : std::make_shared<SystemScopedAccess>();
}

} // namespace platform
