// Dragging folders out of the tree and dropping files onto it: where a drop would land, as the
// pane base's rules decide, and handing the drop to them.

#include "browser/window/treeViewController.h"
#include "browser/window/treeViewControllerState.h"

#include "browser/content/FBDraggingInfos.h"
#include "browser/content/paneDragOperations.h"
#include "browser/window/browserTreeView.h"
#include "items/FileSystemItem.h"

#include <QMimeData>

namespace {

// Connects the tree view's drag callbacks to a replaceable set of pane rules, which decide whether
// a drop is allowed and carry it out. While a drag hovers, the pointer position becomes a proposal
// of folder and child index, the rules judge it, and the resulting action and row highlight go
// back to the view. A release runs the same judgement again before the drop is handed over.
// Dragging out takes the opposite path: the rules write the dragged nodes into new mime data. When
// an operation carries both bits, move wins over copy.
Qt::DropAction dropActionOfOperation(int operation)
{
    if (operation & paneDragOperations::dragOperationMove)
        return Qt::MoveAction;
    if (operation & paneDragOperations::dragOperationCopy)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

} // namespace

// The tree view must already be set, since it is dereferenced here. The callbacks capture this
// controller unguarded, so the view must not call them after the controller is gone.
void treeViewController::setUpDragging()
{
    browserTreeView* view = d->treeView;
    view->onMimeDataForItems
        = [this](const QList<std::shared_ptr<FileSystemItem>>& items) { return mimeDataForItems(items); };
    view->onDragMove = [this](const QMimeData* data, Qt::DropActions actions, const QPoint& position) {
        return validateDrop(data, actions, position);
    };
    view->onDrop = [this](const QMimeData* data, Qt::DropActions actions, const QPoint& position) {
        return acceptDrop(data, actions, position);
    };
    view->onDragLeave = [this] {
        if (d->treeView)
            d->treeView->setDropHighlightRow(-1);
    };
}

void treeViewController::setDragOperations(paneDragOperations* operations)
{
    d->dragOperations = operations;
    // A rules object that is also a QObject is tracked, so its destruction can be noticed later.
    // For any other implementation only the raw pointer is kept, and the caller must keep the
    // object alive or replace it here.
    d->dragOperationsObject = dynamic_cast<QObject*>(operations);
    d->dragOperationsIsObject = !d->dragOperationsObject.isNull();
}

// Splits a row into a top quarter, a middle half and a bottom quarter. Multiplying by 4 avoids
// rounding: with height 20, offsets 0 to 4 are top, 5 to 14 middle and 15 onwards bottom.
treeViewController::dropZone treeViewController::dropZoneAt(int y, int rowTop, int rowHeight)
{
    if (rowHeight <= 0)
        return dropZone::middle;
    const int offset = y - rowTop;
    if (offset * 4 < rowHeight)
        return dropZone::top;
    if (offset * 4 >= rowHeight * 3)
        return dropZone::bottom;
    return dropZone::middle;
}

// Child index -1 means on the folder itself. For a row at index 2, the top zone gives the parent
// at 2 and the bottom zone the parent at 3, or the node at 0 when it is expanded, because its
// first child is drawn directly below.
treeViewController::dropProposal treeViewController::proposeDrop(dropZone zone,
    const std::shared_ptr<FileSystemItem>& node, const std::shared_ptr<FileSystemItem>& parent, qint64 indexInParent,
    bool expanded)
{
    if (!node || !parent || indexInParent < 0)
        return { node, -1 };
    switch (zone) {
    case dropZone::top:
        return { parent, indexInParent };
    case dropZone::bottom:
        return expanded ? dropProposal { node, 0 } : dropProposal { parent, indexInParent + 1 };
    case dropZone::middle:
        break;
    }
    return { node, -1 };
}

treeViewController::dropProposal treeViewController::proposalAt(const QPoint& viewportPosition) const
{
    const QModelIndex index = d->treeView->indexAt(viewportPosition);
    const auto node = index.isValid() ? d->model->itemAtIndex(index) : nullptr;
    // Empty space below the rows counts as a drop on the root folder.
    if (!node)
        return { d->itemManager->rootItem(), -1 };
    const QRect rect = d->treeView->visualRect(index);
    const auto parent = d->model->itemAtIndex(index.parent());
    // Without a parent node the index is -1, so proposeDrop falls back to the row itself in every
    // zone.
    return proposeDrop(dropZoneAt(viewportPosition.y(), rect.top(), rect.height()), node, parent,
        parent ? index.row() : -1, d->treeView->isExpanded(index));
}

int treeViewController::validatedTarget(
    const QMimeData* mimeData, Qt::DropActions actions, const QPoint& position, dropProposal* target) const
{
    // A tracked rules object that has been destroyed counts as none, so its dangling raw pointer
    // is not used.
    paneDragOperations* operations
        = d->dragOperationsIsObject && !d->dragOperationsObject ? nullptr : d->dragOperations;
    *target = proposalAt(position);
    if (!operations || !mimeData || !target->item)
        return paneDragOperations::dragOperationNone;
    const FBDraggingInfos infos = FBDraggingInfos::initOutlineView(mimeData, actions, target->item, target->childIndex);
    bool canDropOnItem = true;
    const int operation = operations->determineDragOperation(infos, &canDropOnItem);
    // A drop between two rows goes into the folder that holds them, not between them.
    if (operation != paneDragOperations::dragOperationNone && canDropOnItem)
        target->childIndex = -1;
    return operation;
}

Qt::DropAction treeViewController::validateDrop(
    const QMimeData* mimeData, Qt::DropActions actions, const QPoint& position)
{
    dropProposal target;
    const Qt::DropAction action = dropActionOfOperation(validatedTarget(mimeData, actions, position, &target));
    // A drop between two rows highlights the folder that would receive it, not a neighbouring row.
    d->treeView->setDropHighlightRow(action == Qt::IgnoreAction ? -1 : d->treeView->rowForItem(target.item));
    return action;
}

bool treeViewController::acceptDrop(const QMimeData* mimeData, Qt::DropActions actions, const QPoint& position)
{
    dropProposal target;
    const int operation = validatedTarget(mimeData, actions, position, &target);
    // Cleared before the check, so a refused drop leaves no highlight either.
    d->treeView->setDropHighlightRow(-1);
    if (operation == paneDragOperations::dragOperationNone)
        return false;
    const auto item = target.item ? target.item : d->itemManager->rootItem();
    // The raw pointer can be used here because validatedTarget answers none when the rules are
    // missing or destroyed.
    return d->dragOperations->acceptDrop(mimeData, item, target.childIndex, d->itemManager, true);
}

QMimeData* treeViewController::mimeDataForItems(const QList<std::shared_ptr<FileSystemItem>>& items)
{
    paneDragOperations* operations
        = d->dragOperationsIsObject && !d->dragOperationsObject ? nullptr : d->dragOperations;
    if (!operations || items.isEmpty())
        return nullptr;
    QList<std::shared_ptr<FileListItem>> listItems;
    for (const auto& item : items)
        listItems.append(item);
    auto data = std::make_unique<QMimeData>();
    // If writing fails, the unique pointer frees the data; on success, ownership passes to the
    // caller.
    if (!operations->writeItems(listItems, data.get()))
        return nullptr;
    return data.release();
}
