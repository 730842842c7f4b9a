/*
 * Keeps one process-wide pointer in an atomic, null until set, so threads can exchange it without
 * a lock.
 */
#include "document/defaultHistoryInterface.h"

#include <atomic>

namespace {
std::atomic<defaultHistoryInterface*> sharedHistory { nullptr };
}

defaultHistoryInterface* defaultHistoryInterface::sharedInstance()
{
    return sharedHistory.load();
}

void defaultHistoryInterface::setSharedInstance(defaultHistoryInterface* instance)
{
    sharedHistory.store(instance);
}
