#pragma once

#include <Qt>
#include <QtGlobal>

class QMimeData;

// One proposed drop on an item view: which view (0 the folder tree, 1 the list, 2 the grid), the
// dragged data, the operations the source allows, and that view's proposal (an index and whether the
// drop is on that item or before it).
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
};
