// Printing: the shown page or spread, through the page view.
#include "viewer/viewerController.h"

#include "display/pageViewController.h"
#include "display/tavoPageView.h"

void viewerController::printPageView(const QVariant& sender)
{
    Q_UNUSED(sender);
    // The strip has no printing of its own: only the page mode prints.
    if (!hasPageView() || hasFlowView())
        return;
    if (pageViewController* pages = pageViewCtr()) {
        if (tavoPageView* view = pages->pageView())
            view->print();
    }
}
