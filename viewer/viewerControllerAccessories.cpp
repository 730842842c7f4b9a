// Titlebar accessories (sharing, set as icon): none is offered yet.
#include "viewer/viewerController.h"

void viewerController::sharingCurrentItem(QObject* sender)
{
    Q_UNUSED(sender);
    m_isSharing = !m_isSharing;
}

bool viewerController::canOpenAccessoryView() const
{
    return false;
}

void viewerController::cancelSharing()
{
    m_isSharing = false;
}

void viewerController::cancelGenerateIcon()
{
    m_isGenerateIcon = false;
}
