#include "app/processMemory.h"

#include <malloc.h>

namespace processMemory {

void setUp()
{
    // Setting the threshold by hand also stops glibc from adjusting it on its own.
    mallopt(M_MMAP_THRESHOLD, mmapThresholdBytes);
}

} // namespace processMemory
