#pragma once

#include <functional>

class QThreadPool;

namespace platform {

// True on the thread that runs the application's event loop (the GUI thread).
bool isMainThread();

// Queues fn on the main thread's event loop; callbacks posted from one thread run in order.
// Safe from any thread, including the main thread (fn then runs on a later pass of the loop).
void postToMainThread(std::function<void()> fn);

// The one thread pool behind every dispatch queue and operation queue. Its width is raised
// above the core count because a few kinds of work (synchronous hand-overs, waits for the user)
// block a thread while others must keep moving.
QThreadPool* sharedThreadPool();

// At the program's end, while the application object and its windows still exist: work still queued
// on the shared pool is dropped, and work under way gets up to waitMilliseconds to end. A worker that
// outlived the application would touch what is gone (its fonts, its windows).
void endSharedWork(int waitMilliseconds);

} // namespace platform
