/*
 * Passes the browser window's own events on to its controller: moves and resizes ask for the
 * window state to be saved, a mouse press dismisses an open sandbox popover, and an accepted close
 * announces the end of the window. The controller is looked up anew for each event, and without
 * one the events get just the base class's handling. Escape is taken here and goes no further.
 */
#include "browser/window/tavoBrowserWindow.h"

#include "browser/window/browserController.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowTabGroup.h"
#include "ui/hideApplication.h"
#include "ui/shellServices.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

tavoBrowserWindow::tavoBrowserWindow(shellServices* owner, QWidget* parent)
    : tavoDefaultTypeWindow(parent)
{
    const QString name = QString::fromLatin1(placementName);
    setObjectName(name);
    platform::WindowTabGroup::setTabbingIdentifier(this, name);
    initialPositioning(name);
    if (owner && owner->willOpenBrowserInTab()) {
        m_hasOpenAnimation = false;
        // The flag counts for one window only; left set, it would make the next window open
        // without animation as well.
        owner->setWillOpenBrowserInTab(false);
    }
    // Qt has no open animation of its own; the flag stays readable for the tab group.
    setProperty("tavoNoOpenAnimation", !m_hasOpenAnimation);
}

tavoBrowserWindow::~tavoBrowserWindow() = default;

browserController* tavoBrowserWindow::browserCtr() const
{
    // Null both when no controller is attached and when the attached one is of another type.
    return qobject_cast<browserController*>(windowController());
}

void tavoBrowserWindow::handleEscape()
{
    leaveFullScreenOrHideApplication(this);
}

void tavoBrowserWindow::keyPressEvent(QKeyEvent* event)
{
    // Only Escape without modifiers is taken; with Shift or Ctrl held it goes to the base class
    // like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        handleEscape();
        event->accept();
        return;
    }
    tavoDefaultTypeWindow::keyPressEvent(event);
}

void tavoBrowserWindow::mousePressEvent(QMouseEvent* event)
{
    if (browserController* controller = browserCtr()) {
        // Only presses that no child widget has accepted arrive here. The popover is dismissed
        // first, and the press is still handled as usual afterwards.
        if (controller->isSandboxPopover())
            controller->toggleSandboxPopover(nullptr);
    }
    tavoDefaultTypeWindow::mousePressEvent(event);
}

void tavoBrowserWindow::moveEvent(QMoveEvent* event)
{
    tavoDefaultTypeWindow::moveEvent(event);
    if (browserController* controller = browserCtr())
        controller->scheduleWindowStateSave();
}

void tavoBrowserWindow::resizeEvent(QResizeEvent* event)
{
    tavoDefaultTypeWindow::resizeEvent(event);
    if (browserController* controller = browserCtr())
        controller->scheduleWindowStateSave();
}

void tavoBrowserWindow::closeEvent(QCloseEvent* event)
{
    tavoDefaultTypeWindow::closeEvent(event);
    // The base class may refuse the close. The window then stays open, so the controller must not
    // be told that it is closing.
    if (!event->isAccepted())
        return;
    if (browserController* controller = browserCtr())
        controller->windowWillClose();
}
