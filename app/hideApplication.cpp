/*
 * Minimizes the visible top-level windows; hidden ones are skipped because showMinimized() would
 * bring them up, and popups and tool tips are left alone.
 */
#include "app/hideApplication.h"

#include <QApplication>
#include <QWidget>

void hideApplication()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        const Qt::WindowType type = window->windowType();
        if (window->isWindow() && window->isVisible() && type != Qt::Popup && type != Qt::ToolTip
            && type != Qt::Desktop)
            window->showMinimized();
    }
}
