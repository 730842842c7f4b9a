#pragma once
// This process's memory figures, read from /proc/self/status, for the benchmarks' memory goals.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

// A field of /proc/self/status in KiB, named with its colon ("VmRSS:", "VmHWM:"); -1 when absent.
inline long benchStatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return std::atol(line.c_str() + length);
    }
    return -1;
}

// The resident set size in KiB.
inline long benchResidentKiB()
{
    return benchStatusKiB("VmRSS:");
}

// Bytes the allocator has handed out now, large blocks (which malloc maps apart) included.
inline long long benchAllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
}
