/*
 * Tracks whether a click on a name may start a rename. mouseDown starts a timer that later arms
 * the key, and a mouse-down on a key already armed reports startEdit. setCannotRename stops the
 * timers, disarms and raises the generation, so a callback from before it arms nothing. The
 * callbacks hold the shared state weakly and do nothing once the field is gone.
 */
#include "browser/content/iconFileNameField.h"

#include <QSet>

struct iconFileNameField::shared {
    quint64 generation = 0;
    QString armedKey;
    QSet<platform::Clock::TimerId> pending;
};

iconFileNameField::iconFileNameField(std::shared_ptr<platform::Clock> clock)
    : m_clock(clock ? std::move(clock) : platform::Clock::system())
    , m_shared(std::make_shared<shared>())
{ }

iconFileNameField::~iconFileNameField()
{
    for (const platform::Clock::TimerId id : std::as_const(m_shared->pending))
        m_clock->stopTimer(id);
}

iconFileNameField::clickResult iconFileNameField::mouseDown(const QString& key, int clickCount)
{
    if (key.isEmpty())
        return clickResult::none;
    // Every mouse-down schedules its own arming; earlier ones stay.
    const quint64 generation = m_shared->generation;
    const std::weak_ptr<shared> weak = m_shared;
    // The id exists only after startTimer returns, so the callback reads it through this shared
    // holder.
    auto id = std::make_shared<platform::Clock::TimerId>(0);
    *id = m_clock->startTimer(qint64(armDelay * 1000), [weak, generation, key, id] {
        const std::shared_ptr<shared> state = weak.lock();
        if (!state)
            return;
        state->pending.remove(*id);
        if (state->generation == generation)
            state->armedKey = key;
    });
    m_shared->pending.insert(*id);
    // Tested before the click count, so a double click on an armed name starts editing.
    if (canRename(key))
        return clickResult::startEdit;
    if (clickCount >= 2) {
        // This also cancels the arming scheduled by this same mouse-down.
        setCannotRename();
        return clickResult::doubleClick;
    }
    return clickResult::none;
}

void iconFileNameField::setTimeLagForDoubleClickEditing(const QString& key)
{
    m_shared->armedKey = key;
}

void iconFileNameField::setCannotRename()
{
    ++m_shared->generation;
    for (const platform::Clock::TimerId id : std::as_const(m_shared->pending))
        m_clock->stopTimer(id);
    m_shared->pending.clear();
    m_shared->armedKey.clear();
}

bool iconFileNameField::canRename(const QString& key) const
{
    return !key.isEmpty() && m_shared->armedKey == key;
}

int iconFileNameField::pendingArmings() const
{
    return int(m_shared->pending.size());
}

void iconFileNameField::endEditing()
{
    setCannotRename();
    m_renamingKey.clear();
}
