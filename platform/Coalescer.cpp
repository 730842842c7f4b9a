#include "platform/Coalescer.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>
#include <unordered_map>

namespace platform {

namespace {

// Timers live on the main thread; a timer started or stopped elsewhere is handed over there.
// A timer found missing from the table when it would be created or fire was stopped meanwhile.
class SystemClock : public Clock {
public:
    SystemClock() { m_started.start(); }

    qint64 now() const override { return m_started.elapsed(); }

    TimerId startTimer(qint64 ms, std::function<void()> fn) override
    {
        TimerId id;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            id = m_nextId++;
            m_timers.emplace(id, QPointer<QTimer>());
        }
        auto create = [this, id, ms, fn = std::move(fn)]() mutable { createTimer(id, ms, std::move(fn)); };
        if (isMainThread())
            create();
        else
            postToMainThread(std::move(create));
        return id;
    }

    void stopTimer(TimerId id) override
    {
        QPointer<QTimer> timer;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            auto it = m_timers.find(id);
            if (it == m_timers.end())
                return;
            timer = it->second;
            m_timers.erase(it);
        }
        if (!timer)
            return;
        // Deleted at once rather than later: a coalesced call restarted on every scroll step stops
        // one timer per step, and outside a running event loop (a modal loop's nesting, a program
        // that only processes events) later deletions pile up. Its own timeout is not running
        // here: that one took the id out of the table before calling out.
        if (isMainThread()) {
            delete timer.data();
        } else {
            postToMainThread([timer] { delete timer.data(); });
        }
    }

private:
    void createTimer(TimerId id, qint64 ms, std::function<void()> fn)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        auto* timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_timers.erase(id) == 0)
                    return;
            }
            timer->deleteLater();
            fn();
        });
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            auto it = m_timers.find(id);
            if (it == m_timers.end()) {
                delete timer;
                return;
            }
            it->second = timer;
        }
        timer->start(std::chrono::milliseconds(ms));
    }

    QElapsedTimer m_started;
    std::mutex m_mutex;
    TimerId m_nextId = 1;
    std::unordered_map<TimerId, QPointer<QTimer>> m_timers;
};

qint64 delayToMs(double seconds)
{
    // NaN and negatives mean "at once"; the cap keeps the timer's interval valid.
    constexpr double longestMs = double(std::numeric_limits<int>::max());
    if (!(seconds > 0))
        return 0;
    return qint64(std::min(std::ceil(seconds * 1000.0), longestMs));
}

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    // Never destroyed: timers may still be stopped while the process ends.
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *clock;
}

Clock::TimerId ManualClock::startTimer(qint64 ms, std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const TimerId id = m_nextId++;
    m_timers.emplace(m_now + qMax<qint64>(0, ms), Timer { id, std::move(fn) });
    return id;
}

void ManualClock::stopTimer(TimerId id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.id == id) {
            m_timers.erase(it);
            return;
        }
    }
}

void ManualClock::advance(qint64 ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const qint64 target = m_now + qMax<qint64>(0, ms);
    while (!m_timers.empty() && m_timers.begin()->first <= target) {
        auto first = m_timers.begin();
        m_now = first->first;
        std::function<void()> fn = std::move(first->second.fn);
        m_timers.erase(first);
        // Callbacks run unlocked: they restart and stop timers of this clock.
        lock.unlock();
        fn();
        lock.lock();
    }
    m_now = target;
}

qint64 ManualClock::now() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_now;
}

int ManualClock::pendingTimers() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_timers.size());
}

struct Coalescer::State {
    std::mutex mutex;
    std::function<void()> action;
    double delaySeconds = 0;
    std::shared_ptr<Clock> clock;
    Clock::TimerId timer = 0;
    quint64 generation = 0; // a timer of an older generation was cancelled and must not act
    bool pending = false;

    static void fire(const std::weak_ptr<State>& weak, quint64 generation)
    {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            if (!state->pending || state->generation != generation)
                return;
            state->pending = false;
            state->timer = 0;
            action = state->action;
        }
        if (action)
            action();
    }

    void stopLocked()
    {
        if (pending)
            clock->stopTimer(timer);
        pending = false;
        timer = 0;
        ++generation;
    }
};

Coalescer::Coalescer(std::function<void()> action, double delaySeconds, std::shared_ptr<Clock> clock)
    : d(std::make_shared<State>())
{
    d->action = std::move(action);
    d->delaySeconds = delaySeconds;
    d->clock = clock ? std::move(clock) : Clock::system();
}

Coalescer::~Coalescer()
{
    cancel();
}

void Coalescer::setAction(std::function<void()> action)
{
    std::lock_guard<std::mutex> guard(d->mutex);
    d->action = std::move(action);
}

double Coalescer::delay() const
{
    std::lock_guard<std::mutex> guard(d->mutex);
    return d->delaySeconds;
}

void Coalescer::setDelay(double seconds)
{
    std::lock_guard<std::mutex> guard(d->mutex);
    d->delaySeconds = seconds;
}

void Coalescer::restart()
{
    restart(delay());
}

void Coalescer::restart(double seconds)
{
    std::lock_guard<std::mutex> guard(d->mutex);
    d->stopLocked();
    d->pending = true;
    const quint64 generation = d->generation;
    d->timer = d->clock->startTimer(
        delayToMs(seconds), [weak = std::weak_ptr<State>(d), generation] { State::fire(weak, generation); });
}

void Coalescer::cancel()
{
    std::lock_guard<std::mutex> guard(d->mutex);
    d->stopLocked();
}

bool Coalescer::isPending() const
{
    std::lock_guard<std::mutex> guard(d->mutex);
    return d->pending;
}

} // namespace platform
