#include "browser/content/browserListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

browserListView::browserListView(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("listView"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setStretchLastSection(true);
}

browserListView::~browserListView() = default;

std::pair<qint64, qint64> browserListView::rangeOfDisplayedItems() const
{
    if (!model() || model()->rowCount() == 0)
        return { 0, 0 };
    const QRect visible = viewport()->rect();
    const QModelIndex top = indexAt(visible.topLeft());
    if (!top.isValid())
        return { 0, 0 };
    QModelIndex bottom = indexAt(QPoint(visible.left(), visible.bottom()));
    const qint64 last = bottom.isValid() ? bottom.row() : model()->rowCount() - 1;
    return { top.row(), last + 1 };
}

void browserListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        Q_EMIT returnPressed();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}
