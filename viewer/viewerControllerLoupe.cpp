// Loupe: none is shown yet.
#include "viewer/viewerController.h"

void viewerController::updateLoupe(QObject* sender)
{
    Q_UNUSED(sender);
}
