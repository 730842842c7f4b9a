/*
 * Looks up the viewer behind a widget through the controller of its window.
 */
#include "display/displayViewerInterface.h"

#include "ui/responderChain.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QVariant>
#include <QWidget>

displayViewerInterface* displayViewerInterface::viewerOf(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    if (!window)
        return nullptr;
    QObject* controller = window->property(responderChain::controllerProperty).value<QObject*>();
    // A property that is unset or holds null leads to the window's own controller; if that is null
    // too, the cast below gives null.
    if (!controller) {
        if (const auto* typed = qobject_cast<const tavoDefaultTypeWindow*>(window))
            controller = typed->windowController();
    }
    return dynamic_cast<displayViewerInterface*>(controller);
}
