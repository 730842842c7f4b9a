/*
 * Decides from successive single clicks when a name opens for editing. doClick moves through
 * unarmed, armed and ready; one timer sets m_canRename, the other runs the owner's startEditing
 * callback. Both timers restart rather than stack.
 */
#include "browser/content/clickRenameArming.h"

clickRenameArming::clickRenameArming(std::function<void()> startEditing, std::shared_ptr<platform::Clock> clock)
    : m_renameTimer(std::make_unique<platform::Coalescer>([this] { m_canRename = true; }, armDelay, clock))
    , m_editStartTimer(std::make_unique<platform::Coalescer>(std::move(startEditing), startDelay, clock))
{ }

void clickRenameArming::doClick(const click& facts)
{
    if (m_row == -1) {
        arm(facts.row, facts.column);
        startRenameTimer(armDelay);
        return;
    }
    if (!facts.armedRowRenamable)
        return;
    const bool overText = facts.rowInRange && facts.overText && facts.overText();
    if (facts.row == m_row && facts.column == m_column) {
        // Beside the name the row stays armed and nothing starts.
        if (!overText)
            return;
        // Clicking too early starts the wait again: clicks at 0 and 0.3 s make the name ready at
        // 0.8 s, and only a later click starts the edit.
        if (!m_canRename)
            startRenameTimer(armDelay);
        else
            m_editStartTimer->restart(startDelay);
        return;
    }
    if (facts.rowInRange) {
        // Another row waits its own arming delay.
        arm(facts.row, facts.column);
        // Readiness earned by the previous cell must not carry over, or the next click here would
        // skip the arming delay.
        m_canRename = false;
        stopRenameTimer();
        if (overText)
            startRenameTimer(armDelay);
    }
}

void clickRenameArming::startRenameTimer(double seconds)
{
    m_renameTimer->restart(seconds);
}
void clickRenameArming::stopRenameTimer()
{
    m_renameTimer->cancel();
}
bool clickRenameArming::isRenameTimerPending() const
{
    return m_renameTimer->isPending();
}
bool clickRenameArming::isEditStartPending() const
{
    return m_editStartTimer->isPending();
}

void clickRenameArming::cancelAll()
{
    // Only the delays end; the armed cell and m_canRename keep their values.
    m_renameTimer->cancel();
    m_editStartTimer->cancel();
}
