/*
 * Collects undo actions into groups and moves them between two stacks. registerUndo adds to the
 * open group, which a queued call closes onto the undo stack once control returns to the event
 * loop. run takes the newest group off one stack, opens a fresh group to catch what its actions
 * register, and puts that on the other stack, so undo and redo share one path and differ only in
 * the state they set.
 */
#include "platform/UndoManager.h"

#include <QMetaObject>

#include <algorithm>

namespace platform {

UndoManager::UndoManager(QObject* parent)
    : QObject(parent)
{ }

UndoManager::~UndoManager() = default;

UndoManager::group& UndoManager::openGroup()
{
    if (!m_open) {
        m_open.emplace();
        // One queued close serves the whole turn: a group opened after an undo in the same turn is
        // closed by the call already posted.
        if (m_state == state::idle && !m_closeScheduled) {
            // The group ends with this turn of the main loop.
            m_closeScheduled = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_closeScheduled = false;
                    // If an action runs a nested event loop, this call can arrive during run,
                    // whose open group must stay open.
                    if (m_state == state::idle)
                        closeOpenGroup();
                },
                Qt::QueuedConnection);
        }
    }
    return *m_open;
}

void UndoManager::closeOpenGroup()
{
    if (!m_open)
        return;
    group finished = std::move(*m_open);
    m_open.reset();
    if (finished.entries.isEmpty())
        return;
    m_undoStack.append(std::move(finished));
    trim();
    Q_EMIT changed();
}

void UndoManager::registerUndo(QObject* target, std::function<void()> action)
{
    if (!action)
        return;
    // Registrations made by a running undo or redo must not clear the redo stack, hence the idle
    // test.
    if (m_state == state::idle && !m_redoStack.isEmpty()) {
        m_redoStack.clear();
        Q_EMIT changed();
    }
    openGroup().entries.append({ QPointer<QObject>(target), std::move(action) });
    Q_EMIT changed();
}

void UndoManager::setActionName(const QString& name)
{
    // Without an open group the name is dropped, so it has to follow a registration of the same
    // turn.
    if (m_open)
        m_open->name = name;
}

void UndoManager::run(QList<group>& from, QList<group>& to, state running)
{
    // Changes registered earlier in this turn are still in the open group; closing it first makes
    // them the newest step to undo.
    closeOpenGroup();
    if (from.isEmpty() || m_state != state::idle)
        return;
    group taken = from.takeLast();
    m_state = running;
    m_open.emplace();
    // The answering group inherits the name, so redo shows what undo showed, unless an action sets
    // another.
    m_open->name = taken.name;
    for (qsizetype i = taken.entries.size() - 1; i >= 0; --i) {
        const entry& step = taken.entries.at(i);
        // An action whose object is gone has nothing left to undo.
        if (step.target)
            step.action();
    }
    group answer = std::move(*m_open);
    m_open.reset();
    m_state = state::idle;
    if (!answer.entries.isEmpty()) {
        to.append(std::move(answer));
        trim();
    }
    Q_EMIT changed();
}

void UndoManager::undo()
{
    run(m_undoStack, m_redoStack, state::undoing);
}

void UndoManager::redo()
{
    run(m_redoStack, m_undoStack, state::redoing);
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.isEmpty() || (m_open && m_state == state::idle && !m_open->entries.isEmpty());
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.isEmpty();
}

QString UndoManager::undoActionName() const
{
    if (m_open && m_state == state::idle && !m_open->entries.isEmpty())
        return m_open->name;
    return m_undoStack.isEmpty() ? QString() : m_undoStack.last().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.isEmpty() ? QString() : m_redoStack.last().name;
}

void UndoManager::setLevelsOfUndo(int levels)
{
    m_levels = std::max(levels, 0);
    trim();
}

void UndoManager::trim()
{
    if (m_levels <= 0)
        return;
    while (m_undoStack.size() > m_levels)
        m_undoStack.removeFirst();
    while (m_redoStack.size() > m_levels)
        m_redoStack.removeFirst();
}

void UndoManager::removeAllActionsWithTarget(QObject* target)
{
    auto strip = [target](QList<group>& stack) {
        for (group& each : stack)
            each.entries.removeIf([target](const entry& step) { return step.target == target; });
        // A group left without entries would make an undo step that does nothing.
        stack.removeIf([](const group& each) { return each.entries.isEmpty(); });
    };
    strip(m_undoStack);
    strip(m_redoStack);
    if (m_open)
        m_open->entries.removeIf([target](const entry& step) { return step.target == target; });
    Q_EMIT changed();
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    if (m_open)
        m_open->entries.clear();
    Q_EMIT changed();
}

} // namespace platform
