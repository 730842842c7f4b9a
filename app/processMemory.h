#pragma once

// Start-up settings of the process's memory allocator, shared by the application and the benchmarks.
namespace processMemory {

// Bitmaps of 1 MiB and more get their own mappings and go back to the system when released: glibc
// otherwise raises its mapping threshold after the first large free and keeps released page
// bitmaps in the heap, so a long book would grow the resident size page by page.
inline constexpr int mmapThresholdBytes = 1 << 20;

// Call once, early in main, before any thread starts.
void setUp();

} // namespace processMemory
