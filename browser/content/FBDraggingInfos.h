#pragma once

#include <Qt>
#include <QtGlobal>

#include <memory>

class FileSystemItem;
class QMimeData;

// One proposed drop on an item view: which view (0 the folder tree, 1 the list, 2 the grid), the
// dragged data, the operations the source allows, and that view's proposal (an index and whether the
// drop is on that item or before it; for the tree, a folder and a child index, -1 for on it).
// The record is made inside a view's drop validation and dropped with its answer; it holds the
// tree's folder weakly, so it keeps no tree node alive. Fields of another view kind stay 0 or none.
struct FBDraggingInfos {
    static constexpr int outlineViewCategory = 0;
    static constexpr int tableViewCategory = 1;
    static constexpr int collectionViewCategory = 2;
    // The collection view's drop operations.
    static constexpr int dropOn = 0;
    static constexpr int dropBefore = 1;
    // The table view's drop operations.
    static constexpr int tableDropOn = 0;
    static constexpr int tableDropAbove = 1;

    int category = collectionViewCategory;
    const QMimeData* mimeData = nullptr;
    Qt::DropActions sourceOperationMask = Qt::IgnoreAction;
    // The proposal's index in the view's own terms: the grid's item, the list's row, the tree's
    // child index.
    qint64 proposedIndex = -1;
    // The grid's or the list's drop operation (0 on, 1 before or above).
    int proposedDropOperation = dropOn;
    // The tree's proposed folder (none: the tree's top).
    std::weak_ptr<FileSystemItem> proposedItem;

    // The fields by view kind, 0 for a record of another kind.
    qint64 proposedRow() const { return category == tableViewCategory ? proposedIndex : 0; }
    int proposedTableDropOperation() const { return category == tableViewCategory ? proposedDropOperation : 0; }
    qint64 proposedChildIndex() const { return category == outlineViewCategory ? proposedIndex : 0; }
    qint64 proposedItemIndex() const { return category == collectionViewCategory ? proposedIndex : 0; }
    int proposedCollectionDropOperation() const
    {
        return category == collectionViewCategory ? proposedDropOperation : 0;
    }

    // initCollectionView:proposedIndexPath:proposedDropOperation:
    static FBDraggingInfos initCollectionView(
        const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64 proposedIndex, int dropOperation)
    {
        return make(collectionViewCategory, mimeData, sourceOperationMask, proposedIndex, dropOperation);
    }

    // initTableView:proposedRow:proposedDropOperation:
    static FBDraggingInfos initTableView(
        const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64 proposedRow, int tableDropOperation)
    {
        return make(tableViewCategory, mimeData, sourceOperationMask, proposedRow, tableDropOperation);
    }

    // initOutlineView:proposedItem:proposedChildIndex:
    static FBDraggingInfos initOutlineView(const QMimeData* mimeData, Qt::DropActions sourceOperationMask,
        std::weak_ptr<FileSystemItem> proposedItem, qint64 childIndex)
    {
        FBDraggingInfos infos = make(
            outlineViewCategory, mimeData, sourceOperationMask, childIndex, childIndex == -1 ? dropOn : dropBefore);
        infos.proposedItem = std::move(proposedItem);
        return infos;
    }

private:
    static FBDraggingInfos make(
        int category, const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64 index, int operation)
    {
        FBDraggingInfos infos;
        infos.category = category;
        infos.mimeData = mimeData;
        infos.sourceOperationMask = sourceOperationMask;
        infos.proposedIndex = index;
        infos.proposedDropOperation = operation;
        return infos;
    }
};
