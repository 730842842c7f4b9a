// Thumbnails area of the viewer: only its settings so far.
#include "viewer/viewerController.h"

void viewerController::setThumbnailsStyle(int style)
{
    m_thumbnailsStyle = style;
}

void viewerController::setThumbnailSize(double size)
{
    m_thumbnailSize = size;
}

void viewerController::doToggleThumbnails(bool show, bool animated, bool onlyStart)
{
    Q_UNUSED(show);
    Q_UNUSED(animated);
    Q_UNUSED(onlyStart);
}

void viewerController::updateThumbnailsWithScrollToCurrentIndex() { }

void viewerController::hideThumbnails(QObject* sender)
{
    Q_UNUSED(sender);
}
