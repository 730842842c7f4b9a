/*
 * Guards one process-wide timing record with a mutex; callers read and replace whole copies, so
 * none sees a half-changed set of intervals.
 */
#include "ftpTiming.h"

#include <mutex>

namespace {

std::mutex& timingMutex()
{
    static std::mutex m;
    return m;
}

ftpTiming& timingSlot()
{
    static ftpTiming timing;
    return timing;
}

} // namespace

ftpTiming ftpTiming::current()
{
    std::lock_guard lock(timingMutex());
    return timingSlot();
}

void ftpTiming::setCurrent(const ftpTiming& timing)
{
    std::lock_guard lock(timingMutex());
    timingSlot() = timing;
}

void ftpTiming::reset()
{
    setCurrent(ftpTiming());
}
