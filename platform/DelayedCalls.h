#pragma once

#include "platform/Coalescer.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace platform {

// Delayed calls that add up: unlike a Coalescer, every schedule() adds one more call and none
// replaces another; cancelAll() drops every call still waiting. The calls run on the main thread
// through the given clock, in the order of their deadlines.
//
// Bound: at most maxPending calls wait at once; a schedule beyond that is refused. A call may carry
// a key (a pointer position, say): while a call with that key waits, another with it is refused,
// so a burst of identical requests costs one timer. Main thread only.
class DelayedCalls {
public:
    static constexpr int unbounded = -1;

    explicit DelayedCalls(std::shared_ptr<Clock> clock = Clock::system(), int maxPending = unbounded);
    ~DelayedCalls();
    DelayedCalls(const DelayedCalls&) = delete;
    DelayedCalls& operator=(const DelayedCalls&) = delete;

    // Runs fn after seconds (negative or non-finite delays count as 0); NO when it was refused.
    bool schedule(double seconds, std::function<void()> fn, std::optional<quint64> key = std::nullopt);
    void cancelAll();
    int pendingCount() const { return int(m_pending.size()); }
    int maxPending() const { return m_maxPending; }

private:
    struct pending {
        Clock::TimerId timer = 0;
        std::optional<quint64> key;
    };
    void fired(quint64 serial);

    std::shared_ptr<Clock> m_clock;
    int m_maxPending;
    quint64 m_nextSerial = 1;
    std::map<quint64, pending> m_pending;
    // Shared with the timers' callbacks, which do nothing once this object is gone.
    std::shared_ptr<DelayedCalls*> m_self;
};

} // namespace platform
