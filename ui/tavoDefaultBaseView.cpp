/*
 * Finds the viewer behind a widget through its top-level window's controller and passes print
 * requests on to it.
 */
#include "ui/tavoDefaultBaseView.h"

#include "document/viewerControllerInterface.h"
#include "ui/responderChain.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"

tavoDefaultBaseView::tavoDefaultBaseView(QWidget* parent)
    : QWidget(parent)
{ }

tavoDefaultBaseView::~tavoDefaultBaseView() = default;

void tavoDefaultBaseView::print(const QVariant& sender)
{
    if (viewerControllerInterface* viewer = viewerControllerOf(this))
        viewer->printPageView(sender);
}

viewerControllerInterface* tavoDefaultBaseView::viewerControllerOf(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    if (!window)
        return nullptr;
    // The property comes first; a tavoDefaultTypeWindow's own controller is asked only when the
    // property is missing or null.
    QObject* controller = window->property(responderChain::controllerProperty).value<QObject*>();
    if (!controller) {
        if (const auto* typed = qobject_cast<const tavoDefaultTypeWindow*>(window))
            controller = typed->windowController();
    }
    // Gives null for no controller or one that is not a viewer, which makes print() do nothing.
    return dynamic_cast<viewerControllerInterface*>(controller);
}
