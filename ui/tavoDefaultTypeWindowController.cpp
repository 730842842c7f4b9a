#include "ui/tavoDefaultTypeWindowController.h"

#include "ui/tavoDefaultTypeWindow.h"

#include <QAction>

tavoDefaultTypeWindowController::tavoDefaultTypeWindowController(QObject* parent)
    : QObject(parent)
{ }

tavoDefaultTypeWindowController::~tavoDefaultTypeWindowController()
{
    delete m_window.data();
}

tavoDefaultTypeWindow* tavoDefaultTypeWindowController::window() const
{
    return m_window;
}

void tavoDefaultTypeWindowController::setWindow(tavoDefaultTypeWindow* window)
{
    if (window == m_window)
        return;
    delete m_window.data();
    m_window = window;
    if (!window)
        return;
    window->setWindowController(this);
    windowDidLoad();
}

void tavoDefaultTypeWindowController::windowDidLoad() { }

void tavoDefaultTypeWindowController::toggleFloatOnTop(const QVariant&)
{
    if (!m_window)
        return;
    if (m_window->level() == tavoDefaultTypeWindow::normalWindowLevel)
        m_window->setLevel(tavoDefaultTypeWindow::statusWindowLevel);
    else if (m_window->level() == tavoDefaultTypeWindow::statusWindowLevel)
        m_window->setLevel(tavoDefaultTypeWindow::normalWindowLevel);
}

double tavoDefaultTypeWindowController::windowAlpha() const
{
    return m_window ? m_window->windowOpacity() : 1.0;
}

void tavoDefaultTypeWindowController::setWindowAlpha(double alpha)
{
    if (m_window && m_window->windowOpacity() != alpha)
        m_window->setWindowOpacity(alpha);
}

bool tavoDefaultTypeWindowController::respondsToAction(const QString& name) const
{
    return name == QLatin1String("toggleFloatOnTop:");
}

void tavoDefaultTypeWindowController::performAction(const QString& name, QAction* sender)
{
    if (name == QLatin1String("toggleFloatOnTop:"))
        toggleFloatOnTop(QVariant::fromValue<QObject*>(sender));
}

bool tavoDefaultTypeWindowController::validateMenuItem(QAction* item)
{
    if (!item || item->property(responderChain::actionNameProperty).toString() != QLatin1String("toggleFloatOnTop:"))
        return true;
    if (!m_window)
        return true;
    if (m_window->level() == tavoDefaultTypeWindow::statusWindowLevel)
        item->setChecked(true);
    else if (m_window->level() == tavoDefaultTypeWindow::normalWindowLevel)
        item->setChecked(false);
    return !m_window->isFullScreen();
}
