/*
 * Runs functions after a delay, with an optional cap on waiting calls and optional keys that
 * refuse duplicates. schedule() records a call in m_pending and starts its timer; the callback
 * runs the function only if that record still exists. The map has no lock, so scheduling,
 * cancelling and callbacks belong on one thread.
 */
#include "platform/DelayedCalls.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

DelayedCalls::DelayedCalls(std::shared_ptr<Clock> clock, int maxPending)
    : m_clock(clock ? std::move(clock) : Clock::system())
    , m_maxPending(maxPending)
    , m_self(std::make_shared<DelayedCalls*>(this))
{ }

DelayedCalls::~DelayedCalls()
{
    // A callback that still arrives later finds the handle expired or null and returns.
    cancelAll();
    *m_self = nullptr;
}

bool DelayedCalls::schedule(double seconds, std::function<void()> fn, std::optional<quint64> key)
{
    if (!fn)
        return false;
    // A negative limit means no cap; 0 refuses every call.
    if (m_maxPending >= 0 && int(m_pending.size()) >= m_maxPending)
        return false;
    if (key) {
        for (const auto& [serial, call] : m_pending) {
            if (call.key == key)
                return false;
        }
    }
    // Timers count whole milliseconds in an int; longer waits are cut to about three weeks.
    const double delay = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 2e6) : 0.0;
    const quint64 serial = m_nextSerial++;
    std::weak_ptr<DelayedCalls*> weak = m_self;
    // Registered before the timer starts: a clock may fire a zero delay at once.
    m_pending[serial] = pending { 0, key };
    const Clock::TimerId timer = m_clock->startTimer(qint64(std::llround(delay * 1000)), [weak, serial, fn] {
        const std::shared_ptr<DelayedCalls*> self = weak.lock();
        if (!self || !*self || (*self)->m_pending.count(serial) == 0)
            return;
        (*self)->fired(serial);
        // The record is already gone, so fn may schedule the same key again.
        fn();
    });
    // If the call fired inside startTimer, its record must not be created anew.
    if (auto it = m_pending.find(serial); it != m_pending.end())
        it->second.timer = timer;
    return true;
}

void DelayedCalls::fired(quint64 serial)
{
    m_pending.erase(serial);
}

void DelayedCalls::cancelAll()
{
    for (const auto& [serial, call] : std::exchange(m_pending, {})) {
        if (call.timer)
            m_clock->stopTimer(call.timer);
    }
}

} // namespace platform
