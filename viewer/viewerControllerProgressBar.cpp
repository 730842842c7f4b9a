// Page position bar: only its settings so far.
#include "viewer/viewerController.h"

void viewerController::setProgressBarIsAutoHide(bool value)
{
    m_progressBarIsAutoHide = value;
}

void viewerController::setProgresBarAutoHideSeconds(qint64 seconds)
{
    m_progresBarAutoHideSeconds = seconds;
}

void viewerController::doToggleProgressBar(bool show)
{
    Q_UNUSED(show);
}

void viewerController::refreshProgressBar() { }

void viewerController::updateProgressBarWithMovePage() { }
