/*
 * Styles a selection outline and sets its path to a given rectangle, leaving a null layer alone.
 */
#include "document/imaging/drawController.h"

#include "document/imaging/selectionShape.h"

void drawController::setSelectionLayer(selectionShape* layer)
{
    if (!layer)
        return;
    layer->lineWidth = 2.0;
    layer->strokeColor = QColor(Qt::white);
    layer->fillColor = QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.5f);
    layer->dashPattern = { 10, 5 };
    layer->dashPhaseFrom = 0;
    // The phase runs through 15, one dash of 10 plus one gap of 5, so a repeated animation starts
    // again without a visible jump.
    layer->dashPhaseTo = 15;
    layer->dashPhaseSeconds = 0.75;
    layer->styled = true;
}

void drawController::displaySelection(selectionShape* layer, const QRectF& rect)
{
    if (!layer)
        return;
    QPainterPath path;
    path.moveTo(rect.x(), rect.y());
    path.lineTo(rect.x(), rect.y() + rect.height());
    path.lineTo(rect.x() + rect.width(), rect.y() + rect.height());
    path.lineTo(rect.x() + rect.width(), rect.y());
    path.closeSubpath();
    layer->path = path;
}
