/*
 * Turns mouse and keyboard input on a table into row drags and removal requests. It changes no
 * data itself: removeRequested leaves the removal to whoever is connected, and a drag carries the
 * model's own mime data back to the model.
 */
#include "app/preferences/categoryTableView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

categoryTableView::categoryTableView(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Drops insert between rows rather than replace the row under the pointer.
    setDragDropOverwriteMode(false);
    setDefaultDropAction(Qt::MoveAction);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(false);
}

void categoryTableView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty() || !model() || !(supportedActions & Qt::MoveAction))
        return;
    QMimeData* data = model()->mimeData(rows);
    if (!data)
        return;
    // The drag takes ownership of the data. The result of exec is not used, as the model has
    // already stored the new order when it returns.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void categoryTableView::keyPressEvent(QKeyEvent* event)
{
    // While a name is being edited these keys go to the base class, so they do not remove the row.
    if (state() != QAbstractItemView::EditingState
        && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        Q_EMIT removeRequested(-1);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void categoryTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    QMenu menu(this);
    // The row number is taken before the menu opens, so the request names the row that was
    // clicked, whether or not it is selected. A click outside the rows opens no menu.
    const int row = index.row();
    menu.addAction(
        QCoreApplication::translate("Preferences", "Delete"), this, [this, row] { Q_EMIT removeRequested(row); });
    menu.exec(event->globalPos());
}
