#pragma once

#include "platform/Coalescer.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// The viewer's repeat filter of settings changes: a burst of changes of one key within the window of
// the first accepted change reacts once, a change of another key always reacts. The last value of a
// burst is never lost: a dropped change brings one trailing reaction a window's length after it.
class settingsRepeatFilter {
public:
    static constexpr quint64 windowNs = 30'000'000;

    // react(key) is the reaction; now() a steady clock in nanoseconds; timerClock runs the trailing
    // reactions on the main loop.
    settingsRepeatFilter(std::function<void(const QString& key)> react, std::function<quint64()> now,
        std::shared_ptr<platform::Clock> timerClock);
    ~settingsRepeatFilter();

    // One change of key; main thread.
    void receive(const QString& key);
    // The real steady clock.
    static quint64 steadyNowNs();

private:
    std::function<void(const QString&)> m_react;
    std::function<quint64()> m_now;
    std::shared_ptr<platform::Clock> m_timerClock;
    quint64 m_previousTime = 0;
    bool m_hasPrevious = false;
    QString m_previousKey;
    QHash<QString, std::shared_ptr<platform::Coalescer>> m_trailing;
};
