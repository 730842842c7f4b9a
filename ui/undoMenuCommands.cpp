/*
 * Ties menu rows and window shortcuts to an undo manager through the action names "undo:" and
 * "redo:". Validation reads the name from the row's property and performing takes it as an
 * argument, while the shortcuts only pass it to a callback and touch no manager themselves.
 */
#include "ui/undoMenuCommands.h"

#include "platform/UndoManager.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QWidget>

namespace {

const QLatin1String undoAction("undo:");
const QLatin1String redoAction("redo:");

} // namespace

bool isUndoMenuAction(const QString& name)
{
    return name == undoAction || name == redoAction;
}

bool validateUndoMenuItem(QAction* item, const platform::UndoManager* manager)
{
    if (!item)
        return false;
    const QString name = item->property(responderChain::actionNameProperty).toString();
    if (!isUndoMenuAction(name))
        return false;
    const bool isUndo = name == undoAction;
    // Without a manager the row is still retitled to the plain form, so an action name from an
    // earlier validation does not linger. An undo action name of "Move" gives "Undo Move" before
    // translation.
    const QString action = manager ? (isUndo ? manager->undoActionName() : manager->redoActionName()) : QString();
    const char* plain = isUndo ? "Undo" : "Redo";
    const char* named = isUndo ? "Undo %1" : "Redo %1";
    item->setText(action.isEmpty() ? QCoreApplication::translate("undoMenuCommands", plain)
                                   : QCoreApplication::translate("undoMenuCommands", named).arg(action));
    return manager && (isUndo ? manager->canUndo() : manager->canRedo());
}

bool performUndoMenuAction(const QString& name, platform::UndoManager* manager)
{
    if (!manager || !isUndoMenuAction(name))
        return false;
    if (name == undoAction)
        manager->undo();
    else
        manager->redo();
    // True means the name was handled, not that there was anything to undo or redo.
    return true;
}

void addUndoShortcuts(QWidget* window, QObject* context, const std::function<void(const QString&, QAction*)>& perform)
{
    if (!window || !perform)
        return;
    for (const auto& [name, keys] : { std::pair { undoAction, QKeySequence(QKeySequence::Undo) },
             std::pair { redoAction, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) } }) {
        auto* action = new QAction(window);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // The connection outlives the temporary list this loop reads, so the lambda must hold
        // copies.
        const QString actionName = name;
        // The connection ends with its context: once that object is destroyed the keys no longer
        // call perform. The action itself belongs to the window.
        QObject::connect(action, &QAction::triggered, context ? context : window,
            [perform, actionName, action] { perform(actionName, action); });
        window->addAction(action);
    }
}
