/*
 * Prints start-up timing lines to standard error, each kind switched on by its own environment
 * variable. Both kinds read the same monotonic clock and split its nanoseconds into whole seconds
 * and nine padded digits, so their times can be compared directly.
 */
#include "document/firstPageStamp.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

bool firstPageStamp::isEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("TAVRIN_FIRST_PAGE_STAMP");
        return value && *value;
    }();
    return enabled;
}

qint64 firstPageStamp::monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void firstPageStamp::pagePainted(qint64 pageIndex)
{
    if (pageIndex != 0 || !isEnabled())
        return;
    static std::atomic<bool> printed { false };
    // The exchange lets exactly one caller through even when several threads paint at once; the
    // others return before the clock is read.
    if (printed.exchange(true))
        return;
    // A reading of 5000000042 ns is printed as 5.000000042.
    const qint64 ns = monotonicNanoseconds();
    std::fprintf(stderr, "tavrin-first-page %lld.%09lld\n", static_cast<long long>(ns / 1000000000),
        static_cast<long long>(ns % 1000000000));
    std::fflush(stderr);
}

void firstPageStamp::openingStep(const char* what, qint64 index)
{
    static const bool enabled = [] {
        const char* value = std::getenv("TAVRIN_OPENING_TRACE");
        return value && *value;
    }();
    if (!enabled)
        return;
    const qint64 ns = monotonicNanoseconds();
    std::fprintf(stderr, "tavrin-opening %lld.%09lld %ld %s %lld\n", static_cast<long long>(ns / 1000000000),
        static_cast<long long>(ns % 1000000000), static_cast<long>(syscall(SYS_gettid)), what,
        static_cast<long long>(index));
}
