#pragma once

#include <Qt>
#include <QtGlobal>

#include <memory>

class FileListItem;
class QMimeData;

// One proposed drop on an item view: which view (0 the folder tree, 1 the list, 2 the grid), the
// dragged data, the operations the source allows, and that view's proposal (an index and whether the
// drop is on that item or before it; for the tree, a folder and a child index, -1 for on it).
struct FBDraggingInfos {
    static constexpr int outlineViewCategory = 0;
    static constexpr int tableViewCategory = 1;
    static constexpr int collectionViewCategory = 2;
    // The collection view's drop operations.
    static constexpr int dropOn = 0;
    static constexpr int dropBefore = 1;

    int category = collectionViewCategory;
    const QMimeData* mimeData = nullptr;
    Qt::DropActions sourceOperationMask = Qt::IgnoreAction;
    qint64 proposedIndex = -1;
    int proposedDropOperation = dropOn;
    // The tree's proposed folder (null: the tree's top).
    std::shared_ptr<FileListItem> proposedItem;

    // initCollectionView:proposedIndexPath:proposedDropOperation:
    static FBDraggingInfos initCollectionView(
        const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64 proposedIndex, int dropOperation)
    {
        FBDraggingInfos infos;
        infos.category = collectionViewCategory;
        infos.mimeData = mimeData;
        infos.sourceOperationMask = sourceOperationMask;
        infos.proposedIndex = proposedIndex;
        infos.proposedDropOperation = dropOperation;
        return infos;
    }

    // initOutlineView:proposedItem:proposedChildIndex:
    static FBDraggingInfos initOutlineView(const QMimeData* mimeData, Qt::DropActions sourceOperationMask,
        std::shared_ptr<FileListItem> proposedItem, qint64 childIndex)
    {
        FBDraggingInfos infos;
        infos.category = outlineViewCategory;
        infos.mimeData = mimeData;
        infos.sourceOperationMask = sourceOperationMask;
        infos.proposedItem = std::move(proposedItem);
        infos.proposedIndex = childIndex;
        infos.proposedDropOperation = childIndex == -1 ? dropOn : dropBefore;
        return infos;
    }
};
