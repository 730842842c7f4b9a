// Animated-image playback: no playback control yet.
#include "viewer/viewerController.h"

void viewerController::pauseAnimationGif() { }

void viewerController::updateAnimationGifInfo() { }
