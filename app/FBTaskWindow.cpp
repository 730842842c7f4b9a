#include "app/FBTaskWindow.h"

#include <QCloseEvent>

FBTaskWindow::FBTaskWindow(QWidget* parent)
    : tavoDefaultTypeWindow(parent)
{
    setObjectName(QString::fromLatin1(frameName));
    setWindowTitle(tr("Tasks"));
    // It comes forward with a new task without taking the keyboard from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    initialPositioning(QString::fromLatin1(frameName));
}

void FBTaskWindow::closeEvent(QCloseEvent* event)
{
    tavoDefaultTypeWindow::closeEvent(event);
    if (event->isAccepted() && m_willClose)
        m_willClose();
}
