/*
 * Supplies the strip interface's two defaults that need code: an initial index of viewerNotFound,
 * and global points mapped through view().
 */
#include "viewer/viewerDisplayMaker.h"

#include "viewer/viewerRules.h"

#include <QWidget>

qint64 tavoFlowViewControllerInterface::initialScrollIndex() const
{
    return viewerNotFound;
}

QPointF tavoFlowViewControllerInterface::documentViewPointFromGlobal(const QPointF& global) const
{
    const QWidget* shown = view();
    // Without a widget the point comes back unmapped.
    return shown ? QPointF(shown->mapFromGlobal(global)) : global;
}
