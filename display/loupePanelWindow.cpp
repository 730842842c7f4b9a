/*
 * Wraps the loupe's view in a top-level tool window that fills itself with the view and leaves the
 * keyboard focus where it was.
 */
#include "display/loupePanelWindow.h"

#include "display/loupePanelView.h"

#include <QGuiApplication>
#include <QVBoxLayout>

loupePanelWindow::loupePanelWindow(QWidget* viewerWindow)
    : QWidget(viewerWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    // Without margins the view is as large as the window, so sizing the window sizes the plate.
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new loupePanelView(this);
    layout->addWidget(m_view);
}

bool loupePanelWindow::isKeyWindow() const
{
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return true;
    return isActiveWindow();
}
