/*
 * A table view that remembers the row its context menu was opened on and gives Return and the
 * arrow keys their own handling. The remembered row is -1 when the menu was opened beside the
 * rows, and a press of a button other than the right one resets it.
 */
#include "browser/window/tavoHistoryListView.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

tavoHistoryListView::tavoHistoryListView(QWidget* parent)
    : QTableView(parent)
{ }

bool tavoHistoryListView::validateAction(const QString& actionName) const
{
    return actionName != QLatin1String("print:");
}

void tavoHistoryListView::mousePressEvent(QMouseEvent* event)
{
    // A right press keeps the row, since the context menu event sets it itself.
    if (event->button() != Qt::RightButton)
        m_clickedRow = -1;
    QTableView::mousePressEvent(event);
}

void tavoHistoryListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex hit = indexAt(event->pos());
    m_clickedRow = hit.isValid() ? hit.row() : -1;
    if (QItemSelectionModel* selection = selectionModel()) {
        if (hit.isValid()) {
            selection->select(hit, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // NoUpdate moves the current row without touching the selection just made.
            selection->setCurrentIndex(hit, QItemSelectionModel::NoUpdate);
        } else {
            selection->clearSelection();
        }
    }
    // popup() returns at once, so the clicked row has to stay set while the menu is open.
    if (m_menu)
        m_menu->popup(event->globalPos());
    event->accept();
}

void tavoHistoryListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Accepted without calling the base class, which could otherwise report the same key as an
        // activation of the row.
        Q_EMIT returnPressed();
        event->accept();
        return;
    }
    // With nothing selected the arrows start at an end. Qt's own move starts from the current row,
    // which taking focus sets without selecting it: Down would skip the newest record, and with one
    // record select nothing at all.
    const bool up = event->key() == Qt::Key_Up;
    if ((up || event->key() == Qt::Key_Down) && event->modifiers() == Qt::NoModifier && model()
        && model()->rowCount() > 0 && selectionModel() && !selectionModel()->hasSelection()) {
        // With five records Up selects row 4 and Down row 0. The rowCount() test above keeps the
        // index valid.
        const QModelIndex end = model()->index(up ? model()->rowCount() - 1 : 0, 0);
        selectionModel()->setCurrentIndex(end, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(end);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
