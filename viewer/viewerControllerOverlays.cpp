// Loading overlay and intro panel: the overlay's state is kept, nothing is drawn yet.
#include "viewer/viewerController.h"

void viewerController::toggleLoadingStatusView(bool show, int category)
{
    if (category == 0)
        m_loadingStatusViewShown = show;
}

void viewerController::toggleIntroView(bool show)
{
    Q_UNUSED(show);
}
