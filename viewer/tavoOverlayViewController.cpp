/*
 * Keeps an overlay tied to one main view by an event filter that turns that view's resizes into
 * mainViewDidResize calls.
 */
#include "viewer/tavoOverlayViewController.h"

#include <QEvent>
#include <QWidget>

tavoOverlayViewController::tavoOverlayViewController(QObject* parent)
    : tavoDefaultTypeViewController(parent)
{ }

tavoOverlayViewController::~tavoOverlayViewController()
{
    // Passing null takes the filter off a main view that may outlive this controller.
    followMainView(nullptr);
    delete view();
}

void tavoOverlayViewController::followMainView(QWidget* mainView)
{
    if (mainView == m_mainView)
        return;
    if (m_mainView)
        m_mainView->removeEventFilter(this);
    m_mainView = mainView;
    if (m_mainView)
        m_mainView->installEventFilter(this);
}

bool tavoOverlayViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainView && event->type() == QEvent::Resize)
        mainViewDidResize();
    return tavoDefaultTypeViewController::eventFilter(watched, event);
}
