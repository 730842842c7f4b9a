// Printing: not offered yet.
#include "viewer/viewerController.h"

void viewerController::printPageView(const QVariant& sender)
{
    Q_UNUSED(sender);
}
