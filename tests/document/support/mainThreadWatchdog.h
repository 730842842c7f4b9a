#pragma once

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Watches the main thread's heartbeat (a 10 ms timer on its event loop). It fails the process,
// after printing every thread's stack through gdb, when the beat stops for stallMs, and it keeps
// the longest gap between two beats for tests that bound how long the main thread may be held:
// as wall time, and as the processor time the main thread spent between two beats (what it did
// itself, whatever the machine's load made it wait).
class mainThreadWatchdog {
public:
    explicit mainThreadWatchdog(qint64 stallMs = 10000);
    ~mainThreadWatchdog();
    mainThreadWatchdog(const mainThreadWatchdog&) = delete;
    mainThreadWatchdog& operator=(const mainThreadWatchdog&) = delete;

    // The longest time between two beats so far.
    qint64 longestGapMs() const { return m_longestGap.load(); }
    // The most processor time the main thread spent between two beats so far.
    qint64 longestBusyMs() const { return m_longestBusy.load(); }

private:
    void watch();
    static void printStacks();

    const qint64 m_stallMs;
    QTimer m_timer;
    std::atomic<qint64> m_beat { 0 };
    std::atomic<qint64> m_longestGap { 0 };
    std::atomic<qint64> m_longestBusy { 0 };
    qint64 m_busyAt = 0; // the main thread's processor time at the last beat (main thread only)
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};
