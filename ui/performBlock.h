#pragma once

#include "platform/Lockable.h"

#include <functional>

// The program's usual way of crossing threads: decides where a callback runs, from whichever
// thread it is called. Thread rule: no code waits for the main thread while it holds an object's
// lock, so the main thread may take that lock like any thread, briefly, and never deadlocks.
class performBlock {
public:
    performBlock() = delete;

    // On the main thread runs block at once; elsewhere queues it on the main queue and returns
    // without waiting (blocks queued from one thread run in that order).
    static void inMainThreadBlock(std::function<void()> block);

    // On the main thread queues block on the default-priority global queue and returns; elsewhere
    // runs it at once on the calling thread.
    static void inBackgroundThreadBlock(std::function<void()> block);

    // Runs block at once holding lockObject's recursive lock, on any thread (the main thread
    // included), and releases it also when block ends by an exception. A null lockObject is
    // reported and block runs unguarded.
    static void inSynchronizedThreadBlock(const std::function<void()>& block, const platform::Lockable* lockObject);
};
