// Slideshow: no slideshow runs yet.
#include "viewer/viewerController.h"

void viewerController::continueSlideshow() { }

void viewerController::stopSlideshow() { }

void viewerController::checkSlideshow() { }
