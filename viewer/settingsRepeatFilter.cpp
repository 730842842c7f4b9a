/*
 * Decides for each settings change whether to react at once or to fold it into a delayed reaction
 * kept per key. The window opens at an accepted change and is not extended by later changes inside
 * it, whether dropped or of another key.
 */
#include "viewer/settingsRepeatFilter.h"

#include <chrono>

settingsRepeatFilter::settingsRepeatFilter(std::function<void(const QString& key)> react, std::function<quint64()> now,
    std::shared_ptr<platform::Clock> timerClock)
    : m_react(std::move(react))
    , m_now(now ? std::move(now) : &settingsRepeatFilter::steadyNowNs)
    , m_timerClock(timerClock ? std::move(timerClock) : platform::Clock::system())
{ }

settingsRepeatFilter::~settingsRepeatFilter() = default;

quint64 settingsRepeatFilter::steadyNowNs()
{
    return static_cast<quint64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void settingsRepeatFilter::receive(const QString& key)
{
    const quint64 now = m_now();
    // With changes of one key at 0, 10 and 20 ms, the first reacts, the others are dropped and
    // restart the timer, and the trailing reaction comes at about 50 ms.
    if (!m_hasPrevious || now > m_previousTime + windowNs) {
        m_previousTime = now;
        m_hasPrevious = true;
    } else if (key == m_previousKey) {
        // Dropped; the trailing reaction brings the screen up to the burst's last value.
        std::shared_ptr<platform::Coalescer>& trailing = m_trailing[key];
        if (!trailing) {
            trailing = std::make_shared<platform::Coalescer>(
                [this, key] {
                    if (m_react)
                        m_react(key);
                },
                windowNs / 1e9, m_timerClock);
        }
        trailing->restart();
        return;
    }
    if (key != m_previousKey)
        m_previousKey = key;
    // This reaction already covers the latest value, so a waiting trailing one would only repeat
    // it.
    if (const auto pending = m_trailing.value(key))
        pending->cancel();
    if (m_react)
        m_react(key);
}
