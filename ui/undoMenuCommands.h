#pragma once

#include <QString>

#include <functional>

class QAction;
class QObject;
class QWidget;

namespace platform {
class UndoManager;
}

// The Edit menu's Undo and Redo rows ("undo:", "redo:") answered with a window's undo manager: the
// browser and task windows with the file service's manager, a viewer window and its effects panel
// with the viewer's own.

// True for "undo:" and "redo:".
bool isUndoMenuAction(const QString& name);
// Titles the row "Undo %1" / "Redo %1" with the action name ("Undo" / "Redo" without one) and tells
// whether there is something to undo or redo; false for a null manager.
bool validateUndoMenuItem(QAction* item, const platform::UndoManager* manager);
// Undoes or redoes; false when name is neither action or there is no manager.
bool performUndoMenuAction(const QString& name, platform::UndoManager* manager);
// Gives a window without the menu bar (a panel, the task window) its own Undo and Redo keys, Ctrl+Z
// and Ctrl+Shift+Z: each calls perform with "undo:" or "redo:" and its action, in context.
void addUndoShortcuts(QWidget* window, QObject* context, const std::function<void(const QString&, QAction*)>& perform);
