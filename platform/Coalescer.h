#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

// Where a Coalescer's delays come from. The system clock runs timers on the main loop; tests
// install a ManualClock and move time forward by hand, so they never sleep.
class Clock {
public:
    using TimerId = quint64;
    virtual ~Clock() = default;
    // Calls fn once on the main thread after ms milliseconds. Callable from any thread.
    virtual TimerId startTimer(qint64 ms, std::function<void()> fn) = 0;
    // Forgets a timer; an id that fired or is unknown is ignored. Callable from any thread.
    virtual void stopTimer(TimerId id) = 0;
    // Milliseconds on this clock's own time line: only the difference of two readings means anything.
    virtual qint64 now() const = 0;

    // The real clock (QTimer on the main loop). Lives for the whole process.
    static std::shared_ptr<Clock> system();
};

// A clock that moves only when a test says so. Due timers fire inside advance(), on the calling
// thread, in the order of their deadlines (timers started by a firing callback included).
class ManualClock : public Clock {
public:
    TimerId startTimer(qint64 ms, std::function<void()> fn) override;
    void stopTimer(TimerId id) override;

    void advance(qint64 ms);
    qint64 now() const override;
    int pendingTimers() const;

private:
    struct Timer {
        TimerId id;
        std::function<void()> fn;
    };
    mutable std::mutex m_mutex;
    qint64 m_now = 0;
    TimerId m_nextId = 1;
    std::multimap<qint64, Timer> m_timers;
};

// A restartable delayed call on the main loop: each restart cancels the call still waiting and
// waits the whole delay again, so a burst of requests ends in one call after the last of them
// (the "perform after delay, cancel previous requests" pattern). The action runs on the main
// thread; restart and cancel may be called from any thread. Destroying the Coalescer cancels it;
// destroy it on the main thread, so that no call of the action is running meanwhile.
class Coalescer {
public:
    explicit Coalescer(
        std::function<void()> action = {}, double delaySeconds = 0, std::shared_ptr<Clock> clock = Clock::system());
    ~Coalescer();
    Coalescer(const Coalescer&) = delete;
    Coalescer& operator=(const Coalescer&) = delete;

    void setAction(std::function<void()> action);
    double delay() const;
    void setDelay(double seconds);

    // Cancels a waiting call and schedules the action after the delay (or after `seconds`).
    void restart();
    void restart(double seconds);
    void cancel();
    bool isPending() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace platform
