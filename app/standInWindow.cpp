/*
 * Reports an accepted close to the controller once, and leaves the window's deletion to that
 * controller.
 */
#include "app/standInWindow.h"

#include <QCloseEvent>

standInWindow::standInWindow(std::function<void()> willClose)
    : m_willClose(std::move(willClose))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void standInWindow::closeEvent(QCloseEvent* event)
{
    tavoDefaultTypeWindow::closeEvent(event);
    if (event->isAccepted() && m_willClose) {
        // Moved to a local first, so a detach() during the call cannot destroy the function while
        // it runs, and a second close reports nothing.
        auto willClose = std::move(m_willClose);
        m_willClose = nullptr;
        willClose();
    }
}
