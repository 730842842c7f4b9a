#include "browser/window/browserTreeView.h"

#include "browser/window/treeOutlineModel.h"
#include "browser/window/treeRowDelegate.h"
#include "items/FileSystemItem.h"
#include "support/textcontroller/textController.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <unordered_set>

// ---- Expanded state

QStringList StateSavingExtensions::expandedItems(const outlineReorderingView& outline)
{
    QStringList paths;
    for (const auto& item : outline.itemsInRowOrder()) {
        if (!item || !outline.isItemExpanded(item))
            continue;
        const QString path = item->fullPath();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void StateSavingExtensions::restoreExpandedStateWithArray(outlineReorderingView& outline, const QStringList& paths)
{
    for (const QString& path : paths) {
        const QString wanted = textController::normalizeString(path);
        // Read again for every path: an earlier expansion may have revealed this one's row.
        for (const auto& item : outline.itemsInRowOrder()) {
            if (item && item->normalizedFullPath() == wanted) {
                outline.expandItem(item);
                break;
            }
        }
    }
}

// ---- Reordering

void StateSavingExtensions::reorderingWithItemSets(
    outlineReorderingView& outline, const QList<FBOutlineViewItemSet>& sets, const stopHandler& handler)
{
    if (sets.isEmpty())
        return;
    outline.beginUpdates();
    for (const FBOutlineViewItemSet& set : sets) {
        if (!set.hasOriginItems || !set.hasTargetItems)
            continue;
        reorderingWithOriginItems(
            outline, set.originItems, set.originParent, set.targetItems, set.targetParent, set.reloadItems, handler);
    }
    outline.endUpdates();
}

void StateSavingExtensions::reorderingWithOriginItems(outlineReorderingView& outline,
    const QList<std::shared_ptr<FileSystemItem>>& originItems, const std::shared_ptr<FileSystemItem>& originParent,
    const QList<std::shared_ptr<FileSystemItem>>& targetItems, const std::shared_ptr<FileSystemItem>& targetParent,
    const QList<std::shared_ptr<FileSystemItem>>& reloadItems, const stopHandler& handler)
{
    if (!originParent || !targetParent)
        return;
    QList<std::shared_ptr<FileSystemItem>> working = originItems;
    bool disagreed = false;
    bool stop = false;
    const auto askStop = [&] {
        if (handler)
            handler(nullptr, 0, false, &stop);
        return stop;
    };

    if (originParent == targetParent) {
        // Lookups by identity in sets: a level of thousands of rows changes in linear time. Rows
        // before i already match the target, so a row still held is searched from i on.
        std::unordered_set<const FileSystemItem*> held;
        held.reserve(size_t(working.size()));
        for (const auto& item : std::as_const(working))
            held.insert(item.get());
        std::unordered_set<const FileSystemItem*> wanted;
        wanted.reserve(size_t(targetItems.size()));
        for (const auto& item : targetItems)
            wanted.insert(item.get());
        for (qsizetype i = 0; i < targetItems.size(); ++i) {
            if (askStop())
                return;
            const auto& item = targetItems[i];
            qsizetype j = -1;
            if (held.count(item.get())) {
                j = i < working.size() ? working.indexOf(item, i) : -1;
                if (j < 0)
                    j = working.indexOf(item);
            }
            if (j < 0) {
                if (i <= working.size() && outline.insertItemAtIndex(item, int(i), targetParent)) {
                    working.insert(i, item);
                    held.insert(item.get());
                } else {
                    disagreed = true;
                }
            } else if (j != i) {
                if (j < working.size() && i < working.size()
                    && outline.moveItemAtIndex(int(j), targetParent, int(i), targetParent))
                    working.move(j, i);
                else
                    disagreed = true;
            }
        }
        for (qsizetype k = working.size() - 1; k >= 0; --k) {
            if (askStop())
                return;
            if (wanted.count(working[k].get()))
                continue;
            if (outline.removeItemAtIndex(int(k), targetParent))
                working.removeAt(k);
            else
                disagreed = true;
        }
    } else {
        for (qsizetype i = 0; i < targetItems.size(); ++i) {
            if (askStop())
                return;
            const qsizetype j = working.indexOf(targetItems[i]);
            if (j < 0)
                continue;
            if (targetParent->numberOfChildren() > i
                && outline.moveItemAtIndex(int(j), originParent, int(i), targetParent))
                working.removeAt(j);
            else
                disagreed = true;
        }
    }

    for (const auto& item : reloadItems) {
        if (askStop())
            break;
        outline.reloadItem(item, true);
    }
    // Where the outline refused an edit, each parent's rows follow its node instead: the rows that
    // changed are inserted, removed or moved, and every other row, an open one included, stays.
    if (disagreed) {
        outline.reloadItem(originParent, true);
        if (targetParent != originParent)
            outline.reloadItem(targetParent, true);
    }
}

// ---- The outline

browserTreeView::browserTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setIndentation(16);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The name editor opens only through click-to-rename and the Rename command.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAnimated(false);
    // A double click toggles the row once, through the pane (which marks it as the user's).
    setExpandsOnDoubleClick(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (onRowClicked && m_model)
            onRowClicked(m_model->visibleRowOfIndex(index), m_lastRelease);
    });
    header()->setStretchLastSection(true);
    setItemDelegate(new treeRowDelegate(this));
    // The column follows the viewport's width. Qt repaints a resized column from a zero timer, so
    // the scroll bar a long level brings (the column narrows) would cost a second paint of every
    // row right after the first; the rows are repainted with the resize itself instead.
    disconnect(header(), &QHeaderView::sectionResized, this, nullptr);
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_model)
            return;
        m_model->setItemExpanded(index, true);
        if (onItemExpanded)
            onItemExpanded(m_model->itemAtIndex(index));
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_model)
            return;
        m_model->setItemExpanded(index, false);
        if (onItemCollapsed)
            onItemCollapsed(m_model->itemAtIndex(index));
    });
}

browserTreeView::~browserTreeView() = default;

void browserTreeView::setOutlineModel(treeOutlineModel* model)
{
    m_model = model;
    setModel(model);
}

int browserTreeView::numberOfRows() const
{
    return m_model ? m_model->visibleRowCount() : 0;
}

std::shared_ptr<FileSystemItem> browserTreeView::itemAtRow(int row) const
{
    return m_model ? m_model->itemAtIndex(m_model->indexAtVisibleRow(row)) : nullptr;
}

int browserTreeView::rowForItem(const std::shared_ptr<FileSystemItem>& item) const
{
    return m_model ? m_model->visibleRowOfIndex(m_model->indexOfItem(item)) : -1;
}

int browserTreeView::selectedRow() const
{
    if (!m_model || !selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows) {
        const int row = m_model->visibleRowOfIndex(index);
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    return first;
}

std::shared_ptr<FileSystemItem> browserTreeView::selectedItem() const
{
    if (!m_model || !selectionModel())
        return nullptr;
    const int row = selectedRow();
    if (row >= 0)
        return itemAtRow(row);
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_model->itemAtIndex(rows.first());
}

void browserTreeView::selectRow(int row, bool scrollToRow)
{
    if (!m_model || !selectionModel())
        return;
    const QModelIndex index = m_model->indexAtVisibleRow(row);
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scrollToRow)
        scrollTo(index);
}

void browserTreeView::scrollRowToVisible(int row)
{
    if (!m_model)
        return;
    const QModelIndex index = m_model->indexAtVisibleRow(row);
    if (index.isValid())
        scrollTo(index);
}

bool browserTreeView::isRowExpanded(int row) const
{
    return m_model && m_model->isItemExpanded(m_model->indexAtVisibleRow(row));
}

void browserTreeView::layoutNow()
{
    executeDelayedItemsLayout();
    // Qt shows or hides a scroll bar from a queued call, then lays the view out and marks the bar
    // for drawing on later passes of the event loop: the whole view, scroll bars included, would
    // be drawn once before and once after. The steps run now, so the first drawing has them.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void browserTreeView::holdRepaints()
{
    // The whole view, scroll bars included: a longer or scrolled level moves them too.
    if (m_repaintHolds++ == 0)
        setUpdatesEnabled(false);
}

void browserTreeView::releaseRepaints()
{
    if (m_repaintHolds == 0 || --m_repaintHolds > 0)
        return;
    // Drawing again repaints the whole view once.
    setUpdatesEnabled(true);
}

void browserTreeView::expandRow(int row)
{
    if (m_model)
        expand(m_model->indexAtVisibleRow(row));
}

bool browserTreeView::insertItemAtIndex(
    const std::shared_ptr<FileSystemItem>& item, int index, const std::shared_ptr<FileSystemItem>& parent)
{
    return m_model && m_model->insertItem(item, index, parent);
}

bool browserTreeView::moveItemAtIndex(int fromIndex, const std::shared_ptr<FileSystemItem>& fromParent, int toIndex,
    const std::shared_ptr<FileSystemItem>& toParent)
{
    return m_model && m_model->moveItem(fromIndex, fromParent, toIndex, toParent);
}

bool browserTreeView::removeItemAtIndex(int index, const std::shared_ptr<FileSystemItem>& parent)
{
    return m_model && m_model->removeItemAt(index, parent);
}

void browserTreeView::reloadItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren)
{
    if (m_model)
        m_model->reloadItem(item, reloadChildren);
}

QList<std::shared_ptr<FileSystemItem>> browserTreeView::itemsInRowOrder() const
{
    QList<std::shared_ptr<FileSystemItem>> items;
    if (!m_model)
        return items;
    const QModelIndex root = m_model->index(0, 0);
    if (!root.isValid())
        return items;
    std::vector<QModelIndex> pending { root };
    while (!pending.empty()) {
        const QModelIndex current = pending.back();
        pending.pop_back();
        items.append(m_model->itemAtIndex(current));
        if (!m_model->isItemExpanded(current))
            continue;
        // Reading the rows of an expanded node makes them exist, as the view would on its next layout.
        const int count = m_model->rowCount(current);
        for (int row = count - 1; row >= 0; --row)
            pending.push_back(m_model->index(row, 0, current));
    }
    return items;
}

bool browserTreeView::isItemExpanded(const std::shared_ptr<FileSystemItem>& item) const
{
    return m_model && m_model->isItemExpanded(m_model->indexOfItem(item));
}

void browserTreeView::expandItem(const std::shared_ptr<FileSystemItem>& item)
{
    if (!m_model)
        return;
    const QModelIndex index = m_model->indexOfItem(item);
    if (index.isValid())
        expand(index);
}

void browserTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    // A changed row may have gained or lost its children (a folder listed after it was laid out):
    // Qt settles its triangle here but repaints only the text part of the row, so the triangle
    // left of it would stay as it was until something else repaints the whole view.
    if (topLeft != bottomRight || topLeft.column() != 0 || !isVisible())
        return;
    const QRect row = visualRect(topLeft);
    if (row.isValid())
        viewport()->update(QRect(0, row.top(), viewport()->width(), row.height()));
}

void browserTreeView::mousePressEvent(QMouseEvent* event)
{
    if (onMousePress)
        onMousePress();
    const QModelIndex index = indexAt(event->position().toPoint());
    m_clickedRow = m_model && index.isValid() ? m_model->visibleRowOfIndex(index) : -1;
    if (!index.isValid() && !m_allowsEmptySelection) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void browserTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (onItemDisplayed && m_model)
        onItemDisplayed(m_model->itemAtIndex(index));
    // The root row has no disclosure triangle: it is always open.
    if (!index.parent().isValid())
        return;
    QTreeView::drawBranches(painter, rect, index);
}

void browserTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    m_lastRelease = event->position().toPoint();
    QTreeView::mouseReleaseEvent(event);
}

void browserTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (onRowDoubleClicked && m_model && index.isValid() && event->button() == Qt::LeftButton)
        onRowDoubleClicked(m_model->visibleRowOfIndex(index));
}

void browserTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    m_clickedRow = m_model && index.isValid() ? m_model->visibleRowOfIndex(index) : -1;
    if (onContextMenu) {
        onContextMenu(event->pos(), event->globalPos());
        event->accept();
        return;
    }
    QTreeView::contextMenuEvent(event);
}

void browserTreeView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    if (onFocusIn)
        onFocusIn();
}

QWidget* browserTreeView::editRow(int row)
{
    if (!m_model)
        return nullptr;
    const QModelIndex index = m_model->indexAtVisibleRow(row);
    if (!index.isValid() || !(index.flags() & Qt::ItemIsEditable))
        return nullptr;
    m_editingIndex = index;
    edit(index);
    return openEditor();
}

QWidget* browserTreeView::openEditor() const
{
    if (!m_editingIndex.isValid() || state() != QAbstractItemView::EditingState)
        return nullptr;
    return indexWidget(m_editingIndex);
}

void browserTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool wasOurs = m_editingIndex.isValid() && indexWidget(m_editingIndex) == editor;
    QTreeView::closeEditor(editor, hint);
    if (!wasOurs)
        return;
    m_editingIndex = QPersistentModelIndex();
    if (onEditorClosed)
        onEditorClosed(hint != QAbstractItemDelegate::RevertModelCache);
}

QMimeData* browserTreeView::mimeDataForIndexes(const QModelIndexList& indexes) const
{
    if (!m_model || !onMimeDataForItems)
        return nullptr;
    QList<std::shared_ptr<FileSystemItem>> items;
    for (const QModelIndex& index : indexes) {
        if (auto item = m_model->itemAtIndex(index); item && !items.contains(item))
            items.append(item);
    }
    return items.isEmpty() ? nullptr : onMimeDataForItems(items);
}

void browserTreeView::startDrag(Qt::DropActions supportedActions)
{
    (void)supportedActions;
    if (!selectionModel())
        return;
    QMimeData* data = mimeDataForIndexes(selectionModel()->selectedRows());
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void browserTreeView::setDropHighlightRow(int row)
{
    if (row == m_dropHighlightRow)
        return;
    m_dropHighlightRow = row;
    viewport()->update();
}

void browserTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // Where the drop may land is decided as the pointer moves: a refused first point (the empty
    // area of an FTP root, say) must not refuse the rest of the drag.
    if (onDragMove)
        event->accept();
    else
        event->ignore();
}

void browserTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = onDragMove
        ? onDragMove(event->mimeData(), event->possibleActions(), event->position().toPoint())
        : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void browserTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (onDragLeave)
        onDragLeave();
    event->accept();
}

void browserTreeView::dropEvent(QDropEvent* event)
{
    const bool taken = onDrop && onDrop(event->mimeData(), event->possibleActions(), event->position().toPoint());
    if (onDragLeave)
        onDragLeave();
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

void browserTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeView::drawRow(painter, option, index);
    if (m_dropHighlightRow < 0 || !m_model || m_model->visibleRowOfIndex(index) != m_dropHighlightRow)
        return;
    painter->save();
    painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 4, 4);
    painter->restore();
}
