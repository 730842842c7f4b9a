// Per-viewer display settings: the setters keep the viewer's own copies.
#include "viewer/viewerController.h"

void viewerController::setIsSpread(bool value)
{
    m_isSpread = value;
}

void viewerController::setFirstPageIsCover(bool value)
{
    m_firstPageIsCover = value;
}

void viewerController::setIsRtl(bool value)
{
    m_isRtl = value;
}

void viewerController::setIsOpenSubFolders(bool value)
{
    m_isOpenSubFolders = value;
}

void viewerController::setScalingOption(qint64 option, bool recenter, bool inCursorPosition, bool resizeFrame)
{
    Q_UNUSED(recenter);
    Q_UNUSED(inCursorPosition);
    Q_UNUSED(resizeFrame);
    m_scalingOption = option;
    setScalingOptionButton(option);
    setInitialViewByScalingOption();
}

void viewerController::setScalingOptionButton(qint64 option)
{
    m_scalingOptionButton = option;
}

void viewerController::setZoomFactor(float zoom)
{
    m_zoomFactor = zoom;
}

void viewerController::setZoomFactorWithFlowView(float zoom)
{
    m_flowViewLastZoomFactor = zoom;
    if (m_flowViewCtr)
        m_flowViewCtr->setCurrentZoomFactor(zoom);
}

void viewerController::changeSortOrder(const QVariant& sender)
{
    Q_UNUSED(sender);
}
