/*
 * Walks the application's top-level widgets and minimizes those the user sees as windows; the
 * Escape handler falls back on this only when there was no full screen to leave.
 */
#include "ui/hideApplication.h"

#include "platform/UserDefaults.h"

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

int leaveFullScreenOrHideApplication(QWidget* window)
{
    // Full screen is tested before the setting, so it is left even with "escToHide" off; a null
    // window goes straight to the setting.
    if (window && window->isFullScreen()) {
        window->showNormal();
        return 1;
    }
    if (!platform::UserDefaults::standard().boolForKey(QStringLiteral("escToHide")))
        return 0;
    hideApplication();
    return 2;
}
