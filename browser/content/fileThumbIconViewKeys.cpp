#include "browser/content/browserListModel.h"
#include "browser/content/contentViewController.h"
#include "browser/content/fileThumbIconView.h"
#include "ui/collectionViewExtendedIndexPaths.h"

#include <QContextMenuEvent>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

// The grid's keys, the selections it makes in code and what it answers of its items to the shared
// collection helpers.

namespace {

// The pane code the content area's opening is told for a key that reached the grid.
constexpr int gridPaneResponder = 3;

// Where the content area's key handling, or the window, takes the key instead of the grid.
bool passesKeyUp(int key)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Delete:
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Keys

void fileThumbIconView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (passesKeyUp(key)) {
        event->ignore();
        return;
    }
    const bool hasSelection = selectionModel() && selectionModel()->hasSelection();
    switch (key) {
    case Qt::Key_Home:
        // Home and End only scroll; the selection stays.
        verticalScrollBar()->setValue(verticalScrollBar()->minimum());
        break;
    case Qt::Key_End:
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        break;
    case Qt::Key_Left:
        selectNeighbourItem(false);
        break;
    case Qt::Key_Right:
        selectNeighbourItem(true);
        break;
    case Qt::Key_Down:
        if (!hasSelection) {
            collectionViewExtendedIndexPaths::selectTopItem(*this);
            break;
        }
        QAbstractItemView::keyPressEvent(event);
        return;
    case Qt::Key_Up: {
        if (!hasSelection) {
            collectionViewExtendedIndexPaths::selectBottomItem(*this);
            break;
        }
        // From the first row there is no row above: the cursor stays where it is.
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.row() < std::max(1, m_layout->numberOfColumns()))
            break;
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_contentViewCtr)
            m_contentViewCtr->openSelectedItemInPane(gridPaneResponder);
        break;
    default:
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void fileThumbIconView::selectNeighbourItem(bool forward)
{
    const qint64 count = numberOfItemsInSection();
    if (count <= 0)
        return;
    const auto reference = forward ? collectionViewExtendedIndexPaths::lastSelectionIndexPath(*this)
                                   : collectionViewExtendedIndexPaths::firstSelectionIndexPath(*this);
    if (!reference) {
        if (forward)
            collectionViewExtendedIndexPaths::selectTopItem(*this);
        else
            collectionViewExtendedIndexPaths::selectBottomItem(*this);
        return;
    }
    const qint64 target = reference->item + (forward ? 1 : -1);
    if (target < 0 || target >= count)
        return;
    selectItems(platform::IndexSet(target));
    if (!collectionViewExtendedIndexPaths::isInsideVisibleViewAtIndexPath(*this, IndexPath { target, 0 }))
        scrollToItem(target, forward ? scrollBottom : scrollTop);
}

void fileThumbIconView::contextMenuEvent(QContextMenuEvent* event)
{
    // The Menu key opens the grid's menu at the current cell, for the selection as it is.
    if (event->reason() != QContextMenuEvent::Keyboard) {
        QAbstractItemView::contextMenuEvent(event);
        return;
    }
    const QModelIndex current = currentIndex();
    const QRect cell = current.isValid() ? visualRect(current) : QRect();
    const QPoint point = cell.isValid() ? cell.center() : viewport()->rect().center();
    if (m_thumbDelegate)
        m_thumbDelegate->contextMenuRequested(point);
    event->accept();
}

// ---- Selections made in code

void fileThumbIconView::selectItems(const platform::IndexSet& indexes)
{
    if (!m_model || !selectionModel())
        return;
    const qint64 count = m_model->count();
    QItemSelection selection;
    // One range per run of indexes: a long selection costs what its runs cost, not its items.
    for (const platform::IndexSet::Range& range : indexes.ranges()) {
        const qint64 first = std::max<qint64>(0, range.location);
        const qint64 last = std::min<qint64>(count, range.end()) - 1;
        if (first <= last)
            selection.select(m_model->index(int(first), 0), m_model->index(int(last), 0));
    }
    const bool same = !indexes.isEmpty() && selectedItems() == indexes;
    // One selection change, so the controller hears of it once, as for a click.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty())
        selectionModel()->setCurrentIndex(m_model->index(int(indexes.firstIndex()), 0), QItemSelectionModel::NoUpdate);
    // The same selection set again changes nothing in the model; the controller is told all the
    // same, so that the title, status line and preview follow every selection made in code.
    if (same && m_thumbDelegate)
        m_thumbDelegate->selectionDidChange(true, false);
}

void fileThumbIconView::reselectItemsWithScroll()
{
    const platform::IndexSet selection = selectedItems();
    if (selection.isEmpty())
        return;
    scrollToCentre(selection.firstIndex());
    selectItems(selection);
}

// ---- collectionViewAccess

qint64 fileThumbIconView::numberOfItemsInSection() const
{
    return m_model ? m_model->count() : 0;
}

platform::IndexSet fileThumbIconView::selectedItems() const
{
    platform::IndexSet indexes;
    if (!selectionModel())
        return indexes;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        indexes.addIndexesInRange({ range.top(), range.bottom() - range.top() + 1 });
    return indexes;
}

QRectF fileThumbIconView::visibleRect() const
{
    return contentRectOfViewport();
}

QRectF fileThumbIconView::frameOfItem(qint64 index) const
{
    return m_layout->frameOfItem(index);
}
