/*
 * Sorts a cell's mouse events into those it keeps and those it ignores, which Qt then offers to
 * the parent widget. The cell has to be a direct child of the collection view: both the strip test
 * and the selection look at parentWidget(), and under another parent neither takes effect.
 */
#include "display/thumbnailBackgroundView.h"

#include "display/thumbnailCollectionView.h"

#include <QMouseEvent>
#include <QWheelEvent>

thumbnailBackgroundView::thumbnailBackgroundView(QWidget* parent)
    : tavoClickEventView(parent)
{ }

bool thumbnailBackgroundView::isInResizeStrip(const QPointF& localPoint) const
{
    auto* collection = qobject_cast<thumbnailCollectionView*>(parentWidget());
    if (!collection)
        return false;
    // The strips are measured in the collection's coordinates, so the point is converted first.
    const QPointF point = mapTo(collection, localPoint);
    return collection->isResizeProgressBarAtPoint(point) || collection->isExistInResizeAreaAtPoint(point);
}

void thumbnailBackgroundView::mousePressEvent(QMouseEvent* event)
{
    if (isInResizeStrip(event->position())) {
        event->ignore();
        return;
    }
    // The selection comes before the base class's handling, which thus finds this cell already
    // selected.
    if (event->button() == Qt::LeftButton) {
        if (auto* collection = qobject_cast<thumbnailCollectionView*>(parentWidget()))
            collection->selectCellView(this);
    }
    tavoClickEventView::mousePressEvent(event);
    event->accept();
}

void thumbnailBackgroundView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press was the cell's: so is its release, which must not reach the page under the bar
    // (a release there turns the page).
    const bool own = event->button() == Qt::LeftButton && !isInResizeStrip(event->position());
    tavoClickEventView::mouseReleaseEvent(event);
    if (own)
        event->accept();
}

void thumbnailBackgroundView::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
