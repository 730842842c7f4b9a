#include "viewer/viewerDisplayMaker.h"

#include "viewer/viewerRules.h"

qint64 tavoFlowViewControllerInterface::initialScrollIndex() const
{
    return viewerNotFound;
}
