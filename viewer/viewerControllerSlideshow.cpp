// Slideshow: no slideshow runs yet.
#include "viewer/viewerController.h"

void viewerController::continueSlideshow() { }

void viewerController::stopSlideshow() { }

void viewerController::checkSlideshow() { }

void viewerController::checkShouldContinueSlideshow() { }

// Cursor auto-hide: the cursor is never hidden yet.

void viewerController::checkCanHideCursor(QObject* sender)
{
    Q_UNUSED(sender);
}

void viewerController::shouldHideCursor() { }
