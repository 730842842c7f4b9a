#include "mainThreadWatchdog.h"

#include <QObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <time.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

qint64 watchdogNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This thread's processor time.
qint64 watchdogThreadCpuMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

mainThreadWatchdog::mainThreadWatchdog(qint64 stallMs)
    : m_stallMs(stallMs)
{
    m_beat.store(watchdogNowMs());
    m_busyAt = watchdogThreadCpuMs();
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = watchdogNowMs();
        const qint64 gap = now - m_beat.exchange(now);
        if (gap > m_longestGap.load())
            m_longestGap.store(gap);
        const qint64 busyNow = watchdogThreadCpuMs();
        const qint64 busy = busyNow - std::exchange(m_busyAt, busyNow);
        if (busy > m_longestBusy.load())
            m_longestBusy.store(busy);
    });
    m_timer.start(10);
    m_thread = std::thread([this] { watch(); });
}

mainThreadWatchdog::~mainThreadWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void mainThreadWatchdog::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; })) {
        if (watchdogNowMs() - m_beat.load() < m_stallMs)
            continue;
        std::fprintf(stderr, "main thread stalled for %lld ms; stacks follow\n", (long long)m_stallMs);
        printStacks();
        std::abort();
    }
}

void mainThreadWatchdog::printStacks()
{
    const pid_t target = getpid();
    const pid_t child = fork();
    if (child == 0) {
        const std::string pid = std::to_string(target);
        execl("/usr/bin/gdb", "gdb", "-p", pid.c_str(), "-batch", "-ex", "thread apply all bt", (char*)nullptr);
        _exit(127);
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
}
